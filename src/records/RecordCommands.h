#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "items/RecordRef.h"

class CDatabaseObj;
class CRecord;
class CTypeItem;
class CTypesList;

// The main window's commands on records without the window: each change is
// stamped, marked unsynced and written at once; what the file refused is put
// back in memory as it was.

inline constexpr wchar_t kShareTextNotAnsiText[] =
    L"The e-mail address and the share password may only hold Western European characters. Please change them and "
    L"try again.";

// The modification time the deletion of the current record stamps: now, or
// past a change less than 1000 s old, so that a peer's copy of that change
// (its clock a little ahead) cannot bring the record back. The one write
// stamped ahead on purpose: every other change stamps now. A received
// deletion never takes a change nobody sent by this stamp; the merge weighs
// what the change holds.
std::int32_t StampPastRecentChange(std::int32_t modTime, std::int64_t now);

// Every write here names its records by DUID and UID and finds them again
// once what workers handed over has landed (CDatabaseObj::ChangeRecords):
// one deleted meanwhile is never written, so no old copy comes back, and one
// a merge moved aside is followed to its new DUID; the record now under its
// old DUID is another device's and is left alone.

// What a write of named records did.
enum class NamedChange {
    NotFound,  // deleted meanwhile (or never listed): nothing written
    Written,   // in the file and in memory
    NotWritten // the file refused it: nothing changed
};

// A change of a record that another device deleted meanwhile.
inline constexpr wchar_t kChangedRecordGoneText[] =
    L"This record was deleted on another device, so your change was not saved.";
// A change of several records some of which another device deleted.
inline constexpr wchar_t kChangedRecordsGoneText[] =
    L"Some of these records were deleted on another device; they were left as they are.";

// Marks the records deleted and writes them in one transaction; one deleted
// meanwhile stays as it is. Stamped now, or with `pastRecentChange` as
// above (the current record's deletion).
// False, with every record as it was, when the file refused it.
[[nodiscard]] bool DeleteRecordsNow(CDatabaseObj& db, const std::vector<RecordRef>& records, bool pastRecentChange);

// Deleting the records checked in select mode, around the list that holds
// them.
struct CheckedRecordsDelete {
    std::function<bool()> noneChecked;
    // Ends select mode; the records that were checked.
    std::function<std::vector<RecordRef>()> takeChecked;
    std::function<void()> startSendChanges;
    std::function<void()> refreshList;
};
// Nothing checked: message 79. Otherwise asks (15), deletes the checked
// records in one write, sends and refreshes once, and tells so (78); a write
// the file refused leaves them as they were and says so (27). True when
// records were deleted.
bool DeleteCheckedRecords(CDatabaseObj& db, const CheckedRecordsDelete& steps);

// Make Local and its undo: the local-only flag inverted and written. A
// record deleted meanwhile is not written, and the person is told.
[[nodiscard]] NamedChange ToggleLocalOnly(CDatabaseObj& db, const RecordRef& record);

using FavouriteResult = NamedChange;
// A star on a record that another device deleted meanwhile.
inline constexpr wchar_t kStarredRecordGoneText[] =
    L"This record was deleted on another device, so it was not marked as a favourite.";
// The favourite flag of the record named inverted and written; with cloud
// sync (sync method 1) the service hears of it first, under the DUID the
// record has now, whatever it answers. A record the list no longer has (or
// a deleted one) changes nothing, and the person is told.
FavouriteResult ToggleRecordFavourite(CDatabaseObj& db, const RecordRef& named, int syncMethod);

// What a share request carries: one group of one record copy per shared
// record, each with a type entry of its own (the request names a record's
// type by its position).
struct ShareLists {
    ShareLists();
    ~ShareLists();
    ShareLists(const ShareLists&) = delete;
    ShareLists& operator=(const ShareLists&) = delete;

    std::vector<std::unique_ptr<CRecord>> records;
    std::vector<std::unique_ptr<CTypeItem>> types;

    std::vector<std::vector<const CRecord*>> Groups() const;
    std::vector<const CTypeItem*> Types() const;
};
// Adds a copy of the record and of its type ("Unfiled" with icon 24, no mask
// and the default field names when the vault has no such type); a record with
// its own fields lends the type copy its labels, mask and icon. False (nothing
// added) when the copy could not be named.
[[nodiscard]] bool AddRecordToShareLists(const CRecord& record, const CTypesList& types, ShareLists& lists);

// What the share dialog gave.
struct ShareRequestTexts {
    std::wstring email;
    std::wstring password;
    bool sendPassword = false;
};
using ShareRequestBuilder = std::function<std::string(
    std::string_view email, std::string_view password, bool sendPassword,
    const std::vector<std::vector<const CRecord*>>& groups, const std::vector<const CTypeItem*>& types)>;
// Sends the share through the cloud client, which tells the outcome. An
// e-mail or password the legacy code page cannot hold is refused with a
// message, since the service would get "?" in their place. In offline mode
// the account is checked afterwards, and a password reset elsewhere opens the
// password update. False when nothing was sent.
bool SendShare(const ShareRequestTexts& texts, const ShareLists& lists, const ShareRequestBuilder& build);

// Whether the record is of the built-in type "Web Logins".
bool IsWebLoginRecord(const CRecord& record);
// The address a web login's URL opens: http, https and ftp addresses as they
// are (the scheme compared in lower case), anything else behind "http://"
// ("http://www." unless it starts with "www."); empty for an empty URL. Surrounding blanks are dropped.
std::wstring WebLoginAddress(std::wstring_view url);
// Hands the web login's address to `opener`; false when there is none.
bool OpenWebLogin(const CRecord& record, const std::function<bool(std::wstring_view)>& opener);
