#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "FreshProcess.h"
#include "RealisticVault.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "items/Blowfish.h"
#include "items/CipherKeyStore.h"
#include "items/TypeItem.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "storage/DatabaseObj.h"
#include "storage/SQLiteDBWrapper.h"

// Whole loads and saves of vaults of several sizes, each beside the raw
// engine doing the same amount of work: a scan of the same rows plus
// deciphering the same bytes, and a bulk insert of the same rows.
namespace {

namespace fs = std::filesystem;

// The master password and preferences every vault here is made and read with.
void PrepareProcess()
{
    InstallBenchPassword();
    CAppPrefMgr::GetInstance()->GetPrefs()->SetKey74(1);
}

fs::path Folder()
{
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("tw-bench-db-" + std::to_string(::getpid()));
        fs::create_directories(path);
        PrepareProcess();
        return path;
    }();
    return folder;
}

// Every benchmark starts here: the other benchmarks of this program,
// interleaved with these, install password sources of their own.
fs::path VaultFile(std::int64_t count)
{
    PrepareProcess();
    const fs::path path = Folder() / ("vault-" + std::to_string(count) + ".tdb");
    if (fs::exists(path))
        return path;
    CDatabaseObj db(path);
    Require(db.AddDefaultItems());
    realistic::FillVault(db, std::size_t(count), 3);
    if (!db.SaveAll())
        std::abort();
    return path;
}

// Sums over the vault's record rows, for per-record figures.
struct RowFigures {
    double ciphertext = 0; // every enciphered column of a record row
    double own = 0;        // the record's own texts: values, attachment, notes
    double records = 0;
};

RowFigures Figures(const fs::path& path)
{
    RowFigures figures;
    CSQLiteDBWrapper db(path);
    sqlite3_stmt* statement = nullptr;
    db.Prepare("SELECT * FROM RECORDSTABLE;", -1, &statement);
    while (db.Step(statement) == CSQLiteDBWrapper::kRow) {
        figures.records += 1;
        for (int column = 4; column <= 29; ++column) {
            const double length = db.ColumnBytes(statement, column);
            figures.ciphertext += column >= 17 && column < 20 ? 0 : length;
            figures.own += column < 17 ? length : 0;
        }
    }
    db.Finalize(statement);
    return figures;
}

void BM_LoadAndSort(benchmark::State& state)
{
    const auto path = VaultFile(state.range(0));
    for (auto _ : state) {
        auto db = std::make_unique<CDatabaseObj>(path);
        if (db->LoadAndApplySort() != CDatabaseObj::kLoadOk)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(db->GetRecordList().GetCount());
        // Freeing the vault is measured on its own.
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadAndSort)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FreeVault(benchmark::State& state)
{
    const auto path = VaultFile(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_unique<CDatabaseObj>(path);
        if (db->LoadAndApplySort() != CDatabaseObj::kLoadOk)
            state.SkipWithError("load failed");
        state.ResumeTiming();
        db.reset();
    }
}
BENCHMARK(BM_FreeVault)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference: the same record and extension rows stepped with prepared
// statements, each record's own text columns (values, attachment name and
// key, notes) deciphered once into one buffer; integers and UIDs are not
// deciphered and no string is made per text.
std::int64_t ReferenceLoad(const fs::path& path, const CBlowfish& cipher, std::vector<std::uint8_t>& buffer)
{
    CSQLiteDBWrapper db(path);
    std::int64_t sum = 0;
    sqlite3_stmt* statement = nullptr;
    db.Prepare("SELECT * FROM RECORDSTABLE;", -1, &statement);
    while (db.Step(statement) == CSQLiteDBWrapper::kRow) {
        std::size_t used = 0;
        for (int column = 4; column <= 16; ++column) {
            const auto* data = static_cast<const std::uint8_t*>(db.ColumnBlob(statement, column));
            const auto length = std::uint32_t(db.ColumnBytes(statement, column)) & ~7u;
            if (data != nullptr && used + length <= buffer.size()) {
                BlowfishDecryptBuffer(cipher.State(), data, buffer.data() + used, length);
                used += length;
            }
        }
        sum += buffer[0] + db.ColumnInt(statement, 1) + db.ColumnInt(statement, 30);
    }
    db.Finalize(statement);
    db.Prepare("SELECT * FROM EXT_RECORDSTABLE;", -1, &statement);
    while (db.Step(statement) == CSQLiteDBWrapper::kRow)
        sum += db.ColumnInt64(statement, 0) + db.ColumnInt64(statement, 1) + db.ColumnInt64(statement, 2);
    db.Finalize(statement);
    return sum;
}

void BM_LoadReference(benchmark::State& state)
{
    const auto path = VaultFile(state.range(0));
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    if (!cipher) {
        state.SkipWithError("no master password");
        return;
    }
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReferenceLoad(path, *cipher, buffer));
}
BENCHMARK(BM_LoadReference)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first open of a vault in a process of its own, as the program opens it
// at start: pages the process touches for the first time cost far more than
// pages it reuses. Each child derives the key before the clock starts.
double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double OpenInThisProcess(const std::string& path)
{
    PrepareProcess();
    if (!CCipherKeyStore::GetInstance().GetUserCipher())
        return -1;
    const auto start = std::chrono::steady_clock::now();
    CDatabaseObj db(path);
    if (db.LoadAndApplySort() != CDatabaseObj::kLoadOk)
        return -1;
    benchmark::DoNotOptimize(db.GetRecordList().GetCount());
    return MillisecondsSince(start);
}
const fresh::Register openChild("open", OpenInThisProcess);

double ReferenceInThisProcess(const std::string& path)
{
    PrepareProcess();
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    if (!cipher)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> buffer(64 * 1024);
    benchmark::DoNotOptimize(ReferenceLoad(path, *cipher, buffer));
    return MillisecondsSince(start);
}
const fresh::Register referenceChild("open-reference", ReferenceInThisProcess);

// Ours and the reference in turns, each in a new process, the one that goes
// first alternating; the time is ours, the counters the medians and their
// ratio (target at most 1.5).
void BM_OpenInFreshProcess(benchmark::State& state)
{
    const auto path = VaultFile(state.range(0)).string();
    std::vector<double> ours;
    std::vector<double> reference;
    bool oursFirst = true;
    for (auto _ : state) {
        for (const bool oursNow : {oursFirst, !oursFirst}) {
            const double milliseconds = fresh::RunInChild(oursNow ? "open" : "open-reference", path);
            if (milliseconds < 0) {
                state.SkipWithError("the child process failed");
                return;
            }
            (oursNow ? ours : reference).push_back(milliseconds);
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(ours.back() / 1000);
    }
    const double oursMedian = fresh::Median(ours);
    const double referenceMedian = fresh::Median(reference);
    state.counters["ours_ms"] = oursMedian;
    state.counters["reference_ms"] = referenceMedian;
    state.counters["ratio"] = referenceMedian > 0 ? oursMedian / referenceMedian : 0;
}
BENCHMARK(BM_OpenInFreshProcess)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The resident memory of this process, in bytes.
double ResidentBytes()
{
    long pages = 0, resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return -1;
    const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? double(resident) * double(::sysconf(_SC_PAGESIZE)) : -1;
}

// What the first open of a vault adds to a fresh process's resident memory,
// in bytes: the code the engine brings, its page cache and the records. The
// key is derived before.
double ResidentInThisProcess(const std::string& path)
{
    PrepareProcess();
    if (!CCipherKeyStore::GetInstance().GetUserCipher())
        return -1;
    const double before = ResidentBytes();
    CDatabaseObj db(path);
    if (db.LoadAndApplySort() != CDatabaseObj::kLoadOk)
        return -1;
    const double after = ResidentBytes();
    return before < 0 || after < 0 ? -1 : after - before;
}
const fresh::Register residentChild("resident", ResidentInThisProcess);

// The anonymous part of the resident memory (heap, arena, stacks), in bytes,
// from /proc/self/status: what the program itself holds, without the pages
// of code and files it maps.
double AnonymousResidentBytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    double kilobytes = -1;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "RssAnon: %lf kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    return kilobytes < 0 ? -1 : kilobytes * 1024;
}

double AnonymousResidentInThisProcess(const std::string& path)
{
    PrepareProcess();
    if (!CCipherKeyStore::GetInstance().GetUserCipher())
        return -1;
    const double before = AnonymousResidentBytes();
    CDatabaseObj db(path);
    if (db.LoadAndApplySort() != CDatabaseObj::kLoadOk)
        return -1;
    const double after = AnonymousResidentBytes();
    return before < 0 || after < 0 ? -1 : after - before;
}
const fresh::Register anonymousChild("resident-anon", AnonymousResidentInThisProcess);

// What the first open adds to a fresh process's resident memory per record
// (the median of three processes), which also holds what an open costs
// whatever the vault's size, beside the ciphertext the file holds per
// record. Target: at most twice the ciphertext plus 200 bytes ("of_target",
// of the resident growth, at most 1). Beside it the heap in use (mallinfo2)
// and large blocks held, after a load against before, per record.
void BM_MemoryPerRecord(benchmark::State& state)
{
    const auto path = VaultFile(state.range(0));
    const auto figures = Figures(path);
    double bytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = double(mallinfo2().uordblks) + double(LargeBlockBytesInUse());
        auto db = std::make_unique<CDatabaseObj>(path);
        if (db->LoadAndApplySort() != CDatabaseObj::kLoadOk)
            state.SkipWithError("load failed");
        bytes = double(mallinfo2().uordblks) + double(LargeBlockBytesInUse()) - before;
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    const double perRecord = bytes / figures.records;
    const double cipher = figures.ciphertext / figures.records;
    state.counters["heap_per_record"] = perRecord;
    state.counters["cipher_per_record"] = cipher;
    state.counters["own_cipher_per_record"] = figures.own / figures.records;
    std::vector<double> resident;
    for (int i = 0; i < 3; ++i)
        resident.push_back(fresh::RunInChild("resident", path.string()));
    if (*std::min_element(resident.begin(), resident.end()) < 0)
        state.SkipWithError("the child process failed");
    const double residentPerRecord = fresh::Median(resident) / figures.records;
    state.counters["resident_per_record"] = residentPerRecord;
    state.counters["of_target"] = residentPerRecord / (2 * cipher + 200);
    state.counters["heap_of_target"] = perRecord / (2 * cipher + 200);
    std::vector<double> anonymous;
    for (int i = 0; i < 3; ++i)
        anonymous.push_back(fresh::RunInChild("resident-anon", path.string()));
    // What the open adds that is neither code nor mapped files: the
    // program's own part.
    state.counters["anon_per_record"] = fresh::Median(anonymous) / figures.records;
}
BENCHMARK(BM_MemoryPerRecord)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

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
