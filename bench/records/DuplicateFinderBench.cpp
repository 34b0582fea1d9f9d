/*
 * Times CDuplicateFinder and a plain deciphering pass over the same record sets. RecordsOf builds
 * a set on the first request for its size and keeps it until exit, so both benchmarks share it and
 * its building is never timed. Building ends with one run of the finder, whose result later runs
 * must match; this checks that results repeat, not that they are right.
 */
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "RealisticVault.h"

#include <map>
#include <memory>
#include <random>

#include "items/Blowfish.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "records/DuplicateFinder.h"

// The duplicate finder over generated records of which one in ten repeats an
// earlier one, beside one pass that deciphers every compared field of every
// record once (the floor any exact comparison pays), in the same run.
namespace {

// The owner is declared first and so destroyed last, after the list that points to its records.
struct Records {
    CItemOwner owner;
    CCategoryList categories;
    CTypesList types;
    CRecordList list;
    int expected = 0;
};

Records& RecordsOf(std::int64_t count)
{
    static std::map<std::int64_t, std::unique_ptr<Records>> made;
    auto& slot = made[count];
    if (slot == nullptr) {
        InstallBenchPassword();
        slot = std::make_unique<Records>();
        // A count of 1000 gives 900 originals and 100 copies, the copies numbered 901 to 1000
        // below.
        const auto originals = std::size_t(count - count / 10);
        realistic::Fill(slot->categories, slot->types, slot->list, slot->owner, originals, 7);
        // A fixed seed draws the same originals in each run, so times stay comparable; one
        // original may be drawn more than once.
        std::mt19937 gen(11);
        for (std::int64_t i = 0; i < count / 10; ++i) {
            const CRecord* from = slot->list.GetRecordAt(std::int32_t(gen() % originals));
            auto* copy = slot->owner.Create<CRecord>();
            *copy = *from;
            copy->SetLocalId(std::int32_t(originals + std::size_t(i) + 1));
            // A later date does not make it another record.
            Require(copy->SetFieldValue(CRecord::kDateField, L"June 1, 2031"));
            slot->list.AddItem(copy);
        }
        std::vector<CRecord*> found;
        slot->expected = CDuplicateFinder(slot->list, 0).FindDuplicates(found);
    }
    return *slot;
}

void BM_FindDuplicates(benchmark::State& state)
{
    Records& records = RecordsOf(state.range(0));
    const CDuplicateFinder finder(records.list, 0);
    for (auto _ : state) {
        std::vector<CRecord*> found;
        benchmark::DoNotOptimize(finder.FindDuplicates(found));
        Require(int(found.size()) == records.expected);
    }
    state.counters["duplicates"] = records.expected;
}

// Reference: every compared text of every record deciphered once.
void BM_DecipherComparedFieldsOnce(benchmark::State& state)
{
    Records& records = RecordsOf(state.range(0));
    for (auto _ : state) {
        const auto cipher = CCipherKeyStore::GetInstance().GetUserCipher();
        std::string text;
        std::size_t bytes = 0;
        for (std::int32_t i = 0; i < records.list.GetCount(); ++i) {
            const CRecord* record = records.list.GetRecordAt(i);
            // Stops before the date field, the one the copies were given a new value for.
            for (int field = 0; field < CRecord::kDateField; ++field) {
                text.clear();
                record->GetFieldValue(field).AppendRawTo(text, *cipher);
                bytes += text.size();
            }
            // The attachment name and notes share the buffer, so their bytes are counted together
            // once.
            text.clear();
            record->GetAttachmentName().AppendRawTo(text, *cipher);
            record->GetNotes().AppendRawTo(text, *cipher);
            bytes += text.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_FindDuplicates)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecipherComparedFieldsOnce)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
