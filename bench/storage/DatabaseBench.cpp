#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "items/CipherKeyStore.h"
#include "items/TypeItem.h"
#include "platform/prefs/AppPrefMgr.h"
#include "storage/DatabaseObj.h"
#include "storage/SQLiteDBWrapper.h"

// Whole loads and saves of vaults of several sizes, each beside the raw
// engine doing the same amount of work: a scan of the same rows plus
// deciphering the same bytes, and a bulk insert of the same rows.
namespace {

namespace fs = std::filesystem;

fs::path Folder()
{
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("tw-bench-db-" + std::to_string(::getpid()));
        fs::create_directories(path);
        InstallBenchPassword("database benchmark");
        CAppPrefMgr::GetInstance()->GetPrefs()->SetKey74(1);
        return path;
    }();
    return folder;
}

fs::path VaultFile(std::int64_t count)
{
    const fs::path path = Folder() / ("vault-" + std::to_string(count) + ".tdb");
    if (fs::exists(path))
        return path;
    CDatabaseObj db(path);
    Require(db.AddDefaultItems());
    std::mt19937 gen(3);
    for (std::int64_t i = 0; i < count; ++i) {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(std::int32_t(i + 1));
        record->SetTypeItem(db.GetTypesList().GetTypeAt(std::int32_t(gen() % 17)));
        record->SetCategoryItem(db.GetCategoryList().GetCategoryAt(std::int32_t(gen() % 2)));
        Require(record->SetFieldValue(0, L"Record " + std::to_wstring(gen())));
        Require(record->SetFieldValue(1, L"user" + std::to_wstring(i) + L"@example.com"));
        Require(record->SetFieldValue(2, L"p@ss-" + std::to_wstring(gen())));
        Require(record->SetFieldValue(3, L"https://example.com/login"));
        Require(record->SetFieldValue(9, L"May 07, 2013"));
        Require(record->SetNotes("some notes about this record"));
        record->SetAddedTime(1400000000);
        Require(db.AddRecordItem(std::move(record)) != nullptr);
    }
    if (!db.SaveAll())
        std::abort();
    return path;
}

void BM_LoadAndSort(benchmark::State& state)
{
    const auto path = VaultFile(state.range(0));
    for (auto _ : state) {
        CDatabaseObj db(path);
        if (db.LoadAndApplySort() != CDatabaseObj::kLoadOk)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db.GetRecordList().GetCount());
    }
}
BENCHMARK(BM_LoadAndSort)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference: every row and column scanned, every blob deciphered.
void BM_RawScanAndDecipher(benchmark::State& state)
{
    const auto path = VaultFile(state.range(0));
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    std::string text;
    for (auto _ : state) {
        CSQLiteDBWrapper db(path);
        for (const char* sql : {"SELECT * FROM CATEGORIESTABLE;", "SELECT * FROM TYPESTABLE;",
                                "SELECT * FROM RECORDSTABLE;", "SELECT * FROM EXT_RECORDSTABLE;"}) {
            sqlite3_stmt* statement = nullptr;
            db.Prepare(sql, -1, &statement);
            while (db.Step(statement) == CSQLiteDBWrapper::kRow) {
                for (int column = 0; column < 33; ++column) {
                    const auto* data = static_cast<const std::uint8_t*>(db.ColumnBlob(statement, column));
                    const int length = db.ColumnBytes(statement, column);
                    if (data != nullptr && length >= 8)
                        cipher->DecryptInto(data, std::size_t(length), text);
                }
            }
            db.Finalize(statement);
        }
    }
}
BENCHMARK(BM_RawScanAndDecipher)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveAll(benchmark::State& state)
{
    const auto source = VaultFile(state.range(0));
    const auto target = Folder() / ("save-" + std::to_string(state.range(0)) + ".tdb");
    CDatabaseObj db(source);
    if (db.Load() != CDatabaseObj::kLoadOk)
        state.SkipWithError("load failed");
    for (auto _ : state) {
        if (!db.SaveAs(target))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference: the same rows deleted and inserted with one prepared
// statement per table, in one transaction, on a connection with the same settings.
void BM_RawBulkInsert(benchmark::State& state)
{
    const auto source = VaultFile(state.range(0));
    const auto target = Folder() / ("raw-" + std::to_string(state.range(0)) + ".tdb");
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    struct Row {
        std::vector<std::vector<std::uint8_t>> blobs;
    };
    std::vector<Row> rows;
    {
        CSQLiteDBWrapper db(source);
        sqlite3_stmt* statement = nullptr;
        db.Prepare("SELECT * FROM RECORDSTABLE;", -1, &statement);
        while (db.Step(statement) == CSQLiteDBWrapper::kRow) {
            Row row;
            for (int column = 0; column < 33; ++column) {
                const auto* data = static_cast<const std::uint8_t*>(db.ColumnBlob(statement, column));
                const int length = db.ColumnBytes(statement, column);
                row.blobs.emplace_back(data, data + (data ? length : 0));
            }
            rows.push_back(std::move(row));
        }
        db.Finalize(statement);
    }
    for (auto _ : state) {
        CSQLiteDBWrapper db(target);
        db.Exec("BEGIN;");
        db.Exec("DELETE FROM RECORDSTABLE;");
        db.Exec("DELETE FROM EXT_RECORDSTABLE;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* ext = nullptr;
        db.Prepare(
            "INSERT INTO RECORDSTABLE VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", -1,
            &insert);
        db.Prepare("INSERT INTO EXT_RECORDSTABLE VALUES(?,?,?,?,?,?,?,?);", -1, &ext);
        std::int64_t duid = 1;
        for (const auto& row : rows) {
            for (int column = 0; column < 33; ++column)
                db.BindBlob(insert, column + 1, row.blobs[std::size_t(column)].data(),
                            int(row.blobs[std::size_t(column)].size()), CSQLiteDBWrapper::kTransient);
            db.BindInt64(insert, 2, duid);
            db.Step(insert);
            db.Reset(insert);
            db.BindInt64(ext, 1, duid++);
            for (int column = 2; column <= 8; ++column)
                db.BindInt(ext, column, 0);
            db.Step(ext);
            db.Reset(ext);
        }
        db.Finalize(insert);
        db.Finalize(ext);
        db.Exec("COMMIT;");
    }
}
BENCHMARK(BM_RawBulkInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
