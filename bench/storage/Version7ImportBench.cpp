#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

#include "BenchSupport.h"
#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "storage/Version7Importer.h"

// Placing the converted records in the record list's order: sorted once from
// the descriptions the conversion has in hand, beside the reference of
// inserting them one by one at their sorted place (a binary search that
// deciphers at every step, and a shift of the list per record).
namespace {

class CBenchPassword final : public IMasterPasswordSource {
public:
    CBenchPassword() { password.SetText("conversion benchmark"); }
    SystemBytes GetMasterPasswordBytes() const override { return password; }
    SystemBytes password;
};

struct Converted {
    CItemOwner owner;
    std::vector<CRecord*> records;
    std::vector<std::string> descriptions;
};

Converted& MakeRecords(std::size_t count)
{
    static std::map<std::size_t, std::unique_ptr<Converted>> made;
    auto& slot = made[count];
    if (slot)
        return *slot;
    CCipherKeyStore::GetInstance().SetPasswordSource(std::make_shared<CBenchPassword>());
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

void BM_InsertSortedOneByOne_Reference(benchmark::State& state)
{
    auto& made = MakeRecords(std::size_t(state.range(0)));
    for (auto _ : state) {
        CRecordList list;
        for (CRecord* record : made.records)
            list.InsertSorted(record);
        benchmark::DoNotOptimize(list.GetAt(0));
    }
}
BENCHMARK(BM_InsertSortedOneByOne_Reference)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
