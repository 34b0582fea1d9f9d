#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"

// Sorting, searching and filtering a large record list. The reference beside
// each figure is std::sort of the same descriptions held as plain texts.
namespace {

struct Vault {
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    std::vector<std::wstring> descriptions;
};

std::wstring RandomWord(std::mt19937& gen, std::size_t length)
{
    std::wstring word;
    for (std::size_t i = 0; i < length; ++i)
        word.push_back(wchar_t((gen() % 4 == 0 ? L'A' : L'a') + gen() % 26));
    return word;
}

Vault& MakeVault(std::size_t count)
{
    static std::map<std::size_t, std::unique_ptr<Vault>> vaults;
    auto& slot = vaults[count];
    if (slot)
        return *slot;
    InstallBenchPassword("record list benchmark");
    slot = std::make_unique<Vault>();
    auto& vault = *slot;
    Require(vault.categories.AddDefaultCategories(vault.owner));
    Require(vault.types.AddDefaultTypes(vault.owner));
    std::mt19937 gen(1);
    const wchar_t* months[] = {L"January", L"May", L"October"};
    for (std::size_t i = 0; i < count; ++i) {
        auto* record = vault.owner.Create<CRecord>();
        const std::wstring description = RandomWord(gen, 6 + gen() % 10) + L" " + RandomWord(gen, 5);
        Require(record->SetFieldValue(0, description));
        Require(record->SetFieldValue(1, RandomWord(gen, 8)));
        Require(record->SetFieldValue(CRecord::kDateField, std::wstring(months[gen() % 3]) + L" " +
                                                               std::to_wstring(1 + gen() % 28) + L", " +
                                                               std::to_wstring(1990 + gen() % 30)));
        record->SetCategoryItem(vault.categories.GetCategoryAt(std::int32_t(gen() % 2)));
        record->SetTypeItem(vault.types.GetTypeAt(std::int32_t(gen() % 17)));
        record->SetViewCount(std::int32_t(gen() % 50));
        record->SetAddedTime(std::int32_t(gen()));
        record->SetFavorite(gen() % 10 == 0);
        record->SetLocalId(std::int32_t(i + 1));
        vault.records.AddItem(record);
        vault.descriptions.push_back(description);
    }
    return vault;
}

void BM_SortRecords(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    const auto order = std::int32_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        vault.records.SetSortOrder(kSortByAdded, 0); // an order unrelated to the measured one
        state.ResumeTiming();
        vault.records.SetSortOrder(order, 0);
    }
}
BENCHMARK(BM_SortRecords)
    ->ArgsProduct({{100000}, {kSortByName, kSortByCategory, kSortByType, kSortByViewCount, kSortByDate}})
    ->Unit(benchmark::kMillisecond);

void BM_SortPlainTexts_Reference(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    for (auto _ : state) {
        auto texts = vault.descriptions;
        std::sort(texts.begin(), texts.end());
        benchmark::DoNotOptimize(texts.data());
    }
}
BENCHMARK(BM_SortPlainTexts_Reference)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SearchFirst(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        CCipherKeyStore::GetInstance().NotifyPasswordChanged(); // every search text is stale
        state.ResumeTiming();
        int hits = 0;
        for (auto* item : vault.records.Items())
            hits += static_cast<CRecord*>(item)->MatchesSearch(L"abc") ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchFirst)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SearchAgain(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    for (auto* item : vault.records.Items())
        static_cast<CRecord*>(item)->MatchesSearch(L"warm");
    for (auto _ : state) {
        int hits = 0;
        for (auto* item : vault.records.Items())
            hits += static_cast<CRecord*>(item)->MatchesSearch(L"abc") ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchAgain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WalkFavourites(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    for (auto _ : state) {
        auto matching = vault.records.GetMatching(kNoFilterUid, kFavoritesFilterUid);
        benchmark::DoNotOptimize(matching.data());
    }
}
BENCHMARK(BM_WalkFavourites)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
