#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "phonesync/SyncController.h"
#include "phonesync/SyncSession.h"
#include "phonesync/SyncSettings.h"

// A two-way merge of 10,000 desktop and 10,000 phone records, half of them on
// both sides (a third of those newer on the phone), beside its reference in
// the same run: a DUID map of both lists and one copy of every record. The
// merge should stay within a small factor of it: no search from a list's
// start per record.
namespace {

constexpr int kMergeRecords = 10000;

class CBenchController final : public CSyncController {
public:
    CBenchController() : CSyncController(PhoneFamily::iPhone) {}
    bool ReceiveAndMerge(CSyncSession&) override { return false; }
    void EndSession(CSyncSession&) override {}
    void HandleConnection(CSyncSession&) override {}
};

struct Sides {
    CItemOwner desktopItems;
    CRecordList desktop;
    std::unique_ptr<CSyncSession> session = std::make_unique<CSyncSession>("192.0.2.1");
    CRecordList phone;
};

CRecord* MakeRecord(CItemOwner& owner, int duid, int time)
{
    auto* record = owner.Create<CRecord>();
    record->SetLocalId(duid);
    record->SetUid(MakeUidFromNumber(std::uint16_t(duid)));
    record->SetModTime(time);
    Require(record->SetFieldValue(0, L"Record " + std::to_wstring(duid * 7919 % 100003)));
    return record;
}

std::unique_ptr<Sides> MakeSides()
{
    auto sides = std::make_unique<Sides>();
    for (int i = 1; i <= kMergeRecords; ++i)
        sides->desktop.AddItem(MakeRecord(sides->desktopItems, i, 1000));
    for (int i = kMergeRecords / 2 + 1; i <= kMergeRecords + kMergeRecords / 2; ++i)
        sides->phone.AddItem(MakeRecord(sides->session->PhoneItems(), i, i % 3 == 0 ? 2000 : 1000));
    return sides;
}

void BM_TwoWayMerge(benchmark::State& state)
{
    InstallBenchPassword();
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    CBenchController controller;
    for (auto _ : state) {
        state.PauseTiming();
        auto sides = MakeSides();
        state.ResumeTiming();
        controller.MergeRecords(sides->desktop, sides->phone, *sides->session);
        benchmark::DoNotOptimize(sides->desktop.GetCount());
        state.PauseTiming();
        sides.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TwoWayMerge)->Unit(benchmark::kMillisecond);

void BM_Reference_DuidMapAndOneCopyEach(benchmark::State& state)
{
    InstallBenchPassword();
    for (auto _ : state) {
        state.PauseTiming();
        auto sides = MakeSides();
        state.ResumeTiming();
        std::unordered_map<std::int32_t, CBaseItem*> byDuid;
        for (auto* list : {&sides->desktop, &sides->phone})
            for (auto* item : list->Items())
                byDuid.emplace(item->GetLocalId(), item);
        CRecord copy;
        for (auto* list : {&sides->desktop, &sides->phone})
            for (auto* item : list->Items())
                copy.CopyFrom(*item);
        benchmark::DoNotOptimize(byDuid.size());
        state.PauseTiming();
        sides.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Reference_DuidMapAndOneCopyEach)->Unit(benchmark::kMillisecond);

} // namespace
