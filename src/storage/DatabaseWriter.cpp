/*
 * Writes categories, types, records and the information row into an SQLite file over one
 * connection. An insert fetches the cached statement of its table, which creates the table first
 * where needed, binds the columns by number and steps the statement once. Replacing an item
 * deletes its row and inserts it again as one unit: a transaction if none is open, else a
 * savepoint. The substitute texts, cleared flag bits and time step held by the writer shape the
 * rows inserted after they are set, so they must be set before those inserts.
 */
#include "storage/DatabaseWriter.h"

#include <string>

#include "items/Bytes.h"
#include "items/UserBytes.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "storage/SQLiteDBWrapper.h"

namespace {

using DB = CSQLiteDBWrapper;

// Buffers that hold nothing are stored as NULL; the empty text a record holds
// unenciphered is stored as its ciphertext.
void BindBytes(DB& db, sqlite3_stmt* statement, int index, const Bytes& bytes)
{
    // Tested before IsEmpty, so a buffer that reports empty text does not reach the NULL branch
    // further down; it becomes NULL only when SetRaw fails.
    if (bytes.HoldsEmptyText()) {
        UserBytes empty;
        if (empty.SetRaw(""))
            db.BindBlob(statement, index, empty.Data(), empty.Length(), DB::kTransient);
        else
            db.BindNull(statement, index);
    } else if (bytes.IsEmpty()) {
        db.BindNull(statement, index);
    } else {
        db.BindBlob(statement, index, bytes.Data(), bytes.Length(), DB::kTransient);
    }
}

// Binds a substitute text as it is. Unlike BindBytes it has no NULL case: a text of length 0 still
// goes through BindBlob.
void BindText(DB& db, sqlite3_stmt* statement, int index, const IRowTexts::Text& text)
{
    db.BindBlob(statement, index, text.data, int(text.length), DB::kTransient);
}

void BindUid(DB& db, sqlite3_stmt* statement, int index, const UID& uid)
{
    // This string is gone when the function returns, while the statement is stepped later, so the
    // binding has to be transient.
    const std::string text = UidToHexString(uid);
    db.BindText(statement, index, text.c_str(), int(text.size()), DB::kTransient);
}

// 32-bit unsigned fields go into the file as non-negative 64-bit integers.
std::int64_t Unsigned(std::int32_t value)
{
    // The step through the unsigned type prevents sign extension: -1 is stored as 4294967295, not
    // as -1.
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(value));
}

} // namespace

CDatabaseWriter::CDatabaseWriter(const std::filesystem::path& path)
{
    // An empty path leaves m_db null; HasConnection then reports false and the writing methods
    // fail.
    if (!path.empty())
        m_db = std::make_unique<CSQLiteDBWrapper>(path);
}

CDatabaseWriter::~CDatabaseWriter()
{
    // The statements belong to the connection and must be finalized before it closes; m_db is
    // destroyed only after this body has run.
    if (m_db) {
        for (auto* statement : m_inserts) {
            if (statement != nullptr)
                m_db->Finalize(statement);
        }
    }
}

bool CDatabaseWriter::HasConnection() const
{
    return m_db && m_db->HasConnection();
}

int CDatabaseWriter::Execute(const char* sql)
{
    if (!HasConnection())
        return DB::kError;
    return m_db->Exec(sql);
}

bool CDatabaseWriter::Begin()
{
    // Takes the write lock at once, so the busy timeout covers the wait for
    // another writer; a deferred transaction that read first would fail at
    // once when it later needed the lock.
    return Execute("BEGIN IMMEDIATE;") == DB::kOk;
}

bool CDatabaseWriter::End(bool commit)
{
    // True only for a COMMIT that succeeded. A rollback gives false even when it worked, which
    // lets AsUnit take End(ok) as the outcome of the whole unit.
    return Execute(commit ? "COMMIT;" : "ROLLBACK;") == DB::kOk && commit;
}

bool CDatabaseWriter::Savepoint(const char* name)
{
    // The name is pasted into the SQL unquoted, so it has to be a plain identifier such as
    // replace_row.
    return Execute((std::string("SAVEPOINT ") + name + ";").c_str()) == DB::kOk;
}

bool CDatabaseWriter::ReleaseSavepoint(const char* name)
{
    return Execute((std::string("RELEASE ") + name + ";").c_str()) == DB::kOk;
}

bool CDatabaseWriter::RollbackToSavepoint(const char* name)
{
    // Rolling back to a savepoint keeps it open; release it as well.
    const bool rolledBack = Execute((std::string("ROLLBACK TO ") + name + ";").c_str()) == DB::kOk;
    // The release stands first in the condition so that it runs even when the rollback failed; the
    // result still needs both.
    return ReleaseSavepoint(name) && rolledBack;
}

// Runs `work` so that its changes are kept together or undone together, and returns true only when
// they were kept. It uses m_db without testing it, so callers check for a connection first.
template <typename Work> bool CDatabaseWriter::AsUnit(const char* name, Work work)
{
    // Alone, the unit is a transaction of its own; a savepoint would open a
    // deferred one.
    if (!m_db->InTransaction()) {
        if (!Begin())
            return false;
        const bool ok = work();
        if (End(ok))
            return true;
        // A COMMIT that fails, for instance because the file is busy, can leave the transaction
        // open. Left so, later units would become savepoints inside it and nothing would commit
        // them.
        if (m_db->InTransaction())
            (void)Execute("ROLLBACK;");
        return false;
    }
    if (!Savepoint(name))
        return false;
    // The release counts as part of the unit: if it fails, control falls through to the rollback
    // just as it does for failed work.
    if (work() && ReleaseSavepoint(name))
        return true;
    (void)RollbackToSavepoint(name);
    return false;
}

bool CDatabaseWriter::EnsureTable(DatabaseSchema::Table table)
{
    if (m_created[table])
        return true;
    if (Execute(DatabaseSchema::kCreate[table]) != DB::kOk)
        return false;
    // Set only after the statement succeeded, so a failed attempt is repeated at the next call.
    m_created[table] = true;
    return true;
}

// Returns the table's insert statement, reset and without bindings, or null when the connection,
// the table or the statement cannot be had. The statement stays owned by m_inserts; callers bind
// and step it but must not finalize it.
sqlite3_stmt* CDatabaseWriter::InsertStatement(DatabaseSchema::Table table)
{
    if (!HasConnection() || !EnsureTable(table))
        return nullptr;
    // A reference to the cache entry, so preparing and clearing the statement below update the
    // cache directly.
    sqlite3_stmt*& statement = m_inserts[table];
    if (statement != nullptr) {
        // Reuse the prepared statement; without reset, prepare it again.
        if (m_db->Reset(statement) == DB::kOk && m_db->ClearBindings(statement) == DB::kOk)
            return statement;
        m_db->Finalize(statement);
        statement = nullptr;
    }
    if (m_db->Prepare(DatabaseSchema::kInsert[table], -1, &statement) != DB::kOk) {
        m_db->Finalize(statement);
        // The entry must not keep a finalized handle, because the destructor and the next call
        // would use it again.
        statement = nullptr;
    }
    return statement;
}

bool CDatabaseWriter::StepInsert(sqlite3_stmt* statement)
{
    // The outcome is taken before the reset, whose own code is ignored. Resetting also after a
    // failed step leaves the cached statement idle for the next insert.
    const int result = m_db->Step(statement);
    const bool ok = result == DB::kOk || result == DB::kRow || result == DB::kDone;
    m_db->Reset(statement);
    return ok;
}

bool CDatabaseWriter::InsertCategory(CCategoryItem& category)
{
    auto* statement = InsertStatement(DatabaseSchema::kCategories);
    if (statement == nullptr)
        return false;
    // Has to come before GetFlags below, as the row takes its flags from the item. The item keeps
    // the change even if the insert fails.
    category.SetFlag4(false);
    IRowTexts::Text texts[IRowTexts::kRecordSlots];
    BindUid(*m_db, statement, 1, category.GetUid());
    if (m_rowTexts && m_rowTexts->TextsOf(category, texts))
        BindText(*m_db, statement, 2, texts[IRowTexts::kNameSlot]);
    else
        BindBytes(*m_db, statement, 2, category.GetName());
    // m_clearedFlags affects the row only, not the item: flags 0x5 with cleared bits 0x1 are
    // stored as 0x4. The time step below likewise leaves the item's own time alone.
    m_db->BindInt64(statement, 3, Unsigned(std::int32_t(category.GetFlags() & ~m_clearedFlags)));
    m_db->BindInt64(statement, 4, Unsigned(category.GetModTime() + m_modTimeStep));
    return StepInsert(statement);
}

bool CDatabaseWriter::InsertType(CTypeItem& type)
{
    auto* statement = InsertStatement(DatabaseSchema::kTypes);
    if (statement == nullptr)
        return false;
    type.SetFlag4(false);
    IRowTexts::Text texts[IRowTexts::kRecordSlots];
    // Asked once for the whole row, so its texts are either all substitutes or all the type's own,
    // not a mix.
    const bool substitute = m_rowTexts && m_rowTexts->TextsOf(type, texts);
    auto text = [&](int index, int slot, const Bytes& own) {
        substitute ? BindText(*m_db, statement, index, texts[slot]) : BindBytes(*m_db, statement, index, own);
    };
    BindUid(*m_db, statement, 1, type.GetUid());
    text(2, IRowTexts::kNameSlot, type.GetName());
    m_db->BindInt(statement, 3, type.GetIconId());
    m_db->BindInt(statement, 4, type.GetMask());
    // Field name i goes to column 5 + i and comes from slot kFieldNameSlot + i: i = 3 binds column
    // 8 from slot 4.
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        text(5 + i, IRowTexts::kFieldNameSlot + i, type.GetFieldName(i));
    m_db->BindInt64(statement, 15, Unsigned(std::int32_t(type.GetFlags() & ~m_clearedFlags)));
    m_db->BindInt64(statement, 16, Unsigned(type.GetModTime() + m_modTimeStep));
    return StepInsert(statement);
}

// Writes the record row, then its extension row under the same local id. The two inserts are no
// unit of their own: if the second fails, undoing the first is left to the caller's transaction or
// savepoint, as ReplaceRecordRow arranges through AsUnit.
bool CDatabaseWriter::InsertRecord(CRecord& record)
{
    auto* statement = InsertStatement(DatabaseSchema::kRecords);
    if (statement == nullptr)
        return false;
    record.SetFlag4(false);
    IRowTexts::Text texts[IRowTexts::kRecordSlots];
    IRowTexts::Text typeTexts[IRowTexts::kRecordSlots];
    const bool substitute = m_rowTexts && m_rowTexts->TextsOf(record, texts);
    // The type's texts are needed too, because a label may be the type's field name. The two
    // answers are independent: a record can keep its own texts while its type has substitutes.
    const bool substituteType =
        m_rowTexts && record.GetTypeItem() && m_rowTexts->TextsOf(*record.GetTypeItem(), typeTexts);
    auto text = [&](int index, int slot, const Bytes& own) {
        substitute ? BindText(*m_db, statement, index, texts[slot]) : BindBytes(*m_db, statement, index, own);
    };
    BindUid(*m_db, statement, 1, record.GetUid());
    m_db->BindInt64(statement, 2, Unsigned(record.GetLocalId()));
    BindUid(*m_db, statement, 3, record.GetCategoryUid());
    BindUid(*m_db, statement, 4, record.GetTypeUid());
    for (int i = 0; i < CRecord::kFieldCount; ++i)
        text(5 + i, IRowTexts::kValueSlot + i, record.GetFieldValue(i));
    text(15, IRowTexts::kAttachmentNameSlot, record.GetAttachmentName());
    text(16, IRowTexts::kAttachmentKeySlot, record.GetAttachmentKey());
    text(17, IRowTexts::kNotesSlot, record.GetNotes());
    m_db->BindInt(statement, 18, record.HasCustomFields() ? 1 : 0);
    // The effective icon, mask and labels: the record's own with custom
    // fields, else its type's (its own labels and 0 without a type).
    m_db->BindInt(statement, 19, record.GetIconId());
    m_db->BindInt(statement, 20, record.GetMask());
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        const Bytes& label = record.GetFieldLabelBytes(i);
        // Compares addresses, not contents: the same buffer from both calls means the label is the
        // record's own, and its substitute sits in the record's label slots. Otherwise the
        // substitute has to come from the type's field names, even if the two texts are equal.
        if (&label == &record.GetFieldLabelBytes(i, true))
            text(21 + i, IRowTexts::kLabelSlot + i, label);
        else if (substituteType) // the type's field name
            BindText(*m_db, statement, 21 + i, typeTexts[IRowTexts::kFieldNameSlot + i]);
        else
            BindBytes(*m_db, statement, 21 + i, label);
    }
    m_db->BindInt(statement, 31, record.GetViewCount());
    m_db->BindInt64(statement, 32, Unsigned(std::int32_t(record.GetFlags() & ~m_clearedFlags)));
    m_db->BindInt64(statement, 33, Unsigned(record.GetModTime() + m_modTimeStep));
    return StepInsert(statement) && InsertExtRow(record);
}

bool CDatabaseWriter::InsertExtRow(const CRecord& record)
{
    auto* statement = InsertStatement(DatabaseSchema::kExtRecords);
    if (statement == nullptr)
        return false;
    m_db->BindInt64(statement, 1, Unsigned(record.GetLocalId()));
    // The added and viewed times are stored unshifted; m_modTimeStep applies to the modification
    // time only.
    m_db->BindInt64(statement, 2, Unsigned(record.GetAddedTime()));
    m_db->BindInt64(statement, 3, Unsigned(record.GetViewedTime()));
    // Columns 4 to 8 receive fixed zero or empty values. Without these bindings they would be
    // NULL, as InsertStatement hands out the statement with its bindings cleared.
    m_db->BindInt(statement, 4, 0);
    m_db->BindInt(statement, 5, 0);
    m_db->BindText(statement, 6, "", 0, DB::kTransient);
    m_db->BindText(statement, 7, "", 0, DB::kTransient);
    m_db->BindZeroBlob(statement, 8, 0);
    return StepInsert(statement);
}

// Inserts the list's items in order through the given member function, skipping null entries. The
// cast is unchecked, so the list must hold nothing but objects of type Item. The list is const but
// its items are not: each insert clears their flag 4.
template <typename Item, typename List, typename Insert>
bool CDatabaseWriter::InsertAll(const List& list, Insert insert)
{
    for (auto* item : list.Items()) {
        if (item != nullptr && !(this->*insert)(*static_cast<Item*>(item)))
            return false;
    }
    // An empty list tries no insert, so the missing connection has to be reported here.
    return HasConnection();
}

bool CDatabaseWriter::InsertAllCategories(const CCategoryList& list)
{
    return InsertAll<CCategoryItem>(list, &CDatabaseWriter::InsertCategory);
}

bool CDatabaseWriter::InsertAllTypes(const CTypesList& list)
{
    return InsertAll<CTypeItem>(list, &CDatabaseWriter::InsertType);
}

bool CDatabaseWriter::InsertAllRecords(const CRecordList& list)
{
    return InsertAll<CRecord>(list, &CDatabaseWriter::InsertRecord);
}

// Prepares, binds and runs one DELETE that is not cached. Success means the statement ran to its
// end, so a delete that matches no row also returns true.
template <typename Bind> bool CDatabaseWriter::DeleteWhere(const char* sql, Bind bind)
{
    if (!HasConnection())
        return false;
    sqlite3_stmt* statement = nullptr;
    if (m_db->Prepare(sql, -1, &statement) != DB::kOk) {
        m_db->Finalize(statement);
        return false;
    }
    bind(statement);
    const bool ok = m_db->Step(statement) == DB::kDone;
    m_db->Finalize(statement);
    return ok;
}

bool CDatabaseWriter::DeleteByUid(const char* sql, const UID& uid)
{
    // BindUid gives the same hex text as the inserts do; any other form would match no row.
    return DeleteWhere(sql, [&](sqlite3_stmt* statement) { BindUid(*m_db, statement, 1, uid); });
}

bool CDatabaseWriter::DeleteByDuid(const char* sql, std::int32_t duid)
{
    // The same conversion as on insert, so an id with its top bit set still finds its row.
    return DeleteWhere(sql, [&](sqlite3_stmt* statement) { m_db->BindInt64(statement, 1, Unsigned(duid)); });
}

bool CDatabaseWriter::DeleteCategoryRow(const CCategoryItem& category)
{
    // Preparing a DELETE for a table that does not exist would fail; creating it first makes
    // deleting from a new file succeed with nothing to delete.
    return EnsureTable(DatabaseSchema::kCategories) && DeleteByUid(DatabaseSchema::kDeleteCategory, category.GetUid());
}

bool CDatabaseWriter::DeleteTypeRow(const CTypeItem& type)
{
    return EnsureTable(DatabaseSchema::kTypes) && DeleteByUid(DatabaseSchema::kDeleteType, type.GetUid());
}

bool CDatabaseWriter::DeleteRecordRow(const CRecord& record)
{
    if (!HasConnection() || !EnsureTable(DatabaseSchema::kExtRecords) || !EnsureTable(DatabaseSchema::kRecords))
        return false;
    const auto duid = record.GetLocalId();
    // Records are found by local id, not by UID as categories and types are, because that id is
    // what both tables share. If either delete fails, both are undone.
    return AsUnit("delete_record", [&] {
        return DeleteByDuid(DatabaseSchema::kDeleteExtRow, duid) && DeleteByDuid(DatabaseSchema::kDeleteRecord, duid);
    });
}

bool CDatabaseWriter::ReplaceCategoryRow(CCategoryItem& category)
{
    return HasConnection() &&
           AsUnit("replace_row", [&] { return DeleteCategoryRow(category) && InsertCategory(category); });
}

bool CDatabaseWriter::ReplaceTypeRow(CTypeItem& type)
{
    return HasConnection() && AsUnit("replace_row", [&] { return DeleteTypeRow(type) && InsertType(type); });
}

bool CDatabaseWriter::ReplaceRecordRow(CRecord& record)
{
    // Units nest here: with no transaction open, replace_row becomes a transaction and the
    // delete_record unit inside DeleteRecordRow a savepoint within it.
    return HasConnection() && AsUnit("replace_row", [&] { return DeleteRecordRow(record) && InsertRecord(record); });
}

bool CDatabaseWriter::DeleteAllRows()
{
    if (!HasConnection())
        return false;
    bool ok = true;
    for (int table = DatabaseSchema::kCategories; table <= DatabaseSchema::kExtRecords; ++table) {
        // The calls stand before `&& ok`, so the remaining tables are still handled after a
        // failure and the result remembers it. The loop relies on the four data tables having
        // consecutive numbers.
        ok = EnsureTable(DatabaseSchema::Table(table)) && ok;
        ok = Execute(DatabaseSchema::kDeleteAll[table]) == DB::kOk && ok;
    }
    return ok;
}

bool CDatabaseWriter::DropAllTables()
{
    if (!HasConnection())
        return false;
    bool ok = true;
    for (int table = DatabaseSchema::kCategories; table <= DatabaseSchema::kExtRecords; ++table) {
        // A table that is not there yet is not a failure.
        const std::string sql = std::string("DROP TABLE IF EXISTS ") + DatabaseSchema::kTableNames[table] + ";";
        ok = Execute(sql.c_str()) == DB::kOk && ok;
        // Cleared whatever the drop returned, along with the cached statement, so the next insert
        // creates the table and prepares its statement anew.
        m_created[std::size_t(table)] = false;
        if (m_inserts[std::size_t(table)] != nullptr) {
            m_db->Finalize(m_inserts[std::size_t(table)]);
            m_inserts[std::size_t(table)] = nullptr;
        }
    }
    return ok;
}

bool CDatabaseWriter::WriteDatabaseInfo(int version, const Bytes& key1, const Bytes& key2)
{
    if (!HasConnection() || !EnsureTable(DatabaseSchema::kDatabaseInfo))
        return false;
    // Deleting the old row and inserting the new one form one unit, so a failed insert brings the
    // old row back. A key that holds nothing is stored as NULL by BindBytes.
    return AsUnit("database_info", [&] {
        if (Execute(DatabaseSchema::kDeleteDatabaseInfo) != DB::kOk)
            return false;
        auto* statement = InsertStatement(DatabaseSchema::kDatabaseInfo);
        if (statement == nullptr)
            return false;
        m_db->BindInt(statement, 1, version);
        BindBytes(*m_db, statement, 2, key1);
        BindBytes(*m_db, statement, 3, key2);
        return StepInsert(statement);
    });
}
