#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/RequestFrame.h"
#include "items/Base64.h"
#include "items/Bytes.h"
#include "items/ItemLists.h"
#include "items/RecordList.h"

class CItemOwner;

// The documents that carry types, categories and records between the vault
// and the cloud service. Every cell of a data row is Base64: identifiers as
// 16 upper-case hexadecimal digits, texts as the ciphertext the item holds
// (never deciphered here, but for the date value), numbers as decimal text.
// Documents are written as the tree's own JSON writer writes them (scalars as
// strings, "\/", four spaces, "" for an empty list), which the service reads.

// One entry of a results reply.
struct SyncResult {
    enum Kind : std::uint8_t { kRecord = 0, kType = 1, kCategory = 2, kIcon = 3 };
    std::uint8_t kind = kRecord;
    std::string id; // as the service sent it: hex identifier or decimal number
    std::int32_t status = 0;
    bool operator==(const SyncResult&) const = default;
};

using SyncRow = std::vector<std::string>;

// Column counts of the rows.
inline constexpr std::size_t kTypeColumns = 16;
inline constexpr std::size_t kCategoryColumns = 4;
inline constexpr std::size_t kRecordColumns = 20;
inline constexpr std::size_t kCustomFieldColumns = 12;
// Ciphertexts the service may hand us: whole cipher blocks, at most this long.
inline constexpr std::size_t kMaxCipherCell = kMaxPeerCipherBytes;

// The saveSyncDiff.php body: "timeStamp" (the last sync time), then the
// types, categories and records sections. Records marked synced are left
// out; types and categories are written as given.
std::string BuildSyncDiffJson(const CTypesList& types, const CRecordList& records, const CCategoryList& categories,
                              std::int32_t lastSyncTime);
// The same with the last sync time of the preferences.
std::string BuildSyncDiffJson(const CTypesList& types, const CRecordList& records, const CCategoryList& categories);

// Where received records find the types and categories they name before
// those of the same reply: the vault's lists, held by the caller for the
// call. Either may be null. A record naming one found in neither keeps the
// identifier without a link.
struct SyncLinkLists {
    const CTypesList* types = nullptr;
    const CCategoryList* categories = nullptr;
};

// Reads a getSyncDiff.php reply whole. Every member, row and cell is checked
// before anything is handed over; then the items are made in `owner`
// (marked synced) and appended to the lists, and `timeStamp` takes the
// reply's; `withAttachment` (when given) the DUIDs of the records said to
// have an attachment, whose names and keys come with the attachments' zip.
// A record row's time is its modification time plus one: the record takes
// the time without it, as the item that was sent held it.
// False (logged) for a reply that is not whole and sound: then nothing is
// made, the lists, `timeStamp` and `withAttachment` stay as they were.
[[nodiscard]] bool ApplySyncDiff(std::string_view reply, CItemOwner& owner, CTypesList& types,
                                 CCategoryList& categories, CRecordList& records, std::int32_t& timeStamp,
                                 const SyncLinkLists& known, std::vector<std::int32_t>* withAttachment = nullptr);

// A saveSyncDiff.php reply: { "types": [[id, status], ...], "categories": ...,
// "records": ... }, read in that order; a kind may be missing, but any
// member there must be whole. False (results empty) otherwise.
[[nodiscard]] bool ParseSyncResults(std::string_view reply, std::vector<SyncResult>& results);
// A saveCustomIcon.php reply: { "icon": [[id, status], ...] }, kind 3.
[[nodiscard]] bool ParseIconUploadResults(std::string_view reply, std::vector<SyncResult>& results);

// Row and section writers, shared with the side-file definitions.
void WriteTypesHeader(JsonTree& def);
void WriteCategoriesHeader(JsonTree& def);
void WriteRecordsHeader(JsonTree& def);
void WriteCustomFieldsHeader(JsonTree& def);
// A section: "def" (the column names) and "data" (the rows; "" for none).
void WriteSection(JsonTree& section, std::span<const char* const> names, const std::vector<SyncRow>& rows);
// Appends one row of cells to the "data" array.
void AppendRow(JsonTree& data, const SyncRow& cells);
SyncRow WriteTypeRow(const CTypeItem& type);
SyncRow WriteCategoryRow(const CCategoryItem& category);
SyncRow WriteRecordRow(const CRecord& record);
SyncRow WriteCustomFieldsRow(const CRecord& record);
void WriteTypesSection(JsonTree& section, const CTypesList& types);
void WriteCategoriesSection(JsonTree& section, const CCategoryList& categories);
// "def", "data", "fieldArrayDefArray", "fieldArray": the unsynced records.
void WriteRecordsSection(JsonTree& section, const CRecordList& records);

// Cells. Each reader is strict and false for anything else.
std::string NumberCell(std::int64_t value);
std::string IdCell(const UID& uid);
std::string CipherCell(const Bytes& bytes);
// Exactly 16 upper-case hexadecimal digits.
bool IsUidText(std::string_view text);
[[nodiscard]] bool ReadIdCell(std::string_view cell, UID& uid);
[[nodiscard]] bool ReadCipherCell(std::string_view cell, Bytes& bytes);
// A decimal integer (optional "-") within the range.
[[nodiscard]] bool ReadNumberCell(std::string_view cell, std::int64_t low, std::int64_t high, std::int64_t& value);
[[nodiscard]] bool ReadDecimal(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value);
// A DUID: 1 to 2^31-1.
[[nodiscard]] bool ReadDuidCell(std::string_view cell, std::int32_t& duid);

// The rows of a "data" member (or of any array member) whose cells are all
// strings, each of exactly `columns` cells; "" and [] are no rows.
[[nodiscard]] bool ReadRows(const ReplyTree& section, const char* member, std::size_t columns,
                            std::vector<SyncRow>& rows);

// The "fieldArray" rows of a records section: none, or one row of twelve
// cells for each of its `recordCount` record rows.
[[nodiscard]] bool ReadCustomFieldRows(const ReplyTree& records, std::size_t recordCount, std::vector<SyncRow>& rows);
// The record's own labels, mask and icon from a custom-field row.
[[nodiscard]] bool ApplyCustomFieldsRow(const SyncRow& row, CRecord& record);

// The date value: to the offset form for the service, to the long form from
// it (a zero date becomes the empty text).
std::string DateToWire(std::string_view localText);
std::string DateFromWire(std::string_view wireText);
