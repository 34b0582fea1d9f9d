#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"

// Sorting, searching and filtering a large list of realistic records, each
// figure beside a reference measured in the same run.
namespace {

struct Vault {
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
};

Vault& MakeVault(std::size_t count)
{
    static std::map<std::size_t, std::unique_ptr<Vault>> vaults;
    auto& slot = vaults[count];
    if (slot)
        return *slot;
    InstallBenchPassword("record list benchmark");
    slot = std::make_unique<Vault>();
    realistic::Fill(slot->categories, slot->types, slot->records, slot->owner, count);
    return *slot;
}

void BM_SortRecords(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    const auto order = std::int32_t(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        vault.records.SetSortOrder(order == kSortByAdded ? kSortByViewed : kSortByAdded, 0); // another order
        state.ResumeTiming();
        vault.records.SetSortOrder(order, 0);
    }
}
BENCHMARK(BM_SortRecords)
    ->ArgsProduct({{100000}, {kSortByName, kSortByCategory, kSortByType, kSortByViewCount, kSortByDate, kSortByAdded}})
    ->Unit(benchmark::kMillisecond);

// The reference: std::sort of the same keys, prepared beforehand, paired with
// their records: 0 folded descriptions (the name order), 1 added times
// (orders that rarely tie), 2 small numbers with the folded description
// that breaks their ties (view count, category and type ranks, dates).
template <typename Key> void SortCopy(benchmark::State& state, const std::vector<std::pair<Key, CRecord*>>& prepared)
{
    for (auto _ : state) {
        auto keys = prepared;
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}

void BM_SortPreparedKeys_Reference(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    std::vector<std::pair<std::string, CRecord*>> texts;
    std::vector<std::pair<std::int64_t, CRecord*>> numbers;
    std::vector<std::pair<std::pair<std::int64_t, std::string>, CRecord*>> tied;
    for (auto* item : vault.records.Items()) {
        auto* record = static_cast<CRecord*>(item);
        std::string key = record->GetFieldValue(0).GetRaw();
        for (auto& c : key)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        texts.emplace_back(key, record);
        numbers.emplace_back(record->GetAddedTime(), record);
        tied.emplace_back(std::make_pair(record->GetViewCount(), key), record);
    }
    if (state.range(1) == 0)
        SortCopy(state, texts);
    else if (state.range(1) == 1)
        SortCopy(state, numbers);
    else
        SortCopy(state, tied);
}
BENCHMARK(BM_SortPreparedKeys_Reference)->ArgsProduct({{100000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// Every search deciphers what it reads, so the first search is every search.
void BM_Search(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    for (auto _ : state) {
        CRecordSearch search(L"abc");
        int hits = 0;
        for (auto* item : vault.records.Items())
            hits += search.Matches(*static_cast<CRecord*>(item)) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_Search)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reference: every text the search reads deciphered once into one
// buffer: each record's values, notes, attachment name and custom labels,
// and each category's and type's name and field names once per search.
void BM_SearchDecipherOnce_Reference(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (auto _ : state) {
        std::size_t used = 0;
        auto decipher = [&](const UserBytes& bytes) {
            const auto length = std::uint32_t(bytes.Length()) & ~7u;
            if (used + length > buffer.size())
                used = 0;
            BlowfishDecryptBuffer(cipher->State(), bytes.Data(), buffer.data() + used, length);
            used += length;
        };
        std::unordered_set<const void*> links;
        for (auto* item : vault.records.Items()) {
            const auto& record = *static_cast<CRecord*>(item);
            if (const auto* category = record.GetCategoryItem(); category && links.insert(category).second)
                decipher(category->GetName());
            if (const auto* type = record.GetTypeItem(); type && links.insert(type).second) {
                decipher(type->GetName());
                for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                    decipher(type->GetFieldName(i));
            }
            if (record.HasCustomFields()) {
                for (int i = 0; i < CRecord::kFieldCount; ++i)
                    decipher(record.GetFieldLabelBytes(i));
            }
            for (int i = 0; i < CRecord::kFieldCount; ++i)
                decipher(record.GetFieldValue(i));
            decipher(record.GetNotes());
            decipher(record.GetAttachmentName());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_SearchDecipherOnce_Reference)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
