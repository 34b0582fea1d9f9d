#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "items/Uid.h"

class CRecordList;
struct PhoneDbInfo;

// What the last sync with one Android phone left there: each record's DUID
// and the identifier the phone holds it under. The Android app keeps
// identifiers of its own, so this, not the record's content, tells whether a
// phone record on a desktop record's DUID is that record or a new one.
//
// An identifier the phone sent us is confirmed; one we wrote for a record the
// phone did not have yet is not, as the app may give that record its own.
//
// Each line also names the vault's record by its UID: a DUID is only where a
// record sits, and a cloud receive may move it aside and put another record
// there before the next phone sync. That sync follows the UID to where the
// record went (FindOtherRecords). Lines of an older list have none.
struct PhoneRecordId {
    UID uid{};
    bool confirmed = false;
    UID desktopUid{};

    PhoneRecordId() = default;
    PhoneRecordId(const UID& phoneUid, bool isConfirmed, const UID& vaultUid = UID{})
        : uid(phoneUid), confirmed(isConfirmed), desktopUid(vaultUid)
    {
    }
    bool operator==(const PhoneRecordId&) const = default;
};

class CPhoneRecordIds {
public:
    using Map = std::unordered_map<std::int32_t, PhoneRecordId>;

    // One phone's file in `folder`, named by what its database says of itself.
    CPhoneRecordIds(const std::filesystem::path& folder, const PhoneDbInfo& info);

    // The last sync's map; nullopt when this phone never ended a sync here
    // (or its file is unreadable, which the log tells).
    std::optional<Map> Load() const;
    // Replaces the file whole; false, with the old file kept, when it cannot.
    [[nodiscard]] bool Save(const Map& ids) const;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// What names one phone's files beside the vault: a digest of what its
// database says of itself.
std::string PhoneFileStem(const PhoneDbInfo& info);

// Names each line's record by the UID the vault's record at its DUID has now
// (the vault as this sync commits it); a line whose DUID the vault lacks
// keeps none.
void NoteDesktopUids(CPhoneRecordIds::Map& ids, const CRecordList& vault);
