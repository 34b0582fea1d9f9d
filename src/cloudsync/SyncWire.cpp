/*
 * Turns types, categories and records into the JSON of a sync request, and reads the server's
 * replies back into items. Each item is a row of text cells whose order is set by the column name
 * arrays. Nearly all row cells are Base64: of a decimal number, of an identifier's hexadecimal
 * text or of raw bytes. On the way in, the cell readers return false on a fault, while the helpers
 * built on them throw a Refusal, which ReadGuarded catches and logs. The public entry points read
 * a whole reply into local objects before they change what the caller passed in, save that the
 * result parsers empty their list first.
 */
#include "cloudsync/SyncWire.h"

#include <boost/property_tree/json_parser.hpp>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "items/Base64.h"
#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "platform/DateTimeOffset.h"
#include "platform/FileLog.h"
#include "platform/ProgramSettings.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

namespace {

// A date text of exactly this many characters is parsed as a date and time with offset, as in
// 2024-01-31T00:00:00+00:00; ReadDate takes text of other lengths as a long date.
constexpr std::size_t kDateWireLength = 25;
constexpr std::int64_t kMaxDuid = INT32_MAX;

// The order here is the wire order. WriteTypeRow appends its cells in this order and ReadType
// picks them by index: the ten fields sit at 4 to 13, the time stamp at 14 and the delete flag at
// 15. A list shorter than kTypeColumns would still compile, with null pointers at its end.
constexpr std::array<const char*, kTypeColumns> kTypeNames = {
    "UID",    "NAME",   "ICONID", "MASK",   "FIELD1", "FIELD2",  "FIELD3",       "FIELD4",
    "FIELD5", "FIELD6", "FIELD7", "FIELD8", "FIELD9", "FIELD10", "fldtimeStamp", "flddeleteFlag"};
// Here the name comes before the identifier, the reverse of the type columns; WriteCategoryRow and
// ReadCategory both depend on that.
constexpr std::array<const char*, kCategoryColumns> kCategoryNames = {"NAME", "UID", "fldtimeStamp", "flddeleteFlag"};
// ReadRecord uses these positions as bare indexes: values at 4 to 13 with the date as VALUE10 at
// 13, notes at 14, then the flags and the time stamp at 15 to 19. A column put in the middle
// shifts every index after it.
constexpr std::array<const char*, kRecordColumns> kRecordNames = {
    "UID",    "DUID",          "CATEGORYUID",    "TYPEUID",      "VALUE1",        "VALUE2",   "VALUE3",
    "VALUE4", "VALUE5",        "VALUE6",         "VALUE7",       "VALUE8",        "VALUE9",   "VALUE10",
    "NOTES",  "HASATTACHMENT", "HASCUSTOMFIELD", "fldtimeStamp", "flddeleteFlag", "favourite"};
// These rows carry no identifier. A row belongs to the record at the same position in the records'
// data, so both lists must be written in step.
constexpr std::array<const char*, kCustomFieldColumns> kCustomFieldNames = {"ICONID", "MASK",   "FIELD1", "FIELD2",
                                                                            "FIELD3", "FIELD4", "FIELD5", "FIELD6",
                                                                            "FIELD7", "FIELD8", "FIELD9", "FIELD10"};

// Children with an empty key are what the property tree's JSON writer turns into array elements.
void WriteNames(JsonTree& def, std::span<const char* const> names)
{
    for (const char* name : names)
        def.push_back({"", JsonTree(name)});
}

const char* Flag(bool on)
{
    return on ? "1" : "0";
}

// Trims on a view and copies once at the end, so a single plain text copy is left for the caller
// to clear.
std::string TrimmedCopy(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Thrown inside a reading for the first fault; caught where the reading ends.
struct Refusal {
    std::string why;
};

// Must run under ReadGuarded, which catches the Refusal; thrown elsewhere it would pass through to
// the caller of a function that reports failure by returning false.
void Require(bool condition, const char* why)
{
    if (!condition)
        throw Refusal{why};
}

std::int64_t Number(const std::string& cell, std::int64_t low, std::int64_t high, const char* why)
{
    std::int64_t value = 0;
    Require(ReadNumberCell(cell, low, high, value), why);
    return value;
}

// Takes 0 to 2147483647, so a negative stamp refuses the whole reply. Record rows use RecordTime
// instead, since theirs is shifted by one.
std::int32_t Time(const std::string& cell)
{
    return static_cast<std::int32_t>(Number(cell, 0, INT32_MAX, "a time stamp is not a time"));
}

// A record row carries its modification time plus one, written unsigned;
// the item takes its own time back, so that times compare like with like.
std::int32_t RecordTime(const std::string& cell)
{
    // A wire value of 1700000001 gives 1700000000, and 1 gives 0. A wire 0 stays 0 instead of
    // wrapping round. Values above 2147483648 come out as negative item times through the two
    // casts.
    const std::int64_t wire = Number(cell, 0, UINT32_MAX, "a time stamp is not a time");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(wire > 0 ? wire - 1 : 0));
}

std::int32_t Int(const std::string& cell)
{
    return static_cast<std::int32_t>(Number(cell, INT32_MIN, INT32_MAX, "a number cell is out of range"));
}

// Gives back the number itself, because the callers differ: deletion and attachment count when the
// cell is exactly 1, favourite and custom fields when it is not 0. A cell of 2 therefore marks a
// favourite but not a deletion.
std::int64_t FlagCell(const std::string& cell)
{
    return Number(cell, INT32_MIN, INT32_MAX, "a flag cell is not a number");
}

// Sixteen zeros pass as a valid identifier; ReadRecord takes that as no link.
UID Id(const std::string& cell)
{
    UID uid;
    Require(ReadIdCell(cell, uid), "an identifier cell is not 16 upper-case hexadecimal digits");
    return uid;
}

// An empty cell is accepted and gives empty bytes, so an unset name or field does not refuse the
// reply.
Bytes Cipher(const std::string& cell)
{
    Bytes bytes;
    Require(ReadCipherCell(cell, bytes), "a ciphertext cell is not whole cipher blocks");
    return bytes;
}

// The path is dotted, as in "types.data". The node found is itself the list, hence the empty
// member name passed on to ReadRows.
std::vector<SyncRow> Rows(const ReplyTree& tree, const char* path, std::size_t columns)
{
    const auto section = tree.get_child_optional(path);
    Require(section.has_value(), "a member is missing");
    std::vector<SyncRow> rows;
    Require(ReadRows(*section, "", columns, rows), "a row has the wrong number of cells");
    return rows;
}

// The zero date, or a text read as no month at all: no date.
bool IsNoDate(const CDateTimeOffset& date)
{
    // A month outside 1 to 12 is enough to mean no date. With a month in range, year and day must
    // both be 0 for that.
    const SYSTEMTIME& time = date.GetTime();
    return time.wMonth < 1 || time.wMonth > 12 || (time.wYear == 0 && time.wDay == 0);
}

// Picks the format by length alone, so stray blanks around a 25 character text would send it to
// the wrong parser. DateToWire trims first for that reason; DateFromWire passes its text as it
// came.
CDateTimeOffset ReadDate(const std::string& text)
{
    return CDateTimeOffset(text, text.size() == kDateWireLength ? CDateTimeOffset::kDateTimeOffset
                                                                : CDateTimeOffset::kLongDate);
}

} // namespace

std::string NumberCell(std::int64_t value)
{
    return Base64Encode(std::to_string(value));
}

std::string IdCell(const UID& uid)
{
    return Base64Encode(UidToHexString(uid));
}

std::string CipherCell(const Bytes& bytes)
{
    return Base64Encode(bytes.Data(), static_cast<std::size_t>(bytes.Length()));
}

// Lower-case digits are refused, so an identifier has one spelling on the wire.
bool IsUidText(std::string_view text)
{
    if (text.size() != 16)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Leaves uid as it was on failure: the text is checked in full before HexToUid writes to it.
bool ReadIdCell(std::string_view cell, UID& uid)
{
    std::string text;
    if (!DecodeBase64Strict(cell, text) || !IsUidText(text))
        return false;
    HexToUid(text, uid);
    return true;
}

// The decoded length must be a multiple of 8 and at most kMaxCipherCell: 16 bytes pass, 12 do not.
// Zero bytes also pass and clear the target; on failure the target is not touched.
bool ReadCipherCell(std::string_view cell, Bytes& bytes)
{
    std::string raw;
    if (!DecodeBase64Strict(cell, raw) || raw.size() % 8 != 0 || raw.size() > kMaxCipherCell)
        return false;
    if (raw.empty())
        bytes.Clear();
    else
        bytes.Assign(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    return true;
}

// Accepts an optional minus and 1 to 12 digits, with no plus sign or blanks. Leading zeros are
// allowed, so "007" reads as 7. The bounds are inclusive, and value is written only on success.
bool ReadDecimal(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    // Also refuses a lone "-", which is empty by now. Twelve digits reach at most 999999999999, so
    // the sum below cannot overflow 64 bits and the range check sees the true number.
    if (text.empty() || text.size() > 12)
        return false;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
    }
    const std::int64_t number = negative ? -magnitude : magnitude;
    if (number < low || number > high)
        return false;
    value = number;
    return true;
}

bool ReadNumberCell(std::string_view cell, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    std::string text;
    return DecodeBase64Strict(cell, text) && ReadDecimal(text, low, high, value);
}

// Zero and negative numbers are refused here: a DUID runs from 1 to 2147483647.
bool ReadDuidCell(std::string_view cell, std::int32_t& duid)
{
    std::int64_t value = 0;
    if (!ReadNumberCell(cell, 1, kMaxDuid, value))
        return false;
    duid = static_cast<std::int32_t>(value);
    return true;
}

// Checks the shape alone: each row must be an array of exactly the given number of plain cells,
// whose text is left to the cell readers. For an empty list it returns true without touching rows,
// so callers should pass an empty vector.
bool ReadRows(const ReplyTree& section, const char* member, std::size_t columns, std::vector<SyncRow>& rows)
{
    const auto data = section.get_child_optional(member);
    if (!data)
        return false;
    // "" (the writer's empty list) and [] both read as an empty node.
    if (data->empty())
        return data->data().empty();
    // Filled apart from the caller's vector, so that a fault in a late row does not leave the
    // earlier ones behind.
    std::vector<SyncRow> read;
    read.reserve(data->size());
    for (const auto& [key, row] : *data) {
        // Array elements have empty keys. A named key means the list is an object, which is
        // refused even if its members look like rows.
        if (!key.empty() || row.size() != columns)
            return false;
        SyncRow cells;
        cells.reserve(columns);
        for (const auto& [cellKey, cell] : row) {
            // Here empty() asks for child nodes, not for text: a cell must be a plain value,
            // though its text may be empty.
            if (!cellKey.empty() || !cell.empty())
                return false;
            cells.push_back(cell.data());
        }
        read.push_back(std::move(cells));
    }
    rows = std::move(read);
    return true;
}

std::string DateToWire(std::string_view localText)
{
    std::string text = TrimmedCopy(localText);
    const CDateTimeOffset date = ReadDate(text);
    // The trimmed copy holds the date in plain text, so it is wiped as soon as it has been parsed.
    SecureClear(text);
    // Peers take the zero offset form for no date.
    return IsNoDate(date) ? CDateTimeOffset().FormatIso() : date.FormatIso();
}

// The reverse of DateToWire: the zero date that stands for no date on the wire becomes an empty
// string again, not a date of zeros in the field.
std::string DateFromWire(std::string_view wireText)
{
    const CDateTimeOffset date = ReadDate(std::string(wireText));
    return IsNoDate(date) ? std::string() : date.FormatLong();
}

void WriteTypesHeader(JsonTree& def)
{
    WriteNames(def, kTypeNames);
}

void WriteCategoriesHeader(JsonTree& def)
{
    WriteNames(def, kCategoryNames);
}

void WriteRecordsHeader(JsonTree& def)
{
    WriteNames(def, kRecordNames);
}

void WriteCustomFieldsHeader(JsonTree& def)
{
    WriteNames(def, kCustomFieldNames);
}

// Adds the row as one keyless child of data, its cells being keyless children in turn, which gives
// an array of arrays.
void AppendRow(JsonTree& data, const SyncRow& cells)
{
    JsonTree row;
    for (const std::string& cell : cells)
        row.push_back({"", JsonTree(cell)});
    data.push_back({"", std::move(row)});
}

// The modification time goes out as it is, without the one that WriteRecordRow adds; ReadType
// reads it back unshifted.
SyncRow WriteTypeRow(const CTypeItem& type)
{
    SyncRow row{IdCell(type.GetUid()), CipherCell(type.GetName()), NumberCell(type.GetIconId()),
                NumberCell(type.GetMask())};
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        row.push_back(CipherCell(type.GetFieldName(i)));
    row.push_back(NumberCell(type.GetModTime()));
    row.push_back(Base64Encode(Flag(type.IsDeleted())));
    return row;
}

SyncRow WriteCategoryRow(const CCategoryItem& category)
{
    return {CipherCell(category.GetName()), IdCell(category.GetUid()), NumberCell(category.GetModTime()),
            Base64Encode(Flag(category.IsDeleted()))};
}

// Appends in the order of kRecordNames. The modification time is sent plus one, so 1700000000
// travels as 1700000001, and RecordTime takes the one off again.
SyncRow WriteRecordRow(const CRecord& record)
{
    SyncRow row{IdCell(record.GetUid()), NumberCell(static_cast<std::uint32_t>(record.GetLocalId())),
                IdCell(record.GetCategoryUid()), IdCell(record.GetTypeUid())};
    for (int i = 0; i < CRecord::kDateField; ++i)
        row.push_back(CipherCell(record.GetFieldValue(i)));
    // The date needs a cell of its own because its text is changed to the wire form before it
    // becomes bytes again. This raw copy is plain text and is wiped right after use.
    std::string date = record.GetFieldValue(CRecord::kDateField).GetRaw();
    row.push_back(CipherCell(UserBytes::FromRawText(DateToWire(date))));
    SecureClear(date);
    row.push_back(CipherCell(record.GetNotes()));
    // An attachment still awaited counts as one the record has; otherwise the row would tell the
    // server that there is none.
    row.push_back(Base64Encode(Flag(record.HasAttachment() || record.IsAttachmentAwaited())));
    row.push_back(Base64Encode(Flag(record.HasCustomFields())));
    row.push_back(NumberCell(static_cast<std::uint32_t>(record.GetModTime()) + std::int64_t{1}));
    row.push_back(Base64Encode(Flag(record.IsDeleted())));
    row.push_back(Base64Encode(Flag(record.IsFavorite())));
    return row;
}

SyncRow WriteCustomFieldsRow(const CRecord& record)
{
    // A record without custom fields still takes up a row, of twelve empty cells, to keep the
    // positions in step. ApplyCustomFieldsRow would refuse such a row, but ReadRecord does not
    // call it when the record's HASCUSTOMFIELD cell is 0.
    if (!record.HasCustomFields())
        return SyncRow(kCustomFieldColumns);
    SyncRow row{NumberCell(record.GetIconId(true)), NumberCell(record.GetMask(true))};
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        row.push_back(CipherCell(record.GetFieldLabelBytes(i, true)));
    return row;
}

// Fills a section that has only "def" and "data"; the records section carries two more members and
// is put together in WriteRecordsSection.
void WriteSection(JsonTree& section, std::span<const char* const> names, const std::vector<SyncRow>& rows)
{
    JsonTree def;
    WriteNames(def, names);
    JsonTree data;
    for (const SyncRow& row : rows)
        AppendRow(data, row);
    section.add_child("def", def);
    section.add_child("data", data);
}

// Writes the whole list, synced or not and deletions included, unlike the records, of which only
// the unsynced go out.
void WriteTypesSection(JsonTree& section, const CTypesList& types)
{
    std::vector<SyncRow> rows;
    for (CBaseItem* item : types.Items())
        rows.push_back(WriteTypeRow(*static_cast<const CTypeItem*>(item)));
    WriteSection(section, kTypeNames, rows);
}

void WriteCategoriesSection(JsonTree& section, const CCategoryList& categories)
{
    std::vector<SyncRow> rows;
    for (CBaseItem* item : categories.Items())
        rows.push_back(WriteCategoryRow(*static_cast<const CCategoryItem*>(item)));
    WriteSection(section, kCategoryNames, rows);
}

void WriteRecordsSection(JsonTree& section, const CRecordList& records)
{
    JsonTree def;
    WriteRecordsHeader(def);
    JsonTree fieldDef;
    WriteCustomFieldsHeader(fieldDef);
    JsonTree data;
    JsonTree fields;
    for (CBaseItem* item : records.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        // The skip stands before both appends, so row n of "data" and row n of "fieldArray"
        // describe the same record.
        if (record->IsSynced())
            continue;
        AppendRow(data, WriteRecordRow(*record));
        AppendRow(fields, WriteCustomFieldsRow(*record));
    }
    section.add_child("def", def);
    section.add_child("data", data);
    section.add_child("fieldArrayDefArray", fieldDef);
    section.add_child("fieldArray", fields);
}

namespace {

namespace pt = boost::property_tree;

// The tree writer's pretty form written straight from the rows: a tree of
// ten thousand records costs far more to build than to write. Values are
// escaped exactly as the tree writer escapes them.
class CPrettyJsonWriter {
public:
    // Gives the buffer itself: BuildSyncDiffJson appends the outer braces and commas to it and at
    // the end moves the text out.
    std::string& Text() { return m_text; }

    void Quoted(std::string_view value)
    {
        m_text += '"';
        // Control characters, the double quote, the slash and the backslash go through
        // create_escapes; the rest, bytes from 0x80 up included, is copied as it is. The slash
        // matters here because Base64 uses it: a cell ab/c is written as ab\/c.
        for (const char c : value) {
            const auto u = static_cast<unsigned char>(c);
            if (u == 0x20 || u == 0x21 || (u >= 0x23 && u <= 0x2E) || (u >= 0x30 && u <= 0x5B) || u >= 0x5D)
                m_text += c;
            else
                m_text += pt::json_parser::create_escapes(std::string(1, c));
        }
        m_text += '"';
    }
    // Leaves the line open after the colon; the caller writes the value and whatever comma or line
    // end follows it.
    void Key(int indent, std::string_view key)
    {
        m_text.append(std::size_t(indent), ' ');
        Quoted(key);
        m_text += ": ";
    }
    // An array of the items, or "" for none (the tree writes an empty child so).
    template <typename Items, typename Write> void Array(int indent, const Items& items, Write write)
    {
        // The indent is that of the line the array begins on: items go four deeper and the closing
        // bracket returns to it. With indent 8, rows start at column 12 and their cells at 16.
        if (items.empty()) {
            m_text += "\"\"";
            return;
        }
        m_text += "[\n";
        for (std::size_t i = 0; i < items.size(); ++i) {
            m_text.append(std::size_t(indent) + 4, ' ');
            write(items[i]);
            // JSON allows no comma after the last item, so that one gets a bare line end.
            m_text += i + 1 < items.size() ? ",\n" : "\n";
        }
        m_text.append(std::size_t(indent), ' ');
        m_text += ']';
    }
    void Texts(int indent, std::span<const std::string> values)
    {
        Array(indent, values, [this](const std::string& value) { Quoted(value); });
    }
    void Names(int indent, std::span<const char* const> names)
    {
        std::vector<std::string> texts(names.begin(), names.end());
        Texts(indent, texts);
    }
    void Rows(int indent, const std::vector<SyncRow>& rows)
    {
        // The row's opening bracket has already been indented by Array, so Texts is told that
        // deeper indent just to place its cells and closing bracket.
        Array(indent, rows, [this, indent](const SyncRow& row) { Texts(indent + 4, row); });
    }
    // One section: its members in order, each an array of names or rows.
    void Section(std::string_view key, std::initializer_list<std::pair<const char*, std::function<void()>>> members,
                 bool last)
    {
        // Sections sit at 4 and their members at 8, so the member callbacks must pass 8 to Names
        // and Rows for the layout to line up.
        Key(4, key);
        m_text += "{\n";
        std::size_t i = 0;
        for (const auto& [name, write] : members) {
            Key(8, name);
            write();
            m_text += ++i < members.size() ? ",\n" : "\n";
        }
        m_text += last ? "    }\n" : "    },\n";
    }

private:
    std::string m_text;
};

} // namespace

// Writes the same sections and members as the Write...Section functions, but straight to text. A
// change to a member, its order or the choice of records has to be made in both places.
std::string BuildSyncDiffJson(const CTypesList& types, const CRecordList& records, const CCategoryList& categories,
                              std::int32_t lastSyncTime)
{
    std::vector<SyncRow> typeRows;
    for (CBaseItem* item : types.Items())
        typeRows.push_back(WriteTypeRow(*static_cast<const CTypeItem*>(item)));
    std::vector<SyncRow> categoryRows;
    for (CBaseItem* item : categories.Items())
        categoryRows.push_back(WriteCategoryRow(*static_cast<const CCategoryItem*>(item)));
    std::vector<SyncRow> recordRows;
    std::vector<SyncRow> fieldRows;
    for (CBaseItem* item : records.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        // Both lists are filled after this test, which keeps fieldRows at the same length and
        // order as recordRows; ReadCustomFieldRows holds replies to the same rule.
        if (record->IsSynced())
            continue;
        recordRows.push_back(WriteRecordRow(*record));
        fieldRows.push_back(WriteCustomFieldsRow(*record));
    }

    CPrettyJsonWriter out;
    out.Text() = "{\n";
    out.Key(4, "timeStamp");
    // The time stamp is a quoted decimal without Base64, unlike the cells; ReadWholeDiff likewise
    // reads it with ReadDecimal.
    out.Quoted(std::to_string(lastSyncTime));
    out.Text() += ",\n";
    out.Section("types", {{"def", [&] { out.Names(8, kTypeNames); }}, {"data", [&] { out.Rows(8, typeRows); }}}, false);
    out.Section("categories",
                {{"def", [&] { out.Names(8, kCategoryNames); }}, {"data", [&] { out.Rows(8, categoryRows); }}}, false);
    out.Section("records",
                {{"def", [&] { out.Names(8, kRecordNames); }},
                 {"data", [&] { out.Rows(8, recordRows); }},
                 {"fieldArrayDefArray", [&] { out.Names(8, kCustomFieldNames); }},
                 {"fieldArray", [&] { out.Rows(8, fieldRows); }}},
                true);
    out.Text() += "}\n";
    // Text() returns a reference to a member, so without the move the whole request would be
    // copied.
    return std::move(out.Text());
}

// Takes GetPasswordTime(true) from the preferences as the last sync time.
std::string BuildSyncDiffJson(const CTypesList& types, const CRecordList& records, const CCategoryList& categories)
{
    return BuildSyncDiffJson(types, records, categories, CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true));
}

// An empty list is accepted whatever the number of records; otherwise there must be one row for
// each. Three records with two rows are refused, since rows are matched by position. A missing
// "fieldArray" fails too.
bool ReadCustomFieldRows(const ReplyTree& records, std::size_t recordCount, std::vector<SyncRow>& rows)
{
    std::vector<SyncRow> read;
    if (!ReadRows(records, "fieldArray", kCustomFieldColumns, read) || (!read.empty() && read.size() != recordCount))
        return false;
    rows = std::move(read);
    return true;
}

// Reads all twelve cells before the first setter, so a false return leaves the record as it was.
bool ApplyCustomFieldsRow(const SyncRow& row, CRecord& record)
{
    if (row.size() != kCustomFieldColumns)
        return false;
    std::int64_t icon = 0;
    std::int64_t mask = 0;
    if (!ReadNumberCell(row[0], INT32_MIN, INT32_MAX, icon) || !ReadNumberCell(row[1], INT32_MIN, INT32_MAX, mask))
        return false;
    std::array<Bytes, CRecord::kFieldCount> labels;
    // The labels start at cell 2, after the icon and the mask.
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        if (!ReadCipherCell(row[std::size_t(i) + 2], labels[std::size_t(i)]))
            return false;
    record.SetIconId(static_cast<std::int32_t>(icon));
    record.SetMask(static_cast<std::int32_t>(mask));
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        record.SetCustomLabelBytes(i, labels[std::size_t(i)]);
    record.SetHasCustomFields(true);
    return true;
}

namespace {

// A reply read whole: the items, not yet handed to anyone.
struct ReadDiff {
    std::int32_t timeStamp = 0;
    std::vector<std::shared_ptr<CTypeItem>> types;
    std::vector<std::shared_ptr<CCategoryItem>> categories;
    std::vector<std::unique_ptr<CRecord>> records;
    std::vector<std::int32_t> attachments;
};

// Relies on Rows having checked the column count, as the cells are indexed without a test of their
// own. A bad cell throws and the half-filled item is dropped.
std::shared_ptr<CTypeItem> ReadType(const SyncRow& row)
{
    auto type = std::make_shared<CTypeItem>();
    type->SetUid(Id(row[0]));
    type->SetNameBytes(Cipher(row[1]));
    type->SetIconId(Int(row[2]));
    type->SetMask(Int(row[3]));
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        type->SetFieldNameBytes(i, Cipher(row[std::size_t(i) + 4]));
    type->SetModTime(Time(row[14]));
    type->SetDeleted(FlagCell(row[15]) == 1);
    type->SetSynced(true);
    return type;
}

std::shared_ptr<CCategoryItem> ReadCategory(const SyncRow& row)
{
    auto category = std::make_shared<CCategoryItem>();
    category->SetNameBytes(Cipher(row[0]));
    category->SetUid(Id(row[1]));
    category->SetModTime(Time(row[2]));
    category->SetDeleted(FlagCell(row[3]) == 1);
    category->SetSynced(true);
    return category;
}

// Returns a plain pointer to an item the list goes on owning, or null if none has the identifier;
// of duplicates the first is taken.
template <typename Item> Item* FindIn(const std::vector<std::shared_ptr<Item>>& items, const UID& uid)
{
    for (const auto& item : items)
        if (item->GetUid() == uid)
            return item.get();
    return nullptr;
}

// Builds one record from its row and, if given, the custom-field row at the same position. A type
// or category is looked for in the caller's known lists first and then among those of the same
// reply, so a known item wins over a received one with the same identifier.
std::unique_ptr<CRecord> ReadRecord(const SyncRow& row, const SyncRow* fields, const ReadDiff& diff,
                                    const SyncLinkLists& known, std::vector<std::int32_t>* attachments)
{
    auto record = std::make_unique<CRecord>();
    std::int32_t duid = 0;
    Require(ReadDuidCell(row[1], duid), "a DUID is not a number from 1 to 2147483647");
    const UID categoryUid = Id(row[2]);
    const UID typeUid = Id(row[3]);
    record->SetUid(Id(row[0]));
    record->SetLocalId(duid);

    CCategoryItem* category = nullptr;
    if (!UidIsZero(categoryUid)) {
        category = known.categories ? known.categories->FindByUID(categoryUid) : nullptr;
        if (category == nullptr)
            category = FindIn(diff.categories, categoryUid);
    }
    // One found in neither keeps its identifier, unlinked: the merge, which
    // sees the vault as it is, decides.
    record->SetCategoryItem(category);
    record->SetCategoryUid(categoryUid);
    CTypeItem* type = nullptr;
    if (!UidIsZero(typeUid)) {
        type = known.types ? known.types->FindByUID(typeUid) : nullptr;
        if (type == nullptr)
            type = FindIn(diff.types, typeUid);
    }
    // Called even when type is null, for a record with no type or one found nowhere. The
    // identifier is set after it, so the received value is what stands in both cases.
    Require(record->ChangeType(type), "the vault's key is not at hand");
    record->SetTypeUid(typeUid);

    for (int i = 0; i < CRecord::kDateField; ++i)
        record->SetFieldValueBytes(i, Cipher(row[std::size_t(i) + 4]));
    UserBytes wireDate;
    wireDate.Assign(Cipher(row[13]));
    // The field keeps its date in the long form, so the wire form is converted here, and this
    // plain text copy is wiped afterwards.
    std::string date = wireDate.GetRaw();
    record->SetFieldValueBytes(CRecord::kDateField, UserBytes::FromRawText(DateFromWire(date)));
    SecureClear(date);
    const Bytes notes = Cipher(row[14]);
    // With an empty notes cell the setter is not called and the new record's notes stay as
    // constructed.
    if (notes.Length() > 0)
        record->SetNotesBytes(notes);
    // Attachment names and keys come with the attachments' zip.
    if (FlagCell(row[15]) == 1 && attachments != nullptr)
        attachments->push_back(duid);
    // If the flag is set and a row is at hand, the row must be sound or the reply is refused. If
    // the flag is clear, a row at this position is ignored. If the flag is set but "fieldArray"
    // was empty, the record's custom-field state is not touched.
    const bool custom = FlagCell(row[16]) != 0;
    if (custom && fields != nullptr)
        Require(ApplyCustomFieldsRow(*fields, *record), "a custom-field row is not sound");
    else if (!custom)
        record->SetHasCustomFields(false);
    record->SetModTime(RecordTime(row[17]));
    record->SetDeleted(FlagCell(row[18]) == 1);
    record->SetFavorite(FlagCell(row[19]) != 0);
    // A received record is marked synced, which keeps it out of the next request for as long as
    // the mark stands.
    record->SetSynced(true);
    return record;
}

// Types and categories are read before the records because ReadRecord searches them in diff for
// links. A fault anywhere throws, and all that was read so far goes with it.
ReadDiff ReadWholeDiff(const ReplyTree& tree, const SyncLinkLists& known)
{
    ReadDiff diff;
    {
        std::int64_t stamp = 0;
        const auto member = tree.get_child_optional("timeStamp");
        Require(member && member->empty() && ReadDecimal(member->data(), 0, INT32_MAX, stamp),
                "\"timeStamp\" is not a time");
        diff.timeStamp = static_cast<std::int32_t>(stamp);
    }
    for (const SyncRow& row : Rows(tree, "types.data", kTypeColumns))
        diff.types.push_back(ReadType(row));
    for (const SyncRow& row : Rows(tree, "categories.data", kCategoryColumns))
        diff.categories.push_back(ReadCategory(row));
    const std::vector<SyncRow> rows = Rows(tree, "records.data", kRecordColumns);
    std::vector<SyncRow> fields;
    // Rows has already required "records.data", so the "records" member is known to exist here.
    Require(ReadCustomFieldRows(tree.get_child("records"), rows.size(), fields),
            "\"fieldArray\" does not match the records");
    diff.records.reserve(rows.size());
    for (std::size_t p = 0; p < rows.size(); ++p)
        diff.records.push_back(
            ReadRecord(rows[p], fields.empty() ? nullptr : &fields[p], diff, known, &diff.attachments));
    return diff;
}

// The size cap of the transport, again: a reply handed in from elsewhere
// (a file, a test) meets the same bound.
bool WithinCap(std::string_view reply, std::uint64_t cap)
{
    // A reply of exactly the cap's size is still accepted.
    if (reply.size() <= cap)
        return true;
    LogPrintf("Cloud sync reply refused: larger than the cap");
    return false;
}

// Runs read over the parsed reply and turns its faults into a log line and false. Since read may
// stop halfway, it should fill objects of its own, which the caller takes over after true.
// Exceptions other than the three caught here pass through.
template <typename Read> bool ReadGuarded(std::string_view reply, const char* what, Read&& read)
{
    // Tested before parsing, so no tree is built for an oversized reply.
    if (!WithinCap(reply, GetProgramSettings()->syncReplyCap))
        return false;
    ReplyTree tree;
    if (!ReadReplyTree(reply, tree))
        return false;
    try {
        read(static_cast<const ReplyTree&>(tree));
        return true;
    } catch (const Refusal& refusal) {
        LogPrintf("Cloud %s refused: %s", what, refusal.why.c_str());
    } catch (const ReplyMemberError&) {
        LogPrintf("Cloud %s refused: a member is missing or of the wrong kind", what);
    } catch (const std::bad_alloc&) {
        LogPrintf("Cloud %s refused: out of memory", what);
    }
    return false;
}

// Appends to results as it goes, so a fault in a later entry leaves earlier ones there; the
// callers pass a scratch vector for that reason. A missing member counts as no results, not as a
// fault.
void ReadResults(const ReplyTree& tree, const char* member, std::uint8_t kind, std::vector<SyncResult>& results)
{
    const auto entries = tree.get_child_optional(member);
    if (!entries)
        return;
    Require(entries->empty() ? entries->data().empty() : true, "a results member is not a list");
    for (const auto& [key, entry] : *entries) {
        // Position decides what is what: the first child is the id, the second the status, as in
        // ["12", "0"]. The keys of the two are not looked at.
        Require(key.empty() && entry.size() == 2, "a result is not an id and a status");
        const ReplyTree& id = entry.front().second;
        const ReplyTree& status = entry.back().second;
        Require(id.empty() && status.empty(), "a result is not an id and a status");
        std::int64_t number = 0;
        Require(ReadDecimal(status.data(), INT32_MIN, INT32_MAX, number), "a result status is not a number");
        const std::string& text = id.data();
        // Ids in results are plain text, not Base64. Types and categories are named by 16
        // hexadecimal digits, records by a number from 1 up, and the remaining kind by any 32-bit
        // number. The id is stored as received, the number read from it serving as a check.
        if (kind == SyncResult::kType || kind == SyncResult::kCategory) {
            Require(IsUidText(text), "a result id is not an identifier");
        } else {
            std::int64_t value = 0;
            Require(ReadDecimal(text, kind == SyncResult::kRecord ? 1 : INT32_MIN, INT32_MAX, value),
                    "a result id is not a number");
        }
        results.push_back({kind, text, static_cast<std::int32_t>(number)});
    }
}

} // namespace

// Reads the whole reply before it touches the caller's lists, so a refused one leaves them,
// timeStamp and withAttachment as they were. On success the items are added to what the lists
// already hold, while withAttachment is replaced.
bool ApplySyncDiff(std::string_view reply, CItemOwner& owner, CTypesList& types, CCategoryList& categories,
                   CRecordList& records, std::int32_t& timeStamp, const SyncLinkLists& known,
                   std::vector<std::int32_t>* withAttachment)
{
    ReadDiff diff;
    if (!ReadGuarded(reply, "sync reply", [&](const ReplyTree& tree) { diff = ReadWholeDiff(tree, known); }))
        return false;
    // Records may already point at these items. Moving a shared_ptr hands on ownership without
    // moving the item, so those links stay good as long as the item is kept alive.
    for (auto& type : diff.types)
        types.AddItem(owner.Adopt(std::move(type)));
    for (auto& category : diff.categories)
        categories.AddItem(owner.Adopt(std::move(category)));
    records.Reserve(diff.records.size());
    for (auto& record : diff.records)
        records.AddItem(owner.Adopt(std::move(record)));
    timeStamp = diff.timeStamp;
    if (withAttachment != nullptr)
        *withAttachment = std::move(diff.attachments);
    return true;
}

// The list is emptied first, so after a false return it holds nothing, neither old results nor
// part of the new ones. A reply with none of the three members succeeds with no results.
bool ParseSyncResults(std::string_view reply, std::vector<SyncResult>& results)
{
    results.clear();
    std::vector<SyncResult> read;
    if (!ReadGuarded(reply, "sync results", [&](const ReplyTree& tree) {
            ReadResults(tree, "types", SyncResult::kType, read);
            ReadResults(tree, "categories", SyncResult::kCategory, read);
            ReadResults(tree, "records", SyncResult::kRecord, read);
        }))
        return false;
    results = std::move(read);
    return true;
}

bool ParseIconUploadResults(std::string_view reply, std::vector<SyncResult>& results)
{
    results.clear();
    std::vector<SyncResult> read;
    if (!ReadGuarded(reply, "icon results", [&](const ReplyTree& tree) {
            // ReadResults lets a missing member pass, so the presence of "icon" is required here;
            // an empty list is still fine.
            Require(tree.get_child_optional("icon").has_value(), "\"icon\" is missing");
            ReadResults(tree, "icon", SyncResult::kIcon, read);
        }))
        return false;
    results = std::move(read);
    return true;
}
