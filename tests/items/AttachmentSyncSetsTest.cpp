/*
 * Checks the three record-number sets behind CAttachmentSyncSets, first from one thread and then
 * from four at once. The tests share the object that GetInstance returns, so each calls Reset
 * before filling it and again afterwards, which keeps entries from leaking between them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "items/AttachmentSyncSets.h"

TEST(AttachmentSyncSets, KeepEachRecordOnceInUnsignedOrder)
{
    CAttachmentSyncSets& sets = CAttachmentSyncSets::GetInstance();
    sets.Reset();
    // Seven adds leave five entries, as 7 and 3 come twice. Read as unsigned, the lowest value is
    // 0x80000000 and -1 is 0xFFFFFFFF, so both sort after 0x7FFFFFFF.
    for (const std::int32_t duid : {7, -1, 3, 7, 0x7FFFFFFF, -2147483647 - 1, 3})
        sets.AddOutgoing(duid);
    sets.AddIncoming(5);
    sets.AddIncoming(5);
    sets.AddDeleted(9);

    EXPECT_EQ(sets.OutgoingCount(), 5u);
    EXPECT_EQ(sets.IncomingCount(), 1u);
    EXPECT_EQ(sets.DeletedCount(), 1u);
    const std::vector<std::int32_t> expected = {3, 7, 0x7FFFFFFF, -2147483647 - 1, -1};
    EXPECT_EQ(sets.OutgoingSnapshot(), expected);
    EXPECT_EQ(sets.IncomingSnapshot(), std::vector<std::int32_t>{5});
    EXPECT_EQ(sets.DeletedSnapshot(), std::vector<std::int32_t>{9});

    sets.ClearAll();
    EXPECT_EQ(sets.OutgoingCount() + sets.IncomingCount() + sets.DeletedCount(), 0u);
    sets.AddDeleted(1);
    sets.Reset();
    EXPECT_TRUE(sets.DeletedSnapshot().empty());
}

TEST(AttachmentSyncSets, ThreadsFillThemTogether)
{
    CAttachmentSyncSets& sets = CAttachmentSyncSets::GetInstance();
    sets.Reset();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&sets, t] {
            for (int i = 0; i < 1000; ++i) {
                sets.AddOutgoing(i);
                // Incoming ranges differ per thread, giving 4 * 1000 entries, while the outgoing 0
                // to 999 overlap completely.
                sets.AddIncoming(t * 1000 + i);
                (void)sets.OutgoingSnapshot().size();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(sets.OutgoingCount(), 1000u);
    EXPECT_EQ(sets.IncomingCount(), 4000u);
    sets.Reset();
}
