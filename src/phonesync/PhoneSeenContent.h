#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "items/Uid.h"

class CBaseList;
class CBlowfish;
class CCategoryItem;
class CRecord;
class CRecordList;
class CTypeItem;
struct PhoneDbInfo;
struct PhoneDeletionGuide;
enum class PhoneFamily;

// What the desktop last gave one phone: for each record, category and type
// the phone holds after a sync that ended well, a digest of its content as
// written to the phone then, under the vault's UID. A phone's deletion row
// carries no content, so this is what tells a deletion of what the phone
// received from one that never saw a change made here since (a change the
// cloud or another phone may have taken meanwhile).
//
// The digest covers what the merges call content (texts, links, attachment,
// own labels; for a category its name, for a type its name, mask, icon and
// field names), never a star, a view or a stamp. It is keyed with the
// vault's cipher, so the file tells nothing of the texts; a new master
// password re-keys every file once the vault committed it
// (RekeySeenContent, installed by KeepPhoneNotesWithVaultKey).
class CPhoneSeenContent {
public:
    // Kinds of item in one map: 'r' records, 'c' categories, 't' types.
    using Map = std::map<std::pair<char, UID>, std::string>;

    // One phone's file in `folder`, beside the Android record list; the
    // families keep files of their own. Another `extension` names another
    // set of notes of the same phone.
    CPhoneSeenContent(const std::filesystem::path& folder, const PhoneDbInfo& info, PhoneFamily family,
                      const char* extension = ".seen");
    // A notes file named by its path.
    explicit CPhoneSeenContent(std::filesystem::path file) : m_path(std::move(file)) {}

    // The last sync's notes; nullopt when this phone never ended a sync here
    // since the notes were kept (or the file is unreadable, which the log tells).
    std::optional<Map> Load() const;
    // Replaces the file whole; false, with the old file kept, when it cannot.
    [[nodiscard]] bool Save(const Map& seen) const;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// After the vault's texts went under a new key: every notes file in
// `folder` keyed again from `from` to `to`, each replaced whole. A digest is
// the content's hash up to its first zero byte, enciphered; deciphered and
// enciphered again it reads as if taken under the new key. A file that
// cannot be re-keyed stays as it is (its deletions are then kept and told),
// and the log says so. How many files could not be re-keyed.
int RekeySeenContent(const std::filesystem::path& folder, const CBlowfish& from, const CBlowfish& to);
// The same for notes in memory; false, with `seen` unusable, when one is not
// a digest of ours.
bool RekeySeenMap(CPhoneSeenContent::Map& seen, const CBlowfish& from, const CBlowfish& to);

// Empty when there is no master password to read the item with.
std::string SeenDigest(const CRecord& record);
std::string SeenDigest(const CCategoryItem& category);
std::string SeenDigest(const CTypeItem& type);

// The notes for what the phone holds once this sync ends: the phone's
// records at `givenDuids` as written to it (a merge of equal stamps leaves
// each side its own content), under the UID of the vault's record at that
// DUID, and its live categories and types.
CPhoneSeenContent::Map NoteSeenContent(const CRecordList& vault, const CRecordList& phoneRecords,
                                       const std::vector<std::int32_t>& givenDuids, const CBaseList& phoneCategories,
                                       const CBaseList& phoneTypes);

// A record deleted here that the phone changed after it last received it:
// the deletion did not see that change, which wins whatever the stamps. The
// desktop's record comes back a second older than the phone's copy, so that
// the merge takes the phone's content and file as for any newer phone
// record; its DUID is returned.
// Decided by the notes alone; without them nothing changes.
std::vector<std::int32_t> KeepPhoneChangesOverDeletions(CRecordList& desktop, CRecordList& phone,
                                                        const PhoneDeletionGuide& guide, bool phoneUidsAreDesktops);
// The same for categories (`kind` 'c') and types ('t'), by UID; their UIDs.
// The phone's lists must hold the phone's rows as they are (see
// CPhoneDbReader::ReadCategories).
std::vector<UID> KeepPhoneChangesOverDeletions(CBaseList& desktop, CBaseList& phone, char kind,
                                               const CPhoneSeenContent::Map* seen);
// The DUIDs of a list's live items that go to phones.
std::vector<std::int32_t> LiveDuids(const CBaseList& list);

// For a phone whose deletions come as its records marked deleted, under the
// vault's UIDs: a record deleted there while the vault holds a change the
// phone never received stays. The phone's deleted copy holding exactly the
// vault's content says it had it (from here or from another installation it
// syncs with); else the notes decide (without them, a change no sync took
// stays). The phone's copy comes back live, a second older than the
// vault's, so that the merge sends the vault's record and file to the
// phone. Their DUIDs.
std::vector<std::int32_t> KeepChangesOverPhoneDeletions(CRecordList& desktop, CRecordList& phone,
                                                        const CPhoneSeenContent::Map* seen);
// The same for categories (`kind` 'c') and types ('t'), by UID; their UIDs.
std::vector<UID> KeepChangesOverPhoneDeletions(CBaseList& desktop, CBaseList& phone, char kind,
                                               const CPhoneSeenContent::Map* seen);
