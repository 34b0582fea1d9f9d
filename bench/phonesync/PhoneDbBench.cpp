/*
 * Two benchmarks write the same in-memory records to a temporary SQLite file, one through the
 * phone database writer and one through a hand-bound insert. Both take their records from a list
 * built once, and create their file before timing starts. Opening the database, writing every row
 * and committing are all inside the timed loop, and each iteration goes back to the same file.
 */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "phonesync/PhoneDb.h"
#include "storage/SQLiteDBWrapper.h"

// Writing 10,000 records into a phone database, beside a raw insert of the
// same rows (the same 23 values each, bound to one prepared statement) in one
// transaction in the same run. The writer should stay within twice that.
namespace {

namespace fs = std::filesystem;
constexpr int kRecords = 10000;

// The raw insert names no columns, so its 23 placeholders must match RECORDSTABLE's C0 to C22 in
// number and order.
const char* const kTables[] = {
    "CREATE TABLE DATABASEINFOTABLE (A TEXT, B INTEGER, C BLOB, D TEXT, E REAL, F TEXT, G TEXT)",
    "CREATE TABLE CATAGORIESTABLE (UID TEXT, NAME BLOB, MODTIME INTEGER)",
    "CREATE TABLE TYPESTABLE (C0, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13, C14)",
    "CREATE TABLE RECORDSTABLE (C0, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13, C14, C15, C16, C17, "
    "C18, C19, C20, C21, C22)",
    "CREATE TABLE CUSTOMTYPESTABLE (C0, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13)",
    "CREATE TABLE DELETEDCATAGORIESTABLE (UID TEXT)",
    "CREATE TABLE DELETEDTYPESTABLE (UID TEXT)",
    "CREATE TABLE DELETEDRECORDSTABLE (UID TEXT, DUID INTEGER)",
};

// The process id keeps concurrent runs apart: process 123 asking for "raw.db" gets
// tw-bench-123-raw.db. A file left under that name is removed first, since CREATE TABLE fails on a
// table that exists.
fs::path EmptyPhoneDb(const std::string& name)
{
    const fs::path path = fs::temp_directory_path() / ("tw-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove(path);
    CSQLiteDBWrapper db(path);
    for (const char* sql : kTables)
        Require(db.Exec(sql) == CSQLiteDBWrapper::kOk);
    return path;
}

struct Lists {
    // Declared first so that it is destroyed last: the lists hold pointers to items created
    // through this owner.
    CItemOwner owner;
    CTypesList types;
    CRecordList records;
};

std::unique_ptr<Lists> MakeLists()
{
    InstallBenchPassword();
    auto lists = std::make_unique<Lists>();
    auto* type = lists->owner.Create<CTypeItem>();
    Require(type->SetName(L"Login") && type->SetDefaultFieldNames() && type->SetFieldName(9, L"Field 10"));
    type->SetIconId(24);
    lists->types.AddItem(type);
    // Local ids run from 1 and times follow them, so record 1 has time 1001 and record 10000 has
    // 11000. All share the one type, and fields 3 to 8 are left unset.
    for (int i = 1; i <= kRecords; ++i) {
        auto* record = lists->owner.Create<CRecord>();
        record->SetLocalId(i);
        record->SetModTime(1000 + i);
        record->SetTypeItem(type);
        Require(record->SetFieldValue(0, L"Record " + std::to_wstring(i)) && record->SetFieldValue(1, L"user") &&
                record->SetFieldValue(2, L"password") && record->SetFieldValue(9, L"March 06, 2011") &&
                record->SetNotes("notes"));
        lists->records.AddItem(record);
    }
    return lists;
}

Lists& SharedLists()
{
    static const auto lists = MakeLists();
    return *lists;
}

void BM_WriteRecords(benchmark::State& state)
{
    auto& lists = SharedLists();
    const auto path = EmptyPhoneDb("writer.db");
    for (auto _ : state) {
        // A fresh registry and writer for each iteration, so nothing they hold in memory carries
        // over to the next.
        CSharedObjectRegistry registry;
        CPhoneDbWriter writer(path, {PhoneDbVariant::iPhone, false}, registry);
        Require(writer.IsReady() && writer.WriteRecords(lists.records, lists.types) && writer.Commit());
    }
    fs::remove(path);
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);

void BM_Reference_RawInsertInOneTransaction(benchmark::State& state)
{
    auto& lists = SharedLists();
    const auto path = EmptyPhoneDb("raw.db");
    using DB = CSQLiteDBWrapper;
    for (auto _ : state) {
        DB db(path);
        // The delete clears the previous iteration's rows, so the table ends each one with 10,000
        // rows instead of growing. It shares the transaction with the inserts.
        Require(db.Exec("BEGIN IMMEDIATE;") == DB::kOk && db.Exec("DELETE FROM RECORDSTABLE;") == DB::kOk);
        sqlite3_stmt* statement = nullptr;
        Require(db.Prepare("INSERT INTO RECORDSTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?);",
                           -1, &statement) == DB::kOk);
        for (auto* item : lists.records.Items()) {
            // The cast holds because MakeLists adds nothing but CRecord objects to this list.
            const auto* record = static_cast<const CRecord*>(item);
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            // A reset keeps the old bindings, so each value that varies is bound again for every
            // row.
            db.Reset(statement);
            db.BindText(statement, 1, "0000000000000001", 16, DB::kTransient);
            db.BindInt64(statement, 2, record->GetLocalId());
            db.BindInt64(statement, 3, 0);
            db.BindText(statement, 4, "0000000000000002", 16, DB::kTransient);
            db.BindText(statement, 5, "0000000000000003", 16, DB::kTransient);
            // Placeholders count from 1 and fields from 0: field 0 goes to placeholder 6 and field
            // 9 to 15, just before the notes at 16. Placeholders 17 to 22 are never bound, which
            // SQLite stores as NULL.
            for (int i = 0; i < CRecord::kFieldCount; ++i) {
                const auto& value = record->GetFieldValue(i);
                db.BindBlob(statement, 6 + i, value.Data(), value.Length(), DB::kTransient);
            }
            db.BindBlob(statement, 16, record->GetNotes().Data(), record->GetNotes().Length(), DB::kTransient);
            db.BindInt64(statement, 23, record->GetModTime());
            Require(db.Step(statement) == DB::kDone);
        }
        // Finalized while the connection is still open; db goes out of scope at the end of the
        // iteration.
        db.Finalize(statement);
        Require(db.Exec("COMMIT;") == DB::kOk);
    }
    fs::remove(path);
}
BENCHMARK(BM_Reference_RawInsertInOneTransaction)->Unit(benchmark::kMillisecond);

} // namespace
