/*
 * Turns the tables of the vault file into categories, types and records in memory. A read first
 * asks TableExists, so that a table not yet made counts as empty, and then runs Query, which hands
 * each result row to a lambda as a CRow. ReadCategories and ReadTypes have to run before
 * ReadRecords, which links records by looking up their UIDs in the lists it is given. Failed
 * statements go through Fail, which keeps the engine's text for LastError. Items read before a
 * failure stay in the lists, so a caller that gets false must not use them as complete.
 */
#include "storage/DatabaseReader.h"

#include <array>
#include <algorithm>
#include <vector>
#include <utility>

#include "items/CategoryItem.h"
#include "items/ItemArena.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "storage/SQLiteDBWrapper.h"

namespace {

using DB = CSQLiteDBWrapper;

// Column positions count from 1, as the tables are described.
class CRow {
public:
    // Both are borrowed: Query finalizes the statement when it is done, so a row must not be kept
    // beyond the callback.
    CRow(DB& db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}

    // The column's bytes, or nothing for NULL.
    const std::uint8_t* BlobData(int column, std::size_t& length) const
    {
        // The pointer is fetched before the length because SQLite may convert the value on the
        // first call, which can change its size. It stays good only until the next step, so
        // callers must copy the bytes. SQLite counts columns from 0, hence the minus one.
        const auto* data = static_cast<const std::uint8_t*>(m_db.ColumnBlob(m_statement, column - 1));
        const int bytes = m_db.ColumnBytes(m_statement, column - 1);
        length = bytes > 0 ? std::size_t(bytes) : 0;
        return data;
    }

    // NULL and zero-length blobs leave the buffer holding nothing.
    void Blob(int column, Bytes& bytes) const
    {
        std::size_t length = 0;
        const auto* data = BlobData(column, length);
        if (data == nullptr || length == 0)
            bytes.Clear();
        else
            bytes.Assign(data, length);
    }

    // A NULL text leaves the identifier null.
    UID Uid(int column) const
    {
        const auto* text = m_db.ColumnText(m_statement, column - 1);
        if (text == nullptr)
            return UID{};
        // Asked for after the text, so this is the length in bytes of the text form just fetched.
        const int length = m_db.ColumnBytes(m_statement, column - 1);
        return UidFromHex(std::string_view(reinterpret_cast<const char*>(text), std::size_t(length)));
    }

    // SQLite gives 0 for NULL, so a missing number cannot be told from a stored zero.
    std::int32_t Int(int column) const { return m_db.ColumnInt(m_statement, column - 1); }
    // 64-bit columns keep their low 32 bits.
    std::int32_t Low32(int column) const
    {
        // Stored values of 4294967295 and -1 both come out as -1, so it makes no difference
        // whether a number was written as signed or unsigned.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_db.ColumnInt64(m_statement, column - 1)));
    }

private:
    DB& m_db;
    sqlite3_stmt* m_statement;
};

} // namespace

CDatabaseReader::CDatabaseReader(const std::filesystem::path& path)
{
    // With an empty path no connection is made, and each read then fails with the text "no
    // connection".
    if (!path.empty())
        m_db = std::make_unique<CSQLiteDBWrapper>(path);
    // Each table is read once, in order: pages kept beyond a few are never
    // read again, and the engine's default cache of 2 MB would stay in the
    // heap after every open.
    if (HasConnection())
        (void)m_db->Exec("PRAGMA cache_size = -64;");
}

// Defined here because the header only declares CSQLiteDBWrapper, and unique_ptr needs the whole
// type to delete it.
CDatabaseReader::~CDatabaseReader() = default;

bool CDatabaseReader::HasConnection() const
{
    return m_db && m_db->HasConnection();
}

// Always returns false, so a failing method can end with `return Fail()`. The text is copied
// because the engine's own message changes with later calls.
bool CDatabaseReader::Fail()
{
    const char* message = m_db ? m_db->ErrorMessage() : nullptr;
    m_lastError = message ? message : "no connection";
    return false;
}

// Prepares the statement, binds the parameter if there is one, and calls `row` once per result
// row. Rows already handed over are not taken back when a later step fails.
template <typename Row> bool CDatabaseReader::Query(const char* sql, Row row, std::int64_t parameter)
{
    if (!HasConnection())
        return Fail();
    sqlite3_stmt* statement = nullptr;
    if (m_db->Prepare(sql, -1, &statement) != DB::kOk) {
        m_db->Finalize(statement);
        return Fail();
    }
    // A negative value means the statement has no parameter, so a negative number cannot be bound
    // through here.
    if (parameter >= 0)
        m_db->BindInt64(statement, 1, parameter);
    int result;
    const CRow columns(*m_db, statement);
    while ((result = m_db->Step(statement)) == DB::kRow)
        row(columns);
    m_db->Finalize(statement);
    // The loop ends on anything but a row; only kDone means the table was read to its end.
    return result == DB::kDone ? true : Fail();
}

// The return value tells whether the question could be answered, and `exists` holds the answer.
bool CDatabaseReader::TableExists(DatabaseSchema::Table table, bool& exists)
{
    exists = false;
    if (!HasConnection())
        return Fail();
    sqlite3_stmt* statement = nullptr;
    if (m_db->Prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?;", -1, &statement) != DB::kOk) {
        m_db->Finalize(statement);
        return Fail();
    }
    const char* name = DatabaseSchema::kTableNames[table];
    // kTransient has SQLite make its own copy of the name; -1 means it runs to the terminating
    // zero.
    m_db->BindText(statement, 1, name, -1, DB::kTransient);
    const int result = m_db->Step(statement);
    m_db->Finalize(statement);
    // A row and the end of the results are both proper answers; any other code is an error.
    if (result != DB::kRow && result != DB::kDone)
        return Fail();
    exists = result == DB::kRow;
    return true;
}

CDatabaseReader::InfoResult CDatabaseReader::ReadDatabaseInfo(int& version, Bytes& key1, Bytes& key2)
{
    version = 0;
    bool exists = false;
    if (!TableExists(DatabaseSchema::kDatabaseInfo, exists))
        return InfoResult::Failed;
    if (!exists)
        return InfoResult::NoRow;
    bool found = false;
    const bool ok = Query(DatabaseSchema::kSelectAll[DatabaseSchema::kDatabaseInfo], [&](const CRow& row) {
        // Only the first row counts. Query has no way to stop early, so further rows are passed
        // over here.
        if (found)
            return;
        found = true;
        version = row.Int(1);
        if (version < 0)
            version = 9;
        row.Blob(2, key1);
        row.Blob(3, key2);
    });
    if (!ok)
        return InfoResult::Failed;
    return found ? InfoResult::Read : InfoResult::NoRow;
}

bool CDatabaseReader::ReadCategories(CCategoryList& list, CItemOwner& owner)
{
    bool exists = false;
    if (!TableExists(DatabaseSchema::kCategories, exists))
        return false;
    if (!exists)
        return true;
    // Positions follow the column order in kCreate: UID, NAME, FLAGS, DATESTAMP. Changing that
    // order there means changing the numbers here.
    const bool ok = Query(DatabaseSchema::kSelectAll[DatabaseSchema::kCategories], [&](const CRow& row) {
        auto* category = owner.Create<CCategoryItem>();
        category->SetUid(row.Uid(1));
        UserBytes name;
        row.Blob(2, name);
        category->SetNameBytes(name);
        category->SetAllFlags(static_cast<std::uint32_t>(row.Int(3)));
        category->SetModTime(row.Low32(4));
        list.AddItem(category);
    });
    // Sorts even when the query broke off; `ok` still carries the failure to the caller.
    list.SortByName();
    return ok;
}

bool CDatabaseReader::ReadTypes(CTypesList& list, CItemOwner& owner)
{
    bool exists = false;
    if (!TableExists(DatabaseSchema::kTypes, exists))
        return false;
    if (!exists)
        return true;
    const bool ok = Query(DatabaseSchema::kSelectAll[DatabaseSchema::kTypes], [&](const CRow& row) {
        auto* type = owner.Create<CTypeItem>();
        type->SetUid(row.Uid(1));
        // One buffer serves the name and all field names. Blob clears it for NULL, so no text
        // carries over from the column before.
        UserBytes bytes;
        row.Blob(2, bytes);
        type->SetNameBytes(bytes);
        type->SetIconId(row.Int(3));
        type->SetMask(row.Int(4));
        for (int i = 0; i < CTypeItem::kFieldCount; ++i) {
            // The ten field names take columns 5 to 14, and the flags follow at 15, so kFieldCount
            // has to agree with the table.
            row.Blob(5 + i, bytes);
            type->SetFieldNameBytes(i, bytes);
        }
        type->SetAllFlags(static_cast<std::uint32_t>(row.Int(15)));
        type->SetModTime(row.Low32(16));
        list.AddItem(type);
    });
    list.SortByName();
    return ok;
}

// Loads the times of the extension table first, then goes through the records table once and picks
// up each record's times by binary search.
bool CDatabaseReader::ReadRecords(CRecordList& records, CTypesList& types, CCategoryList& categories, CItemOwner& owner)
{
    bool exists = false;
    if (!TableExists(DatabaseSchema::kRecords, exists))
        return false;
    if (!exists)
        return true;

    // All extension rows in one query, ordered by DUID for the lookups; a
    // DUID met twice keeps its first row.
    struct Times {
        std::uint32_t duid;
        std::int32_t added;
        std::int32_t viewed;
    };
    std::vector<Times> times;
    bool extExists = false;
    if (!TableExists(DatabaseSchema::kExtRecords, extExists))
        return false;
    if (extExists && !Query(DatabaseSchema::kSelectAll[DatabaseSchema::kExtRecords], [&](const CRow& row) {
            times.push_back({static_cast<std::uint32_t>(row.Low32(1)), row.Low32(2), row.Low32(3)});
        }))
        return false;
    // Stable, so entries with equal DUIDs keep the order they were read in, and lower_bound below
    // finds the first. Equal ones can occur because only 32 bits are kept: 5 and 4294967301 both
    // give 5.
    std::stable_sort(times.begin(), times.end(), [](const Times& a, const Times& b) { return a.duid < b.duid; });
    // Nearly every record has its extension row: their count is the best
    // guess of the records' without a second scan.
    records.Reserve(times.size());
    owner.Reserve(times.size());
    // The records and their texts in a few large blocks rather than a heap
    // block each; a record and its own texts come out of the arena side by side.
    constexpr std::size_t kGuessPerRecord = sizeof(CRecord) + 320;
    // With 1000 extension rows the first size is 1000 times the guess per record; with none it is
    // 0, so the arena has to grow as records come.
    const auto arena = std::make_shared<CItemArena>(times.size() * kGuessPerRecord);
    const CArenaAllocator<CRecord> allocator(arena);

    // Shared by all rows to save allocations. Each row sets or clears every entry, so no label is
    // left over from the record before.
    std::array<UserBytes, CRecord::kFieldCount> labels;
    const bool read = Query(DatabaseSchema::kSelectAll[DatabaseSchema::kRecords], [&](const CRow& row) {
        auto* record = owner.Adopt(std::allocate_shared<CRecord>(allocator));
        record->SetUid(row.Uid(1));
        record->SetLocalId(row.Low32(2));
        record->SetCategoryItem(categories.FindByUID(row.Uid(3)));
        record->SetTypeItem(types.FindByUID(row.Uid(4)));
        // Values (columns 5 to 14), then attachment name, key and notes.
        for (int text = 0; text < CRecord::kStoredTextCount; ++text) {
            // The texts take columns 5 to 17, just before the custom flag at 18, so
            // kStoredTextCount has to stay 13. `data` points into the current row and must be
            // copied before the next step.
            std::size_t length = 0;
            const auto* data = row.BlobData(5 + text, length);
            record->LoadStoredText(text, data, length, *arena);
        }
        record->SetHasCustomFields(row.Int(18) != 0);
        record->SetIconId(row.Int(19));
        record->SetMask(row.Int(20));
        for (int i = 0; i < CRecord::kFieldCount; ++i)
            row.Blob(21 + i, labels[std::size_t(i)]);
        record->LoadLabels(labels);
        record->SetViewCount(row.Int(31));
        record->SetAllFlags(static_cast<std::uint32_t>(row.Int(32)));
        record->SetModTime(row.Low32(33));
        const auto duid = static_cast<std::uint32_t>(record->GetLocalId());
        const auto ext = std::lower_bound(times.begin(), times.end(), duid,
                                          [](const Times& entry, std::uint32_t key) { return entry.duid < key; });
        // lower_bound stops at the first DUID not below the one sought: looking for 6 among 5 and
        // 8 it stops at 8, so equality has to be checked.
        if (ext != times.end() && ext->duid == duid) {
            record->SetAddedTime(ext->added);
            record->SetViewedTime(ext->viewed);
        }
        // Also reached when the extension row itself holds 0.
        if (record->GetAddedTime() == 0)
            record->DeriveAddedTime();
        records.AddItem(record);
    });
    // The guess is rounded to whole blocks: what the last one has left over
    // goes back.
    arena->Trim();
    return read;
}

// Without the table or the row this still returns true and leaves the record's times unchanged.
// The DUID goes in as unsigned: -1 is sought as 4294967295, since Query takes a negative parameter
// for none.
bool CDatabaseReader::ReadExtRow(CRecord& record)
{
    bool exists = false;
    if (!TableExists(DatabaseSchema::kExtRecords, exists))
        return false;
    if (!exists)
        return true;
    return Query(
        DatabaseSchema::kSelectExtRow,
        [&](const CRow& row) {
            record.SetAddedTime(row.Low32(2));
            record.SetViewedTime(row.Low32(3));
        },
        static_cast<std::int64_t>(static_cast<std::uint32_t>(record.GetLocalId())));
}

// Looks for a single row in each of the three tables. The extension and info tables do not count,
// so a file with only its version and keys holds nothing.
bool CDatabaseReader::HoldsItems(bool& holds)
{
    holds = false;
    for (auto table : {DatabaseSchema::kCategories, DatabaseSchema::kTypes, DatabaseSchema::kRecords}) {
        bool exists = false;
        if (!TableExists(table, exists))
            return false;
        if (!exists)
            continue;
        // A table name cannot be bound as a parameter, so it is joined in from the schema's
        // constants.
        const std::string sql = std::string("SELECT 1 FROM ") + DatabaseSchema::kTableNames[table] + " LIMIT 1;";
        // The loop goes on after a hit, so an unreadable later table is still reported as a
        // failure.
        if (!Query(sql.c_str(), [&](const CRow&) { holds = true; }))
            return false;
    }
    return true;
}
