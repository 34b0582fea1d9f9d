#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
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

// The reference: std::sort of each order's exact key (its value, then the
// folded and the exact description, then the DUID), gathered beforehand in
// DUID order; the copy that each pass sorts is made outside the timing.
template <typename Key> void SortPrepared(benchmark::State& state, const std::vector<std::pair<Key, CRecord*>>& prepared)
{
    std::vector<std::pair<Key, CRecord*>> keys;
    for (auto _ : state) {
        state.PauseTiming();
        keys = prepared;
        state.ResumeTiming();
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}

void BM_SortPreparedKeys_Reference(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    const auto order = std::int32_t(state.range(1));
    std::vector<CRecord*> records;
    for (auto* item : vault.records.Items())
        records.push_back(static_cast<CRecord*>(item));
    std::sort(records.begin(), records.end(),
              [](const CRecord* a, const CRecord* b) { return a->GetLocalId() < b->GetLocalId(); });
    auto folded = [](std::string text) {
        for (auto& c : text)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    };
    // Categories and types ranked by folded, then exact name.
    std::map<const void*, std::int64_t> ranks;
    auto rank = [&](const CExBaseItem* link) -> std::int64_t {
        if (ranks.empty()) {
            std::vector<std::pair<std::pair<std::string, std::string>, const void*>> names;
            for (const auto* r : records) {
                for (const CExBaseItem* l : {static_cast<const CExBaseItem*>(r->GetCategoryItem()),
                                             static_cast<const CExBaseItem*>(r->GetTypeItem())})
                    if (l)
                        names.push_back({{folded(l->GetName().GetRaw()), l->GetName().GetRaw()}, l});
            }
            std::sort(names.begin(), names.end());
            for (std::size_t i = 0; i < names.size(); ++i)
                ranks.emplace(names[i].second, std::int64_t(i));
        }
        return link ? ranks.at(link) : 0;
    };
    using Key = std::tuple<int, std::int64_t, std::string, std::string, std::int32_t>;
    std::vector<std::pair<Key, CRecord*>> keys;
    for (auto* record : records) {
        const std::string description = record->GetFieldValue(0).GetRaw();
        int missing = 0;
        std::int64_t value = 0;
        switch (order) {
        case kSortByCategory:
        case kSortByType: {
            const CExBaseItem* link = order == kSortByCategory ? static_cast<const CExBaseItem*>(record->GetCategoryItem())
                                                               : static_cast<const CExBaseItem*>(record->GetTypeItem());
            missing = link ? 0 : 1;
            value = rank(link);
            break;
        }
        case kSortByViewCount:
            value = -record->GetViewCount();
            break;
        case kSortByDate: {
            std::int64_t seconds = 0;
            missing = ParseRecordDate(record->GetFieldValue(CRecord::kDateField).GetText(), seconds) ? 0 : 1;
            value = -seconds;
            break;
        }
        case kSortByAdded:
            value = -std::int64_t(std::uint32_t(record->GetAddedTime()));
            break;
        default:
            break;
        }
        keys.emplace_back(Key{missing, value, folded(description), description, record->GetLocalId()}, record);
    }
    SortPrepared(state, keys);
}
BENCHMARK(BM_SortPreparedKeys_Reference)
    ->ArgsProduct({{100000}, {kSortByName, kSortByCategory, kSortByType, kSortByViewCount, kSortByDate, kSortByAdded}})
    ->Unit(benchmark::kMillisecond);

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
