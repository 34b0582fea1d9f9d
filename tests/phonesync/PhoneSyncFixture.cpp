#include "phonesync/PhoneSyncFixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "phonesync/SyncSettings.h"
#include "platform/TextConversion.h"

namespace {

// Every opening of a vault loads SQLite's library and its closing unloads it;
// held here for the whole program, the library is mapped and bound only once.
[[maybe_unused]] const bool g_sqliteLibraryHeld = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL) != nullptr;

std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            if (!part.empty() || separator == ':')
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty() || separator == ':')
        parts.push_back(part);
    return parts;
}

void ApplyFlags(CBaseItem& item, std::string_view flags)
{
    item.SetDeleted(flags.find('d') != std::string_view::npos);
    item.SetLocalOnly(flags.find('l') != std::string_view::npos);
    item.SetSynced(flags.find('s') != std::string_view::npos);
}

std::string FlagsOf(const CBaseItem& item)
{
    std::string flags;
    if (item.IsDeleted())
        flags += 'd';
    if (item.IsLocalOnly())
        flags += 'l';
    return flags.empty() ? "" : ":" + flags;
}

char LetterOfUid(const UID& uid)
{
    return UidIsZero(uid) ? '-' : char(uid.bytes[7]);
}

} // namespace

UID UidOfLetter(char letter)
{
    return letter == '-' ? UID{} : MakeUidFromNumber(std::uint16_t(0x4100 | std::uint8_t(letter)));
}

CRecord* AddRecord(CItemOwner& owner, CRecordList& list, std::string_view spec)
{
    const auto parts = Split(spec, ':');
    auto* record = owner.Create<CRecord>();
    record->SetLocalId(std::stoi(parts.at(0)));
    record->SetUid(UidOfLetter(parts.at(1).at(0)));
    record->SetModTime(std::stoi(parts.at(2)));
    EXPECT_TRUE(record->SetFieldValue(0, Utf8ToWide(parts.at(3))));
    const std::string flags = parts.size() > 4 ? parts[4] : "";
    ApplyFlags(*record, flags);
    if (flags.find('a') != std::string::npos) {
        EXPECT_TRUE(record->SetAttachmentName(L"scan.pdf"));
        // The file belongs to the record's text: equal texts, one file.
        EXPECT_TRUE(record->SetAttachmentKey(parts.at(3)));
    }
    list.AddItem(record);
    return record;
}

CCategoryItem* AddCategory(CItemOwner& owner, CCategoryList& list, std::string_view spec)
{
    const auto parts = Split(spec, ':');
    auto* category = owner.Create<CCategoryItem>();
    category->SetUid(UidOfLetter(parts.at(0).at(0)));
    category->SetModTime(std::stoi(parts.at(1)));
    EXPECT_TRUE(category->SetName(Utf8ToWide(parts.at(2))));
    ApplyFlags(*category, parts.size() > 3 ? parts[3] : "");
    list.AddItem(category);
    return category;
}

void FillRecords(CItemOwner& owner, CRecordList& list, std::string_view specs)
{
    for (const auto& spec : Split(specs, ' '))
        AddRecord(owner, list, spec);
}

void FillCategories(CItemOwner& owner, CCategoryList& list, std::string_view specs)
{
    for (const auto& spec : Split(specs, ' '))
        AddCategory(owner, list, spec);
}

std::string DescribeRecords(const CRecordList& list)
{
    std::string text;
    for (auto* item : list.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        text += (text.empty() ? "" : " ") + std::to_string(record->GetLocalId()) + ":" +
                WideToUtf8(record->GetFieldValue(0).GetText()) + FlagsOf(*record);
    }
    return text;
}

std::string DescribeCategories(const CCategoryList& list)
{
    std::string text;
    for (auto* item : list.Items()) {
        const auto* category = static_cast<const CCategoryItem*>(item);
        text += (text.empty() ? "" : " ") + std::string(1, LetterOfUid(category->GetUid())) + ":" +
                WideToUtf8(category->GetName().GetText()) + FlagsOf(*category);
    }
    return text;
}

std::string DescribeSets(CAttachmentSyncSets& sets)
{
    std::string text;
    auto add = [&](const char* name, const std::vector<std::int32_t>& duids) {
        if (duids.empty())
            return;
        text += (text.empty() ? "" : " ") + std::string(name) + ":";
        for (std::size_t i = 0; i < duids.size(); ++i)
            text += (i ? "," : "") + std::to_string(duids[i]);
    };
    add("out", sets.OutgoingSnapshot());
    add("in", sets.IncomingSnapshot());
    add("del", sets.DeletedSnapshot());
    return text;
}

const PendingCase kPendingCases[3] = {
    // The desktop's edit and deletions stay; what the phone changed, added
    // or deleted waits for the cloud too.
    {"TwoWay", kSynchronize, "1:p 2:pd 3:p 4:p 5:pd 6:p 7:pd"},
    // Nothing of the phone's comes in: the desktop's changes all stay.
    {"DesktopOverwritesPhone", kDesktopOverwritesDevice, "1:p 2:pd 3:s 5:pd 6:p 7:p"},
    // The phone's data replaces the desktop's but for its local-only record;
    // each record it made other than the desktop had it waits for the cloud,
    // and so does each deletion: the desktop's own not yet sent (5) and the
    // records the phone's data lacks (7).
    {"PhoneOverwritesDesktop", kDeviceOverwritesDesktop, "1:p 2:p 3:p 4:p 5:pd 6:p 7:pd"},
};

void PrintTo(const PendingCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string DescribePending(const CRecordList& list)
{
    std::map<std::int32_t, std::string> described;
    for (const auto* item : list.Items()) {
        if (item->GetLocalId() < 1 || item->GetLocalId() > 9 || (item->IsDeleted() && item->IsSynced()))
            continue;
        described[item->GetLocalId()] = std::string(item->IsSynced() ? "s" : "p") + (item->IsDeleted() ? "d" : "");
    }
    std::string text;
    for (const auto& [duid, state] : described)
        text += (text.empty() ? "" : " ") + std::to_string(duid) + ":" + state;
    return text;
}
