/*
 * Compares two ways of putting generated records in order by description. MakeRecords prepares
 * each size once, keeping the plain descriptions beside records that hold them as field values.
 * One benchmark sorts with those plain texts and fills a new list, while the other must first
 * decipher each description from its record.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "items/Blowfish.h"
#include "BenchSupport.h"
#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "storage/Version7Importer.h"

// Placing the converted records in the record list's order: sorted once from
// the descriptions the conversion has in hand, beside deciphering and sorting
// the same records.
namespace {

// The two vectors run in parallel: descriptions[i] is the text of records[i]. The owner keeps the
// records alive for as long as this object exists.
struct Converted {
    CItemOwner owner;
    std::vector<CRecord*> records;
    std::vector<std::string> descriptions;
};

Converted& MakeRecords(std::size_t count)
{
    static std::map<std::size_t, std::unique_ptr<Converted>> made;
    auto& slot = made[count];
    // Both benchmarks use the same sizes, so whichever runs second for a size gets the records
    // already made.
    if (slot)
        return *slot;
    InstallBenchPassword();
    slot = std::make_unique<Converted>();
    std::mt19937 gen(5);
    for (std::size_t i = 0; i < count; ++i) {
        std::string description;
        for (std::size_t n = 6 + gen() % 10; n > 0; --n)
            description.push_back(char((gen() % 4 == 0 ? 'A' : 'a') + gen() % 26));
        auto* record = slot->owner.Create<CRecord>();
        Require(record->SetFieldValueRaw(0, description));
        record->SetLocalId(std::int32_t(i + 1));
        UID uid;
        // Writes i + 1 with its highest byte first into bytes 4 to 7, giving each record its own
        // identifier: 10000 is 0x2710, so byte 6 is 0x27 and byte 7 is 0x10.
        for (std::size_t b = 0; b < 4; ++b)
            uid.bytes[7 - b] = std::uint8_t((i + 1) >> (8 * b));
        record->SetUid(uid);
        slot->records.push_back(record);
        slot->descriptions.push_back(description);
    }
    return *slot;
}

void BM_OrderConvertedRecords(benchmark::State& state)
{
    auto& made = MakeRecords(std::size_t(state.range(0)));
    for (auto _ : state) {
        // Copied each time because the sort reorders its arguments; sorting the originals would
        // hand later iterations ordered input. The copying is part of the measured time.
        auto records = made.records;
        auto descriptions = made.descriptions;
        SortRecordsAsInserted(records, descriptions);
        CRecordList list;
        for (CRecord* record : records)
            list.AddItem(record);
        benchmark::DoNotOptimize(list.GetAt(0));
    }
}
BENCHMARK(BM_OrderConvertedRecords)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The reference: the same records' descriptions deciphered and sorted with
// std::sort, paired with their records.
void BM_DecipherAndSort_Reference(benchmark::State& state)
{
    auto& made = MakeRecords(std::size_t(state.range(0)));
    // Fetched after MakeRecords, which installs the password the records were enciphered under.
    const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
    for (auto _ : state) {
        std::vector<std::pair<std::string, CRecord*>> keys;
        keys.reserve(made.records.size());
        for (CRecord* record : made.records) {
            const auto& description = record->GetFieldValue(0);
            keys.emplace_back(cipher->DecryptToString(description.Data(), std::size_t(description.Length())), record);
        }
        // Pairs compare by description first and by record pointer only when two descriptions are
        // equal.
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_DecipherAndSort_Reference)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
