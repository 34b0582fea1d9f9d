// Records arriving from an import: built in memory, with their record type
// and category found by name or made. The importer saves the whole vault when
// it is done.

#include <algorithm>
#include <string>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/Clock.h"
#include "platform/DateParser.h"
#include "platform/DateTimeOffset.h"
#include "platform/FileLog.h"
#include "platform/ProcessConstants.h"
#include "platform/TextConversion.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr std::uint16_t kTypeIcon = 255; // the icon member's "use the type's icon"
constexpr std::int32_t kNewTypeIcon = 24;
constexpr std::int32_t kNoIcon = -1; // a type's icon before one is set
constexpr char kUnfiled[] = "Unfiled";

std::int32_t Now()
{
    return static_cast<std::int32_t>(NowSeconds());
}

// The date in the long form records keep; an empty text stays empty and a
// text that is no date is kept as it came.
std::string ImportedDate(const std::string& text)
{
    if (text.empty())
        return text;
    const auto parsed = ParseDateText(text);
    if (!parsed)
        return text;
    return ToDateTimeOffset(*parsed).FormatLong();
}

// Lone carriage returns become line ends; notes that already hold a line end
// are taken as they are.
std::string ImportedNotes(std::string notes)
{
    if (notes.find("\r\n") != std::string::npos || notes.find('\r') == std::string::npos)
        return notes;
    std::string converted;
    converted.reserve(notes.size() + notes.size() / 8);
    for (const char c : notes) {
        converted += c;
        if (c == '\r')
            converted += '\n';
    }
    SecureClear(notes);
    return converted;
}

} // namespace

CTypeItem* CDatabaseObj::FindOrMakeImportedType(const std::string& name)
{
    if (auto* type = m_types.FindByName(Utf8ToWide(name)))
        return type;
    return MakeImportedType(name);
}

CTypeItem* CDatabaseObj::MakeImportedType(const std::string& name)
{
    auto type = std::make_shared<CTypeItem>();
    if (!type->SetNameRaw(name) || !type->SetDefaultFieldNames())
        return nullptr;
    type->SetIconId(kNewTypeIcon);
    type->SetSynced(false);
    type->SetModTime(Now());
    auto* listed = m_owner.Adopt(std::move(type));
    m_types.AddItem(listed);
    return listed;
}

CCategoryItem* CDatabaseObj::FindOrMakeImportedCategory(const std::string& name)
{
    if (auto* category = m_categories.FindByName(Utf8ToWide(name)))
        return category;
    return MakeImportedCategory(name);
}

CCategoryItem* CDatabaseObj::MakeImportedCategory(const std::string& name)
{
    auto category = std::make_shared<CCategoryItem>();
    if (!category->SetNameRaw(name))
        return nullptr;
    // A built-in category's name brings back its identifier, unless an item
    // (a deleted one, say) still has it. Only then is the list walked.
    if (CCategoryList::AssignDefaultUidByName(*category) && m_categories.FindByUID(category->GetUid()) != nullptr)
        category->SetUid(UID{});
    category->SetSynced(false);
    category->SetModTime(Now());
    auto* listed = m_owner.Adopt(std::move(category));
    m_categories.AddItem(listed);
    return listed;
}

CRecord* CDatabaseObj::AddImportedRecord(ImportedRecord imported)
{
    auto lock = Lock();
    if (Refused("Importing a record"))
        return nullptr;
    std::vector<std::string>& values = imported.values;
    if (values.empty()) {
        LogPrintf("An imported record that names no record type was skipped");
        return nullptr;
    }
    // Nothing of the import can be stored without a master password; checked
    // first so that no type or category is made for a record that fails.
    if (!CCipherKeyStore::GetInstance().GetUserCipher()) {
        LogPrintf("An imported record was skipped: no master password is set");
        return nullptr;
    }

    CTypeItem* type = nullptr;
    std::int32_t icon = imported.icon;
    if (CompareNamesNoCase(imported.typeName, g_strUnfiledCategoryName) != 0) {
        type = imported.knownType ? imported.knownType : FindOrMakeImportedType(values.front());
        if (type == nullptr)
            return nullptr;
        if (icon == kTypeIcon)
            icon = type->GetIconId();
    }
    CCategoryItem* category = nullptr;
    if (!imported.categoryName.empty() && CompareNoCaseAscii(imported.categoryName, kUnfiled) != 0) {
        category = imported.knownCategory ? imported.knownCategory : FindOrMakeImportedCategory(imported.categoryName);
        if (category == nullptr)
            return nullptr;
    }

    auto record = std::make_unique<CRecord>();
    values.erase(values.begin());
    record->SetLocalId(imported.takenDuids ? DrawFreeDUID(*imported.takenDuids) : NewRecordDUID());
    record->SetUid(GenerateUid());
    record->SetTypeItem(type);
    record->SetCategoryItem(category);

    // A shorter array than the import format has gives empty values.
    static const std::string kEmpty;
    auto value = [&values](int index) -> const std::string& {
        return std::size_t(index) < values.size() ? values[std::size_t(index)] : kEmpty;
    };
    bool stored = true;
    for (int i = 0; i < CRecord::kDateField; ++i)
        stored = stored && record->SetFieldValueRaw(i, value(i));
    stored = stored && record->SetFieldValueRaw(CRecord::kDateField, ImportedDate(value(CRecord::kDateField)));

    record->SetMask(imported.mask);
    record->SetIconId(icon);
    const auto& labels = imported.labels;
    const std::size_t labelCount = std::min<std::size_t>(labels.size(), CRecord::kFieldCount);
    for (std::size_t i = 0; i < labelCount; ++i)
        stored = stored && record->SetCustomLabelRaw(int(i), labels[i]);

    // Custom fields when the labels, mask or icon differ from the type's (or,
    // without a type, from a type with the default field names).
    bool custom = false;
    for (std::size_t i = 0; i < labelCount && i < std::size_t(CRecord::kDateField) && !custom; ++i) {
        if (labels[i].empty())
            continue;
        const std::string fieldName = type ? type->GetFieldName(int(i)).GetRaw() : "Field " + std::to_string(i + 1);
        custom = labels[i] != fieldName;
    }
    const std::int32_t typeMask = type ? type->GetMask() : 0;
    const std::int32_t typeIcon = type ? type->GetIconId() : kNoIcon;
    if (record->GetMask(true) != typeMask || record->GetIconId(true) != typeIcon)
        custom = true;
    record->SetHasCustomFields(custom);

    stored = stored && record->SetNotes(ImportedNotes(std::move(imported.notes)));
    if (!stored) {
        LogPrintf("An imported record was skipped: its texts could not be enciphered");
        return nullptr;
    }
    record->SetLocalOnly(imported.localOnly);
    if (record->GetAddedTime() == 0)
        record->DeriveAddedTime();
    record->SetSynced(false);
    record->SetModTime(Now());
    auto* listed = m_owner.Adopt(std::move(record));
    if (imported.sortLater)
        m_records.AddItem(listed);
    else
        m_records.InsertSorted(listed);
    return listed;
}
