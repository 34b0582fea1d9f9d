#include "phonesync/PhoneSeenContent.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/Sha256.h"
#include "items/TypeItem.h"
#include "phonesync/PhoneDate.h"
#include "phonesync/PhoneDb.h"
#include "phonesync/PhoneMerge.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/SecureMemory.h"

namespace {

// Two lines an item at most; a larger file is not ours.
constexpr std::uintmax_t kMaxSeenFileBytes = std::uintmax_t(64) << 20;
constexpr char kSeenHeader[] = "phone content seen 1";

template <class Bytes> std::string HexOf(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

// Each part goes in with its length, so that no two contents read alike.
class CContentDigest {
public:
    void Add(std::int64_t number)
    {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = std::uint8_t(std::uint64_t(number) >> (8 * i));
        m_sha.Update(bytes, sizeof bytes);
    }
    void Add(const UID& uid) { Add(UidToHexString(uid).c_str()); }
    void Add(const char* text)
    {
        const std::string_view view(text);
        Add(std::int64_t(view.size()));
        m_sha.Update(view);
    }
    // A text never set and an empty one read the same.
    void Add(const UserBytes& text)
    {
        text.GetRawInto(m_text);
        Add(std::int64_t(m_text.size()));
        m_sha.Update(m_text);
        SecureClear(m_text);
    }
    // Keyed with the vault's cipher: the digest of a short text is no
    // dictionary for anyone who reads the file. The digest goes in as hex:
    // the cipher takes a text up to its first zero byte, and a digest's
    // bytes may hold one anywhere.
    std::string Finish()
    {
        auto digest = m_sha.Final();
        std::string plain = HexOf(digest);
        SecureZero(digest.data(), digest.size());
        std::string hex;
        if (const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher())
            hex = HexOf(cipher->EncryptString(plain));
        SecureClear(plain);
        return hex;
    }

private:
    CSha256 m_sha;
    std::string m_text;
};

bool IsHex(const std::string& text, std::size_t minimum)
{
    return text.size() >= minimum && text.size() <= 256 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

void NoteNamedItems(CPhoneSeenContent::Map& seen, char kind, const CBaseList& phone)
{
    for (const auto* item : phone.Items()) {
        if (item == nullptr || item->IsDeleted() || UidIsZero(item->GetUid()))
            continue;
        std::string digest = kind == 'c' ? SeenDigest(*static_cast<const CCategoryItem*>(item))
                                         : SeenDigest(*static_cast<const CTypeItem*>(item));
        if (!digest.empty())
            seen[{kind, item->GetUid()}] = std::move(digest);
    }
}

} // namespace

namespace {

const char* FamilyPrefix(PhoneFamily family)
{
    switch (family) {
    case PhoneFamily::Android:
        return "android-";
    case PhoneFamily::WindowsPhone:
        return "wp7-";
    case PhoneFamily::iPhone:
        break;
    }
    return "iphone-";
}

} // namespace

CPhoneSeenContent::CPhoneSeenContent(const std::filesystem::path& folder, const PhoneDbInfo& info, PhoneFamily family,
                                     const char* extension)
    : m_path(folder / (FamilyPrefix(family) + PhoneFileStem(info) + extension))
{
}

std::optional<CPhoneSeenContent::Map> CPhoneSeenContent::Load() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(m_path, error);
    if (error)
        return std::nullopt;
    const auto unreadable = [this](const char* why) {
        LogPrintf("Phone sync: the notes of what the phone last received are %s (%s); its deletions are judged "
                  "without them",
                  why, m_path.filename().c_str());
        return std::nullopt;
    };
    if (size > kMaxSeenFileBytes)
        return unreadable("too large");
    std::ifstream in(m_path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kSeenHeader)
        return unreadable("not of this program");
    Map seen;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, uid, digest, rest;
        if (!(fields >> kind >> uid >> digest) || fields >> rest || (kind != "r" && kind != "c" && kind != "t") ||
            uid.size() != 16 || !IsHex(uid, 16) || !IsHex(digest, 16))
            return unreadable("damaged");
        seen[{kind[0], UidFromHex(std::string_view(uid))}] = digest;
    }
    if (in.bad())
        return unreadable("unreadable");
    return seen;
}

bool CPhoneSeenContent::Save(const Map& seen) const
{
    std::string text = std::string(kSeenHeader) + "\n";
    for (const auto& [key, digest] : seen)
        text += std::string(1, key.first) + " " + UidToHexString(key.second) + " " + digest + "\n";
    std::error_code error;
    std::filesystem::create_directories(m_path.parent_path(), error);
    const int failed = error ? error.value() : WriteFileAtomically(m_path, text, 0600);
    if (failed != 0)
        LogPrintf("Phone sync: the notes of what the phone received could not be kept (%d)", failed);
    return failed == 0;
}


bool RekeySeenMap(CPhoneSeenContent::Map& seen, const CBlowfish& from, const CBlowfish& to)
{
    std::string clear;
    std::vector<std::uint8_t> keyed;
    for (auto& [key, hex] : seen) {
        // Whole blocks only: anything else was not written by Finish.
        if (hex.size() % 16 != 0 || !IsHex(hex, 16))
            return false;
        keyed.resize(hex.size() / 2);
        for (std::size_t i = 0; i < keyed.size(); ++i)
            keyed[i] = std::uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        from.DecryptInto(keyed.data(), keyed.size(), clear);
        hex = HexOf(to.EncryptString(clear));
        SecureClear(clear);
    }
    return true;
}

int RekeySeenContent(const std::filesystem::path& folder, const CBlowfish& from, const CBlowfish& to)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return 0;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".seen" || it->path().extension() == ".held")
            files.push_back(it->path());
    if (error) {
        LogPrintf("Phone sync: the notes of what the phones received could not be listed for the new password (%s)",
                  error.message().c_str());
        return 1;
    }
    int failed = 0;
    for (const auto& path : files) {
        CPhoneSeenContent file(path);
        auto seen = file.Load();
        const bool ok = seen.has_value() && RekeySeenMap(*seen, from, to);
        if (!ok || !file.Save(*seen)) {
            LogPrintf("Phone sync: the notes of what a phone received could not follow the new password (%s); its "
                      "deletions of records are kept and told at its next sync",
                      path.filename().c_str());
            ++failed;
        }
    }
    return failed;
}

std::string SeenDigest(const CRecord& record)
{
    CContentDigest digest;
    digest.Add(record.GetTypeUid());
    digest.Add(record.GetCategoryUid());
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        // A phone keeps a date in a form of its own and gives it back in
        // another: the digest takes it as the phone stores it.
        if (i == CRecord::kDateField) {
            std::string date;
            record.GetFieldValue(i).GetRawInto(date);
            digest.Add(DesktopDateToPhone(date).c_str());
            SecureClear(date);
        } else {
            digest.Add(record.GetFieldValue(i));
        }
    }
    digest.Add(record.GetNotes());
    digest.Add(record.GetAttachmentName());
    digest.Add(record.GetAttachmentKey());
    digest.Add(record.HasCustomFields() ? 1 : 0);
    if (record.HasCustomFields()) {
        digest.Add(record.GetIconId(true));
        digest.Add(record.GetMask(true));
        for (int i = 0; i < CRecord::kFieldCount; ++i)
            digest.Add(record.GetFieldLabelBytes(i, true));
    }
    return digest.Finish();
}

std::string SeenDigest(const CCategoryItem& category)
{
    CContentDigest digest;
    digest.Add(category.GetName());
    return digest.Finish();
}

std::string SeenDigest(const CTypeItem& type)
{
    CContentDigest digest;
    digest.Add(type.GetName());
    digest.Add(type.GetMask());
    digest.Add(type.GetIconId());
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        digest.Add(type.GetFieldName(i));
    return digest.Finish();
}

CPhoneSeenContent::Map NoteSeenContent(const CRecordList& vault, const CRecordList& phoneRecords,
                                       const std::vector<std::int32_t>& givenDuids, const CBaseList& phoneCategories,
                                       const CBaseList& phoneTypes)
{
    CPhoneSeenContent::Map seen;
    for (const auto duid : givenDuids) {
        const CRecord* record = vault.FindByDUID(duid);
        const CRecord* held = phoneRecords.FindByDUID(duid);
        if (record == nullptr || record->IsDeleted() || held == nullptr)
            continue;
        std::string digest = SeenDigest(*held);
        if (!digest.empty())
            seen[{'r', record->GetUid()}] = std::move(digest);
    }
    NoteNamedItems(seen, 'c', phoneCategories);
    NoteNamedItems(seen, 't', phoneTypes);
    return seen;
}

std::vector<std::int32_t> KeepPhoneChangesOverDeletions(CRecordList& desktop, CRecordList& phone,
                                                        const PhoneDeletionGuide& guide, bool phoneUidsAreDesktops)
{
    std::vector<std::int32_t> kept;
    if (guide.seen == nullptr)
        return kept;
    for (auto* item : phone.Items()) {
        auto* theirs = static_cast<CRecord*>(item);
        if (theirs == nullptr || theirs->IsDeleted() || theirs->IsLocalOnly())
            continue;
        const std::int32_t duid = theirs->GetLocalId();
        CRecord* ours = desktop.FindByDUID(duid);
        if (ours == nullptr || !ours->IsDeleted())
            continue;
        // The same record: on the iPhone by its UID, on Android by the list
        // of the last sync where it has a line, else by the DUID.
        if (phoneUidsAreDesktops && ours->GetUid() != theirs->GetUid())
            continue;
        if (!phoneUidsAreDesktops && guide.knownIds != nullptr) {
            const auto line = guide.knownIds->find(duid);
            if (line != guide.knownIds->end() &&
                ((line->second.confirmed && line->second.uid != theirs->GetUid()) ||
                 (!UidIsZero(line->second.desktopUid) && line->second.desktopUid != ours->GetUid())))
                continue;
        }
        const auto note = guide.seen->find({'r', ours->GetUid()});
        if (note == guide.seen->end() || note->second == SeenDigest(*theirs))
            continue;
        // Ours comes back as it was deleted, a second older than the phone's
        // copy: the merge then takes the phone's change, its file too, as it
        // takes any newer phone record.
        if (theirs->GetModTime() == 0)
            theirs->SetModTime(1);
        ours->SetDeleted(false);
        ours->SetSynced(false);
        ours->SetModTime(static_cast<std::int32_t>(static_cast<std::uint32_t>(theirs->GetModTime()) - 1));
        kept.push_back(duid);
    }
    return kept;
}

std::vector<UID> KeepPhoneChangesOverDeletions(CBaseList& desktop, CBaseList& phone, char kind,
                                               const CPhoneSeenContent::Map* seen)
{
    std::vector<UID> kept;
    if (seen == nullptr)
        return kept;
    for (auto* theirs : phone.Items()) {
        if (theirs == nullptr || theirs->IsDeleted() || UidIsZero(theirs->GetUid()))
            continue;
        CBaseItem* ours = desktop.FindByUID(theirs->GetUid());
        if (ours == nullptr || !ours->IsDeleted())
            continue;
        const auto note = seen->find({kind, ours->GetUid()});
        const std::string now = kind == 'c' ? SeenDigest(*static_cast<const CCategoryItem*>(theirs))
                                            : SeenDigest(*static_cast<const CTypeItem*>(theirs));
        if (note == seen->end() || note->second == now)
            continue;
        // As for records: ours comes back a second older than the phone's.
        if (theirs->GetModTime() == 0)
            theirs->SetModTime(1);
        ours->SetDeleted(false);
        ours->SetSynced(false);
        ours->SetModTime(static_cast<std::int32_t>(static_cast<std::uint32_t>(theirs->GetModTime()) - 1));
        kept.push_back(ours->GetUid());
    }
    return kept;
}

std::vector<std::int32_t> LiveDuids(const CBaseList& list)
{
    std::vector<std::int32_t> duids;
    for (const auto* item : list.Items()) {
        if (item != nullptr && !item->IsDeleted() && !item->IsLocalOnly())
            duids.push_back(item->GetLocalId());
    }
    return duids;
}


namespace {

// Whether the phone deleted `ours` as the vault holds it now: its deleted
// copy holds exactly ours, or the notes say it received ours here. The copy
// tells what the notes cannot: a phone that also syncs with another
// installation may have had our content from there. A text the document
// does not give back exactly never matches, so such a change stays. Without
// notes: also when a sync took the desktop's change since it was made.
template <class Digest>
bool DeletedAsReceived(const CBaseItem& ours, const CBaseItem& theirs, char kind, const CPhoneSeenContent::Map* seen,
                       const Digest& digestOf)
{
    const std::string now = digestOf(ours);
    if (!now.empty() && digestOf(theirs) == now)
        return true;
    if (seen != nullptr) {
        const auto note = seen->find({kind, ours.GetUid()});
        return note != seen->end() && note->second == now;
    }
    return ours.IsSyncedAnywhere();
}

// The phone's deleted copy comes back a second older than ours, so that the
// merge gives the phone ours.
void ComeBackOlder(CBaseItem& ours, CBaseItem& theirs)
{
    if (ours.GetModTime() == 0)
        ours.SetModTime(1);
    theirs.SetDeleted(false);
    theirs.SetModTime(static_cast<std::int32_t>(static_cast<std::uint32_t>(ours.GetModTime()) - 1));
}

} // namespace

std::vector<std::int32_t> KeepChangesOverPhoneDeletions(CRecordList& desktop, CRecordList& phone,
                                                        const CPhoneSeenContent::Map* seen)
{
    const auto digestOf = [](const CBaseItem& copy) { return SeenDigest(static_cast<const CRecord&>(copy)); };
    std::vector<std::int32_t> kept;
    for (auto* item : phone.Items()) {
        auto* theirs = static_cast<CRecord*>(item);
        if (theirs == nullptr || !theirs->IsDeleted() || theirs->IsLocalOnly())
            continue;
        CRecord* ours = desktop.FindByDUID(theirs->GetLocalId());
        if (ours == nullptr || ours->IsDeleted() || ours->IsLocalOnly() ||
            (!UidIsZero(theirs->GetUid()) && ours->GetUid() != theirs->GetUid()))
            continue;
        if (DeletedAsReceived(*ours, *theirs, 'r', seen, digestOf))
            continue;
        // The merge then gives the phone our record and its file.
        ComeBackOlder(*ours, *theirs);
        kept.push_back(ours->GetLocalId());
    }
    return kept;
}

std::vector<UID> KeepChangesOverPhoneDeletions(CBaseList& desktop, CBaseList& phone, char kind,
                                               const CPhoneSeenContent::Map* seen)
{
    const auto digestOf = [kind](const CBaseItem& item) {
        return kind == 'c' ? SeenDigest(static_cast<const CCategoryItem&>(item))
                           : SeenDigest(static_cast<const CTypeItem&>(item));
    };
    std::vector<UID> kept;
    for (auto* theirs : phone.Items()) {
        if (theirs == nullptr || !theirs->IsDeleted() || UidIsZero(theirs->GetUid()))
            continue;
        CBaseItem* ours = desktop.FindByUID(theirs->GetUid());
        if (ours == nullptr || ours->IsDeleted())
            continue;
        if (DeletedAsReceived(*ours, *theirs, kind, seen, digestOf))
            continue;
        ComeBackOlder(*ours, *theirs);
        kept.push_back(ours->GetUid());
    }
    return kept;
}
