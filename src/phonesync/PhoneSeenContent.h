#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "items/Uid.h"

class CBaseList;
class CCategoryItem;
class CRecord;
class CRecordList;
class CTypeItem;
struct PhoneDbInfo;

// What the desktop last gave one phone: for each record, category and type
// the phone holds after a sync that ended well, a digest of its content as
// the vault held it then, under the vault's UID. A phone's deletion row
// carries no content, so this is what tells a deletion of what the phone
// received from one that never saw a change made here since (a change the
// cloud or another phone may have taken meanwhile).
//
// The digest covers what the merges call content (texts, links, attachment,
// own labels; for a category its name, for a type its name, mask, icon and
// field names), never a star, a view or a stamp. It is keyed with the
// vault's cipher, so the file tells nothing of the texts; after a password
// change every digest differs, and a deletion of the phone's waits for the
// next sync as one that did not see the change.
class CPhoneSeenContent {
public:
    // Kinds of item in one map: 'r' records, 'c' categories, 't' types.
    using Map = std::map<std::pair<char, UID>, std::string>;

    // One phone's file in `folder`, beside the Android record list; the
    // families keep files of their own.
    CPhoneSeenContent(const std::filesystem::path& folder, const PhoneDbInfo& info, bool android);

    // The last sync's notes; nullopt when this phone never ended a sync here
    // since the notes were kept (or the file is unreadable, which the log tells).
    std::optional<Map> Load() const;
    // Replaces the file whole; false, with the old file kept, when it cannot.
    [[nodiscard]] bool Save(const Map& seen) const;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Empty when there is no master password to read the item with.
std::string SeenDigest(const CRecord& record);
std::string SeenDigest(const CCategoryItem& category);
std::string SeenDigest(const CTypeItem& type);

// The notes for what the phone holds once this sync ends: the vault's records
// at `givenDuids`, and its live categories and types named in the phone's lists.
CPhoneSeenContent::Map NoteSeenContent(const CRecordList& vault, const std::vector<std::int32_t>& givenDuids,
                                       const CBaseList& vaultCategories, const CBaseList& phoneCategories,
                                       const CBaseList& vaultTypes, const CBaseList& phoneTypes);
