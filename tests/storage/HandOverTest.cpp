// Workers change the shared vault's file and hand the change of memory to
// the window thread (here the test's thread, over a fake dispatch loop).
#include <gtest/gtest.h>

#include <thread>

#include "VaultFixture.h"
#include "items/Record.h"
#include "support/FakeDispatchLoop.h"

namespace {

class HandOverTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        vault = SeedAndLoad();
        vault->ShareWithWindowThread();
        count = vault->GetRecordList().GetCount();
    }
    // A record written to the file by another object over the same file,
    // as another program or a private copy would.
    void CommitElsewhere(std::int32_t duid)
    {
        CDatabaseObj other(VaultPath());
        ASSERT_EQ(other.Load(), CDatabaseObj::kLoadOk);
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(duid);
        ASSERT_TRUE(record->SetFieldValueRaw(0, "elsewhere"));
        ASSERT_TRUE(other.InsertRecord(record));
    }
    static std::int32_t FileCount(const std::filesystem::path& path)
    {
        CDatabaseObj fresh(path);
        EXPECT_EQ(fresh.Load(), CDatabaseObj::kLoadOk);
        return fresh.GetRecordList().GetCount();
    }

    CScopedFakeDispatcher dispatch;
    std::unique_ptr<CDatabaseObj> vault;
    std::int32_t count = 0;
};

} // namespace

// A worker's batch reaches the file at once and the lists only when the
// window thread runs; a whole change from a worker is saved from a copy and
// read again there, and never over a commit that came after the copy was
// read.
TEST_F(HandOverTest, ThreadChangesReachMemoryOnlyOnTheWindowThread)
{
    std::thread([&] {
        SyncBatch batch;
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(4242);
        ASSERT_TRUE(record->SetFieldValueRaw(0, "received"));
        batch.insertRecords.push_back(std::move(record));
        EXPECT_TRUE(vault->ApplySyncBatch(batch));
    }).join();
    EXPECT_EQ(vault->GetRecordList().GetCount(), count);
    EXPECT_EQ(FileCount(VaultPath()), count + 1);
    EXPECT_TRUE(vault->HasHandedOver());
    EXPECT_EQ(dispatch.Loop().RunPending(), 1);
    EXPECT_NE(vault->GetRecordList().FindByDUID(4242), nullptr);

    const auto addToCopy = [](CDatabaseObj& copy) {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(6161);
        return record->SetFieldValueRaw(0, "imported") && copy.AddRecordItem(std::move(record)) != nullptr &&
               copy.SaveAll();
    };
    bool changed = false;
    std::thread([&] { changed = vault->ChangeWholeCopy(addToCopy); }).join();
    EXPECT_TRUE(changed);
    EXPECT_EQ(vault->GetRecordList().FindByDUID(6161), nullptr);
    EXPECT_EQ(dispatch.Loop().RunPending(), 1);
    EXPECT_NE(vault->GetRecordList().FindByDUID(6161), nullptr);
    EXPECT_NE(vault->GetRecordList().FindByDUID(4242), nullptr);

    // Another writer commits while the copy is being changed: the copy's
    // save refuses, and the change is made again on a copy read afresh, so
    // both land. One that meets a commit every time gives up after three.
    int attempts = 0;
    int resets = 0;
    const auto changeMeetingCommits = [&](int commits) {
        attempts = resets = 0;
        std::thread([&] {
            changed = vault->ChangeWholeCopy(
                [&](CDatabaseObj& copy) {
                    if (attempts++ < commits)
                        CommitElsewhere(5150 + 10 * commits + attempts);
                    auto record = std::make_unique<CRecord>();
                    record->SetLocalId(7170 + commits);
                    return copy.AddRecordItem(std::move(record)) != nullptr && copy.SaveAll();
                },
                [&] { ++resets; });
        }).join();
    };
    changeMeetingCommits(1);
    EXPECT_TRUE(changed);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(resets, 1);
    dispatch.Loop().RunPending();
    EXPECT_NE(vault->GetRecordList().FindByDUID(7171), nullptr);
    EXPECT_NE(vault->GetRecordList().FindByDUID(5161), nullptr);
    EXPECT_EQ(FileCount(VaultPath()), count + 4);

    changeMeetingCommits(3);
    EXPECT_FALSE(changed);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(resets, 2);
    dispatch.Loop().RunPending();
    EXPECT_EQ(FileCount(VaultPath()), count + 7);
    EXPECT_EQ(vault->GetRecordList().FindByDUID(7173), nullptr);
}
