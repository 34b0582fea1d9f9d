/*
 * Times sorting, searching and filtering on vaults that MakeVault builds once per size and shares
 * among the benchmarks. The sort has a reference, LeanSort, whose final order is checked against
 * the list's own, and the search has one that only deciphers the texts. Since the vault is shared,
 * a sort order set by one benchmark is still there for the next. The references take the user
 * cipher from the key store, so MakeVault, which installs the password, has to be called first.
 */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "platform/DateParser.h"
#include "platform/SecureMemory.h"

// Sorting, searching and filtering a large list of realistic records, each
// figure beside a reference measured in the same run.
namespace {

// Members are destroyed in reverse order, so the records go before the types and categories they
// point to, and the owner goes last.
struct Vault {
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
};

// The map holds pointers, so a returned vault stays where it is when another size is added.
// Nothing frees a vault before the program ends, and changes to it last as long.
Vault& MakeVault(std::size_t count)
{
    static std::map<std::size_t, std::unique_ptr<Vault>> vaults;
    auto& slot = vaults[count];
    if (slot)
        return *slot;
    InstallBenchPassword();
    slot = std::make_unique<Vault>();
    realistic::Fill(slot->categories, slot->types, slot->records, slot->owner, count);
    return *slot;
}

void BM_SortRecords(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    const auto order = std::int32_t(state.range(1));
    for (auto _ : state) {
        // Puts the list into another order off the clock, so the timed call does not start from
        // the order it has to produce. Sorting by added starts from the viewed order, all others
        // from the added order.
        state.PauseTiming();
        vault.records.SetSortOrder(order == kSortByAdded ? kSortByViewed : kSortByAdded, 0); // another order
        state.ResumeTiming();
        vault.records.SetSortOrder(order, 0);
    }
}
BENCHMARK(BM_SortRecords)
    ->ArgsProduct({{100000}, {kSortByName, kSortByCategory, kSortByType, kSortByViewCount, kSortByDate, kSortByAdded}})
    ->Unit(benchmark::kMillisecond);

// The reference: a lean sort that prepares its keys inside the timing from
// the same enciphered records, gathered in DUID order beforehand: each
// record's order value (dates deciphered and parsed, categories and types
// ranked by folded, then exact name), the first 8 folded bytes of its
// description and the whole description in one arena; then std::sort by
// value, prefix, folded and exact description, DUID; the arena is wiped.
struct LeanKey {
    // Compared in ascending order; orders that show the largest or latest first store the negated
    // number.
    std::int64_t value;
    std::uint64_t prefix;
    CRecord* record;
    // An offset and not a pointer, because the arena may move its memory while later descriptions
    // are appended. With 32 bits the arena has to stay below 4 GiB.
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t duid;
    // 1 for a record without a category or type, or without a date that parses. It is compared
    // before the value, so these records come last.
    std::uint32_t missing;
};

// Folds A to Z only and ignores the locale, so the bytes of other UTF-8 characters pass unchanged.
char Folded(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Bytes compare as unsigned, so those above 127 come after ASCII. When one text begins the other,
// the shorter comes first: "Bank" against "bank account" gives -1, and "Bank" against "bank" gives
// 0.
int CompareFoldedText(std::string_view a, std::string_view b)
{
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const auto x = std::uint8_t(Folded(a[i])), y = std::uint8_t(Folded(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The first character lands in the highest byte, so comparing two integers gives the order of the
// folded bytes. Short texts are filled with zeros: "Ab" becomes 0x6162000000000000. Equal prefixes
// decide nothing, and the whole text has to be compared.
std::uint64_t FoldedPrefixOf(std::string_view text)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | std::uint8_t(i < text.size() ? Folded(text[i]) : 0);
    return prefix;
}

void LeanSort(const std::vector<CRecord*>& records, std::int32_t order, const CBlowfish& cipher,
              std::vector<LeanKey>& keys, std::string& arena)
{
    keys.clear();
    arena.clear();
    // Used for the category and type orders only; anything but the category order yields the type.
    auto linkOf = [order](const CRecord* record) -> const CExBaseItem* {
        if (order == kSortByCategory)
            return record->GetCategoryItem();
        return record->GetTypeItem();
    };
    std::unordered_map<const CExBaseItem*, std::int64_t> ranks;
    if (order == kSortByCategory || order == kSortByType) {
        std::vector<std::pair<std::string, const CExBaseItem*>> names;
        for (const auto* record : records) {
            const CExBaseItem* link = linkOf(record);
            // emplace reports true only the first time a link is seen, so each category or type
            // name is deciphered once however many records share it.
            if (link != nullptr && ranks.emplace(link, 0).second) {
                names.emplace_back(std::string(), link);
                cipher.DecryptAppend(link->GetName().Data(), std::size_t(link->GetName().Length()), names.back().first);
            }
        }
        std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
            const int c = CompareFoldedText(a.first, b.first);
            return c != 0 ? c < 0 : a.first < b.first;
        });
        std::int64_t rank = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            rank += i > 0 && names[i].first != names[i - 1].first ? 1 : 0;
            ranks[names[i].second] = rank;
            SecureClear(names[i].first);
        }
    }
    std::string date;
    for (auto* record : records) {
        // The arena size before the append is where this description will start. If the arena
        // holds 40 bytes and 12 are added, the offset is 40 and the length 12.
        LeanKey key{0, 0, record, std::uint32_t(arena.size()), 0, std::uint32_t(record->GetLocalId()), 0};
        const auto& description = record->GetFieldValue(0);
        cipher.DecryptAppend(description.Data(), std::size_t(description.Length()), arena);
        key.length = std::uint32_t(arena.size() - key.offset);
        // The view is taken after the append, since the append may have moved the arena.
        key.prefix = FoldedPrefixOf(std::string_view(arena).substr(key.offset));
        switch (order) {
        case kSortByCategory:
        case kSortByType: {
            const CExBaseItem* link = linkOf(record);
            key.missing = link ? 0 : 1;
            key.value = link ? ranks.at(link) : 0;
            break;
        }
        case kSortByViewCount:
            // Negated to put the most viewed first: 9 views give -9, which sorts before -2.
            key.value = -record->GetViewCount();
            break;
        case kSortByDate: {
            const auto& value = record->GetFieldValue(CRecord::kDateField);
            // The string is reused for all records and DecryptAppend adds to its end, so the
            // previous date has to go first.
            date.clear();
            cipher.DecryptAppend(value.Data(), std::size_t(value.Length()), date);
            const auto parsed = ParseDateText(std::string_view(date));
            key.missing = parsed ? 0 : 1;
            // Negated so that the latest date comes first. The 0 for an unparsed date has no
            // effect on its place among dated records, as missing is compared earlier.
            key.value = parsed ? -ParsedDateCivilSeconds(*parsed) : 0;
            break;
        }
        case kSortByAdded:
            // Read as unsigned, so a time with the top bit set counts as late and not as negative;
            // it is widened to 64 bits before the sign is changed.
            key.value = -std::int64_t(std::uint32_t(record->GetAddedTime()));
            break;
        // Sorting by name leaves the value at 0 for all records, so the description decides.
        default:
            break;
        }
        keys.push_back(key);
    }
    SecureClear(date);
    // The integers settle most of the work without touching the arena; the texts are read only
    // when missing, value and prefix are all equal. Ending on the DUID gives records with equal
    // texts a fixed order, which std::sort alone does not promise and the check in the benchmark
    // relies on.
    std::sort(keys.begin(), keys.end(), [&arena](const LeanKey& a, const LeanKey& b) {
        if (a.missing != b.missing)
            return a.missing < b.missing;
        if (a.value != b.value)
            return a.value < b.value;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const std::string_view x(arena.data() + a.offset, a.length), y(arena.data() + b.offset, b.length);
        if (const int c = CompareFoldedText(x, y))
            return c < 0;
        if (const int c = x.compare(y))
            return c < 0;
        return a.duid < b.duid;
    });
    // From here on the offsets in the keys no longer lead to readable text; the caller uses the
    // record pointers only.
    SecureClear(arena);
}

void BM_SortPreparedKeys_Reference(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    const auto order = std::int32_t(state.range(1));
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    std::vector<CRecord*> records;
    for (auto* item : vault.records.Items())
        records.push_back(static_cast<CRecord*>(item));
    // The shared list may be in any order left by an earlier benchmark. Sorting a separate array
    // by DUID gives LeanSort the same input each time and leaves the list alone.
    std::sort(records.begin(), records.end(),
              [](const CRecord* a, const CRecord* b) { return a->GetLocalId() < b->GetLocalId(); });
    std::vector<LeanKey> keys;
    std::string arena;
    for (auto _ : state) {
        LeanSort(records, order, *cipher, keys, arena);
        benchmark::DoNotOptimize(keys.data());
    }
    // Both sort alike, or the figures compare different work.
    vault.records.SetSortOrder(order, 0);
    // The keys still hold the result of the last pass. The pointers are compared place by place,
    // and the first difference marks the run as failed.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].record != vault.records.GetRecordAt(std::int32_t(i))) {
            state.SkipWithError("the reference orders the records differently");
            break;
        }
    }
}
// The same arguments as for BM_SortRecords, so that each of its rows has a partner; an order added
// to one belongs in the other.
BENCHMARK(BM_SortPreparedKeys_Reference)
    ->ArgsProduct({{100000}, {kSortByName, kSortByCategory, kSortByType, kSortByViewCount, kSortByDate, kSortByAdded}})
    ->Unit(benchmark::kMillisecond);

// Every search deciphers what it reads, so the first search is every search.
void BM_Search(benchmark::State& state)
{
    auto& vault = MakeVault(std::size_t(state.range(0)));
    for (auto _ : state) {
        // Built inside the loop, so preparing the search text is part of each search.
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
            // Rounds down to whole 8-byte blocks, the unit of the cipher: 30 bytes would give 24.
            const auto length = std::uint32_t(bytes.Length()) & ~7u;
            if (used + length > buffer.size())
                used = 0;
            BlowfishDecryptBuffer(cipher->State(), bytes.Data(), buffer.data() + used, length);
            used += length;
        };
        // New for each pass, so every search pays once for each category and type in use. One set
        // of plain addresses serves both kinds.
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
            // Labels are deciphered only for records that have their own; the others are covered
            // by the field names of their type.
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

// Building and releasing the returned list is part of the figure. It has no reference beside it.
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
