#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"
#include "SearchReference.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "items/Record.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/ParallelSearch.h"
#include "records/RecordListModel.h"
#include "storage/DatabaseObj.h"

// The records view's model over vaults of generated records, beside a lean
// search over the same records in the same run (the search figures'
// reference). Texts of one page of rows should not depend on the
// vault's size.
namespace {

namespace fs = std::filesystem;

struct NullHost final : IRecordListHost {
    void ShowRecordDetails(CRecord*) override {}
    void RefreshRecordList() override {}
    void StartSendChanges() override {}
};

struct Vault {
    std::unique_ptr<CDatabaseObj> db;
    NullHost host;
    std::unique_ptr<CRecordListModel> model;
};

Vault& VaultOf(std::int64_t count)
{
    static std::map<std::int64_t, std::unique_ptr<Vault>> vaults;
    auto& slot = vaults[count];
    if (slot == nullptr) {
        InstallBenchPassword();
        const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        prefs->SetCategoryFilter(kNoFilterUid);
        prefs->SetTypeFilter(kNoFilterUid);
        slot = std::make_unique<Vault>();
        const fs::path path =
            fs::temp_directory_path() / ("tw-bench-list-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        slot->db = std::make_unique<CDatabaseObj>(path);
        Require(slot->db->AddDefaultItems());
        realistic::FillVault(*slot->db, std::size_t(count), 5);
        slot->model = std::make_unique<CRecordListModel>(*slot->db, *prefs, slot->host);
        slot->model->Rebuild(nullptr);
    }
    return *slot;
}

// One keystroke's refresh: `from` is applied first (untimed), then `to`.
void Keystroke(benchmark::State& state, const wchar_t* from, const wchar_t* to)
{
    Vault& vault = VaultOf(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        vault.model->Search(L"");
        if (*from != 0)
            vault.model->Search(from);
        state.ResumeTiming();
        vault.model->Search(to);
        benchmark::DoNotOptimize(vault.model->Shown().size());
    }
    vault.model->Search(L"");
}

void BM_SearchFirstKeystroke(benchmark::State& state)
{
    Keystroke(state, L"", L"a");
}
void BM_SearchNarrowing(benchmark::State& state)
{
    Keystroke(state, L"a", L"ab");
}
void BM_SearchReplacing(benchmark::State& state)
{
    Keystroke(state, L"ab", L"xy");
}

// The reference: a lean search over every record, not our own, for the word
// each keystroke above ends with ("a", "ab", "xy").
void BM_LeanSearch_Reference(benchmark::State& state)
{
    static const char* const words[] = {"a", "ab", "xy"};
    const char* word = words[state.range(1)];
    Vault& vault = VaultOf(state.range(0));
    std::vector<CRecord*> records;
    const CRecordList& list = vault.db->GetRecordList();
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        records.push_back(list.GetRecordAt(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(LeanSearchCount(records, word));
}

// One search of every record on 1 to 4 threads (the second argument), in
// wall time: what splitting the first key's search gains on this machine.
void BM_FindMatchingThreads(benchmark::State& state)
{
    Vault& vault = VaultOf(state.range(0));
    std::vector<CRecord*> records;
    const CRecordList& list = vault.db->GetRecordList();
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        records.push_back(list.GetRecordAt(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(FindMatchingRecords(records, L"ab", int(state.range(1))));
}

void BM_DropListCounts(benchmark::State& state)
{
    Vault& vault = VaultOf(state.range(0));
    for (auto _ : state) {
        int selected = 0;
        benchmark::DoNotOptimize(vault.model->CategoryRows(selected));
        benchmark::DoNotOptimize(vault.model->TypeRows(selected));
    }
}

void BM_FilterChange(benchmark::State& state)
{
    Vault& vault = VaultOf(state.range(0));
    const UID category = vault.db->GetCategoryList().GetAt(0)->GetUid();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        vault.model->ApplyFilter(true, on ? category : kNoFilterUid);
    }
    vault.model->ApplyFilter(true, kNoFilterUid);
}

void BM_Sort(benchmark::State& state)
{
    Vault& vault = VaultOf(state.range(0));
    int field = 0;
    for (auto _ : state) {
        field = (field + 1) % 7;
        vault.model->SortCommand(field);
    }
}

// The texts of one page of rows somewhere in the list: scrolling's cost.
void BM_PageRowTexts(benchmark::State& state)
{
    Vault& vault = VaultOf(state.range(0));
    const int count = static_cast<int>(vault.model->Shown().size());
    int top = 0;
    for (auto _ : state) {
        top = (top + 7919) % (count - 8);
        for (int row = top; row < top + 8; ++row) {
            benchmark::DoNotOptimize(vault.model->RowText(row));
            benchmark::DoNotOptimize(vault.model->RowIcon(row));
        }
    }
}

} // namespace

BENCHMARK(BM_SearchFirstKeystroke)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNarrowing)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchReplacing)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeanSearch_Reference)->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMatchingThreads)
    ->ArgsProduct({{100000}, {1, 2, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DropListCounts)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChange)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageRowTexts)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
