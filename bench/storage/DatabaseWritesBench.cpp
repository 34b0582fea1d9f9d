/*
 * Times two bulk writes on vaults of generated records and sets each against a reference run in
 * the same iteration. For the password change, MakeVault fills and saves a file-backed vault once,
 * and the loop then alternates re-encipherment with a whole save. For the import, each iteration
 * starts from fresh vaults, first feeding generated lines through the importer's entry point and
 * then building records straight from the same lines. Both keep their own steady_clock totals
 * beside the framework's timer and report them as counters. A password source tied to the measured
 * vault has to be in place before records are added.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include "BenchSupport.h"
#include "items/CipherKeyStore.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "storage/DatabaseObj.h"

// The change of master password and the import, each beside a reference
// measured in the same run: a whole save of the same vault, and building the
// same records directly.
namespace {

namespace fs = std::filesystem;

// The key store reads the master password of the vault being measured, for
// as long as that vault lives: the source goes before the vault does.
class CObjectPassword final : public IMasterPasswordSource {
public:
    // Keeps a reference only, so the vault must stay at the same address and outlive this object.
    explicit CObjectPassword(const CDatabaseObj& db) : m_db(db) {}
    // Asks the vault at each call and keeps no copy, so there is nothing here to update when
    // ReencryptAll changes the password.
    SystemBytes GetMasterPasswordBytes() const override { return m_db.GetPasswordBytes(); }

private:
    const CDatabaseObj& m_db;
};

// Member order matters: members are destroyed in reverse, so source is released while db still
// exists.
struct SourcedVault {
    std::unique_ptr<CDatabaseObj> db;
    std::unique_ptr<CScopedPasswordSource> source;
};

SourcedVault Sourced(std::unique_ptr<CDatabaseObj> db)
{
    // The reference to *db is taken before db is moved from. Moving the unique_ptr leaves the
    // vault itself where it is, so the reference stays good in the returned pair.
    auto source = std::make_unique<CScopedPasswordSource>(std::make_shared<CObjectPassword>(*db));
    return {std::move(db), std::move(source)};
}

fs::path WritesFolder()
{
    // Runs once per process. Vault paths here all come through this function, so the folder exists
    // and the preference is set before the first vault is constructed. The process id keeps
    // simultaneous runs apart.
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("tw-bench-writes-" + std::to_string(::getpid()));
        fs::create_directories(path);
        CAppPrefMgr::GetInstance()->GetPrefs()->SetKey74(1);
        return path;
    }();
    return folder;
}

// A loaded vault of `count` records under the password "first".
SourcedVault MakeVault(std::int64_t count)
{
    const fs::path path = WritesFolder() / ("vault-" + std::to_string(count) + ".tdb");
    // A vault left by an earlier call with the same count would otherwise be loaded and added to.
    fs::remove(path);
    auto vault = Sourced(std::make_unique<CDatabaseObj>(path));
    auto& db = vault.db;
    if (!db->StorePasswordCheckValue("first") || db->Load() != CDatabaseObj::kLoadOk)
        std::abort();
    Require(db->AddDefaultItems());
    // The fixed seed gives the same records on every run, so timings stay comparable.
    std::mt19937 gen(3);
    for (std::int64_t i = 0; i < count; ++i) {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(std::int32_t(i + 1));
        // The default items must be in place by now, since types are picked by index 0 to 16 and
        // categories by index 0 or 1.
        record->SetTypeItem(db->GetTypesList().GetTypeAt(std::int32_t(gen() % 17)));
        record->SetCategoryItem(db->GetCategoryList().GetCategoryAt(std::int32_t(gen() % 2)));
        Require(record->SetFieldValue(0, L"Record " + std::to_wstring(gen())));
        Require(record->SetFieldValue(1, L"user" + std::to_wstring(i) + L"@example.com"));
        Require(record->SetFieldValue(2, L"p@ss-" + std::to_wstring(gen())));
        Require(record->SetFieldValue(3, L"https://example.com/login"));
        Require(record->SetFieldValue(9, L"May 07, 2013"));
        Require(record->SetNotes("some notes about this record"));
        record->SetAddedTime(1400000000);
        Require(db->AddRecordItem(std::move(record)) != nullptr);
    }
    if (!db->SaveAll())
        std::abort();
    return vault;
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Each iteration changes the password back and forth; a whole save of the
// same vault is timed beside it, outside the measured time.
void BM_ReencryptAll(benchmark::State& state)
{
    auto vault = MakeVault(state.range(0));
    auto& db = vault.db;
    const char* passwords[] = {"second", "first"};
    int next = 0;
    double reencrypt = 0;
    double save = 0;
    for (auto _ : state) {
        // The re-encipherment is timed by hand as well, because the ratio needs it as a plain
        // number inside this function.
        const auto start = std::chrono::steady_clock::now();
        if (!db->ReencryptAll(passwords[next]))
            state.SkipWithError("re-encipherment failed");
        reencrypt += Seconds(std::chrono::steady_clock::now() - start);
        // Flips between 0 and 1, so each change moves away from the password the previous
        // iteration set: "second", "first", "second", "first".
        next ^= 1;

        state.PauseTiming();
        const auto saveStart = std::chrono::steady_clock::now();
        if (!db->SaveAll())
            state.SkipWithError("save failed");
        save += Seconds(std::chrono::steady_clock::now() - saveStart);
        state.ResumeTiming();
    }
    // The total is in seconds. kAvgIterations divides it by the iteration count, so 2 seconds over
    // 4 iterations shows as 500 ms.
    state.counters["save_ms"] = benchmark::Counter(save * 1000, benchmark::Counter::kAvgIterations);
    // Both totals cover the same iterations, so their quotient needs no averaging; the test avoids
    // dividing by zero when no save was timed.
    state.counters["ratio_to_save"] = save > 0 ? reencrypt / save : 0;
}
// The fixed, even count makes two full round trips, leaving the vault under "first" again.
BENCHMARK(BM_ReencryptAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);

struct ImportLine {
    std::vector<std::string> values;
    std::vector<std::string> labels;
    std::string category;
    std::wstring type;
};

// Types and categories cycle together every four lines, so the line with "Imported Type" is also
// the one with an empty category. Dates alternate between two written forms.
std::vector<ImportLine> ImportLines(int count)
{
    static const char* types[] = {"Web Logins", "Credit Cards", "Bank Accounts", "Imported Type"};
    static const char* categories[] = {"Personal", "Business", "Imported", ""};
    std::vector<ImportLine> lines;
    for (int i = 0; i < count; ++i) {
        ImportLine line;
        // Value 0 is the type and values 1 to 10 belong to fields 0 to 9. The multiplier shares no
        // factor with the registered counts, so names are distinct but out of order: with 10000
        // lines, i = 1 gives "Record 7919" and i = 2 gives "Record 5838".
        line.values = {types[i % 4],
                       "Record " + std::to_string(i * 7919 % count),
                       "user" + std::to_string(i),
                       "p@ss-" + std::to_string(i),
                       "https://example.com",
                       "",
                       "",
                       "",
                       "",
                       "",
                       i % 2 ? "2014-01-05 10:00:00 +0100" : "May 07, 2013"};
        line.category = categories[i % 4];
        line.type = L"x";
        lines.push_back(std::move(line));
    }
    return lines;
}

void BM_AddImportedRecord(benchmark::State& state)
{
    const int count = int(state.range(0));
    const fs::path path = WritesFolder() / "import.tdb";
    double reference = 0;
    double imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto lines = ImportLines(count);
        CDatabaseObj db(path);
        // Declared after db so that it is destroyed first, the same order SourcedVault keeps.
        const CScopedPasswordSource source(std::make_shared<CObjectPassword>(db));
        db.SetMasterPassword("first");
        Require(db.AddDefaultItems());
        state.ResumeTiming();

        // As an importer does: under one hold of the lock, keeping the DUIDs in use.
        const auto start = std::chrono::steady_clock::now();
        {
            auto lock = db.Lock();
            auto duids = db.GetRecordList().GetDUIDs();
            for (auto& line : lines) {
                if (db.AddImportedRecord({line.values, 0, line.labels, line.category, line.type, 255, "notes", false,
                                          nullptr, nullptr, &duids}) == nullptr)
                    state.SkipWithError("import failed");
            }
        }
        imported += Seconds(std::chrono::steady_clock::now() - start);

        // The reference: the same records built and listed directly.
        state.PauseTiming();
        // Built afresh, so the reference does not depend on the state in which the import left the
        // lines.
        lines = ImportLines(count);
        CDatabaseObj direct(path);
        const auto referenceStart = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(i + 1);
            // The + 1 skips the type at value 0, so field 9 receives the date at value 10.
            for (int field = 0; field < 10; ++field)
                Require(record->SetFieldValueRaw(field, lines[std::size_t(i)].values[std::size_t(field + 1)]));
            Require(record->SetNotes("notes"));
            Require(direct.AddRecordItem(std::move(record)) != nullptr);
        }
        // Ordering the list by name is counted as part of the reference's cost.
        direct.GetRecordList().SetSortOrder(kSortByName, 0);
        reference += Seconds(std::chrono::steady_clock::now() - referenceStart);
        state.ResumeTiming();
    }
    state.counters["direct_ms"] = benchmark::Counter(reference * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio_to_direct"] = reference > 0 ? imported / reference : 0;
}
BENCHMARK(BM_AddImportedRecord)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
