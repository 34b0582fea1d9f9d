#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/RequestFrame.h"
#include "cloudsync/StoredShares.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"

class CBlowfish;
class CDatabaseObj;
class CRecord;
class CTypeItem;
class ICloudClient;

// One share that another user sent to this account, as the list of received
// shares gives it.
struct ReceivedShare {
    std::int32_t referenceId = 0;
    std::wstring sender;
    std::wstring receivedTime; // local time, "%b %d, %Y @ %I:%M %p"; "-" when the service's text is unreadable
    std::int32_t recordCount = 0;
    std::vector<std::string> titles; // UTF-8 (ANSI texts of old senders are converted)
};

// Limits on what a share may bring; a share beyond them is refused whole.
inline constexpr std::size_t kMaxSharedRecords = 10000;
inline constexpr std::size_t kMaxSharedTypes = 10000;
inline constexpr std::size_t kMaxShareText = 65535;     // one deciphered value
inline constexpr std::size_t kMaxShareTitles = 10000;   // titles of one summary entry
inline constexpr std::size_t kMaxReceivedShares = 1000; // entries of one summary
// The shortest share password: the key is its 8-bit bytes.
inline constexpr std::size_t kMinSharePasswordLength = 3;

// The address syntax check of the share dialog (8-bit text).
[[nodiscard]] bool IsValidEmailAddress(std::string_view address);
// Whether the typed recipient is the account's own address, in any letter
// case (the service keeps addresses without case).
[[nodiscard]] bool IsOwnEmailAddress(std::wstring_view typed, std::wstring_view account);

// One member of a share document: the text enciphered with `key` and
// Base64-encoded ("" stays ""), or a number in decimal.
void PutEncipheredString(JsonTree& tree, const CBlowfish& key, const std::string& name, std::string_view text);
void PutShareInt(JsonTree& tree, const std::string& name, std::int32_t number);

// The JSON text of a share request. `email` and `password` are 8-bit (ANSI)
// texts; `types` holds one type per group, in the same order (every record
// travels in a group of its own with its own type). Record texts are
// deciphered with the user cipher. Empty when the lists do not match or a
// text cannot be deciphered.
std::string BuildShareRequest(std::string_view email, std::string_view password, bool sendPasswordByMail,
                              const std::vector<std::vector<const CRecord*>>& groups,
                              const std::vector<const CTypeItem*>& types);

// Reads the reply of the received-shares summary; true when at least one
// share was read (`shares` is replaced either way).
[[nodiscard]] bool ParseReceivedShares(const std::string& reply, std::vector<ReceivedShare>& shares);

// The items of one received share before they are stored. Records keep the
// share's type reference (TYPE_UID) as their DUID until they are stored;
// types keep theirs as their local identifier.
struct ReceivedItems {
    CItemOwner owner;
    CTypesList types;
    CRecordList records;
    // Empties both lists and lets go of their items.
    void Clear();
};

enum class ShareReadResult {
    Read,          // at least one record or type
    Empty,         // the share held nothing
    WrongPassword, // a value did not decipher to text: nothing was read
    Damaged,       // not a share document, or beyond the limits: nothing was read
};

// Deciphers the records and types of a received share (the reply of the
// share details) with the 8-bit share password into `items` (emptied
// first). Anything but Read or Empty leaves `items` empty.
[[nodiscard]] ShareReadResult AcceptReceivedShare(std::string_view password, std::string_view reply,
                                                  ReceivedItems& items);

// Stores the items of an accepted share in the vault: types matched by name
// (equal, same name with other fields, new), every record in the category
// "Shared" (made once), written in one transaction after a backup copy of
// the file, under the database mutex. The items join the vault's lists only
// after the commit; on failure neither the file nor the lists change.
// `items` is consumed.
[[nodiscard]] bool StoreReceivedShare(CDatabaseObj& vault, ReceivedItems& items);

// Drops the shares stored earlier from `shares` and asks the service again
// to remove them (each one forgotten once that succeeds).
void RetryStoredShareDeletes(ICloudClient& client, std::vector<ReceivedShare>& shares);

enum class ShareImportResult {
    NotImported,        // nothing changed; the person was told why
    Imported,           // stored and removed from the service (string 244 shown)
    ImportedNotRemoved, // stored; the removal failed and will be retried
};

// "Import now" after the password was typed: fetches the share's records,
// deciphers them, stores them in the vault and removes the share from the
// service. A share stored before (its removal failed) is only removed.
// Shows the outcome (the wrong-password text, string 243 or 244).
[[nodiscard]] ShareImportResult ImportReceivedShare(ICloudClient& client, CDatabaseObj& vault, std::int32_t referenceId,
                                                    std::string_view password);

// Texts not in the string table.
inline constexpr wchar_t kShareWrongPasswordText[] =
    L"The password does not open these shared records. Nothing was imported.";
inline constexpr wchar_t kShareDamagedText[] = L"The shared records could not be read. Nothing was imported.";
