/*
 * Keeps one text file per Android phone that maps a DUID to the phone's identifier, whether that
 * is confirmed, and the vault record's UID. The constructor derives the file name from the phone
 * database's own details, so Load finds what an earlier Save wrote only while those details stay
 * the same. NoteDesktopUids fills in the vault UIDs of a map before it is saved. Load gives a
 * whole map or nullopt: one damaged line discards the file.
 */
#include "phonesync/PhoneRecordIds.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "items/RecordList.h"
#include "phonesync/PhoneDb.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/TextConversion.h"

namespace {

// A phone's file never grows beyond what its records need; a larger one is
// not ours.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t(64) << 20;
// Load compares the whole first line with this, so files saved under another text are refused.
constexpr char kHeader[] = "phone record ids 1";

std::uint64_t Fnv1a(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

// The result must not change between runs: with another stem a phone's earlier file is not found,
// and the phone looks like one never synced.
std::string PhoneFileStem(const PhoneDbInfo& info)
{
    // The name, the creation time and the owner tell one phone's database
    // from another's; none of them is secret, but the name is a digest so
    // that no text of the phone's lands in a file name.
    char created[40];
    std::snprintf(created, sizeof created, "%.17g", info.created);
    std::string identity = WideToUtf8(info.name);
    // The zero byte marks where a part ends; without it "ab" and "c" would give the same identity
    // as "a" and "bc".
    identity.push_back('\0');
    identity += created;
    identity.push_back('\0');
    identity += WideToUtf8(info.userName);
    identity.push_back('\0');
    identity += WideToUtf8(info.userMail);
    char stem[20];
    std::snprintf(stem, sizeof stem, "%016llx", static_cast<unsigned long long>(Fnv1a(identity)));
    return stem;
}

CPhoneRecordIds::CPhoneRecordIds(const std::filesystem::path& folder, const PhoneDbInfo& info)
    : m_path(folder / ("android-" + PhoneFileStem(info) + ".ids"))
{
}

std::optional<CPhoneRecordIds::Map> CPhoneRecordIds::Load() const
{
    std::error_code error;
    const auto size = std::filesystem::file_size(m_path, error);
    // A phone's first sync ends here, so nothing is logged.
    if (error)
        return std::nullopt;
    const auto unreadable = [this](const char* why) {
        LogPrintf("Phone sync: the record list of the phone's last sync is %s (%s); its records are judged as new", why,
                  m_path.filename().c_str());
        return std::nullopt;
    };
    if (size > kMaxFileBytes)
        return unreadable("too large");
    std::ifstream in(m_path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader)
        return unreadable("not of this program");
    const auto isHex = [](const std::string& text) {
        return text.size() == 16 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    };
    Map ids;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long duid = 0;
        std::string uid, state, desktopUid, rest;
        // The DUID is read wider than it is stored: 2147483648 is read whole and then refused by
        // the range check, not wrapped to a negative DUID.
        if (!(fields >> duid >> uid >> state) || duid < INT32_MIN || duid > INT32_MAX || !isHex(uid) ||
            (state != "c" && state != "p"))
            return unreadable("damaged");
        // The vault's UID came later: an older list's lines have none.
        if ((fields >> desktopUid && !isHex(desktopUid)) || fields >> rest)
            return unreadable("damaged");
        // If a DUID occurs twice, the later line wins.
        ids[static_cast<std::int32_t>(duid)] =
            PhoneRecordId{UidFromHex(std::string_view(uid)), state == "c",
                          desktopUid.empty() ? UID{} : UidFromHex(std::string_view(desktopUid))};
    }
    // A read error ends the loop just as the end of the file does; unchecked, a partial map would
    // pass for the full one.
    if (in.bad())
        return unreadable("unreadable");
    return ids;
}

bool CPhoneRecordIds::Save(const Map& ids) const
{
    std::string text = std::string(kHeader) + "\n";
    text.reserve(ids.size() * 32 + text.size());
    for (const auto& [duid, id] : ids)
        text += std::to_string(duid) + " " + UidToHexString(id.uid) + (id.confirmed ? " c " : " p ") +
                UidToHexString(id.desktopUid) + "\n";
    std::error_code error;
    std::filesystem::create_directories(m_path.parent_path(), error);
    const int failed = error ? error.value() : WriteFileAtomically(m_path, text, 0600);
    if (failed != 0)
        LogPrintf("Phone sync: the record list of this sync could not be kept (%d)", failed);
    return failed == 0;
}

void NoteDesktopUids(CPhoneRecordIds::Map& ids, const CRecordList& vault)
{
    // An earlier UID is overwritten even when no record is found, so none outlives its record
    // here.
    for (auto& [duid, id] : ids) {
        const CRecord* record = vault.FindByDUID(duid);
        id.desktopUid = record != nullptr ? record->GetUid() : UID{};
    }
}
