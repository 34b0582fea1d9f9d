// The small edits the windows make to items in memory.
#include <gtest/gtest.h>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "support/FakeTime.h"

namespace {

TEST(ItemEditsTest, TouchAndMarkViewedStampTheCurrentTime)
{
    // The fake clock counts nanoseconds: 1.7e18 of them are the 1,700,000,000 seconds expected
    // below.
    CScopedFakeTime time(1'700'000'000'000'000'000);
    CCategoryItem category;
    EXPECT_EQ(category.Touch(), 1'700'000'000);
    EXPECT_EQ(category.GetModTime(), 1'700'000'000);

    CRecord record;
    record.SetViewCount(4);
    record.MarkViewed();
    record.MarkViewed();
    // Starting at 4, two calls give 6, so each one counts even when the clock has not moved.
    EXPECT_EQ(record.GetViewCount(), 6);
    EXPECT_EQ(record.GetViewedTime(), 1'700'000'000);
    EXPECT_EQ(record.GetModTime(), 0); // viewing is not a change
}

TEST(ItemEditsTest, SetFieldMaskedChangesOnlyItsOwnBit)
{
    CTypeItem type;
    // Bits 9 and 0 are set; adding 3 and dropping 0 leaves bits 9 and 3.
    type.SetMask(0b1000000001);
    type.SetFieldMasked(3, true);
    type.SetFieldMasked(0, false);
    type.SetFieldMasked(3, true); // again: no change
    EXPECT_EQ(type.GetMask(), 0b1000001000);
    // The fields are 0 to 9, so 10 is the first index past them, and 40 lies beyond a 32-bit mask
    // altogether.
    for (const int outside : {-1, 10, 31, 40})
        type.SetFieldMasked(outside, true);
    EXPECT_EQ(type.GetMask(), 0b1000001000);
    EXPECT_TRUE(type.IsFieldMasked(9));
    EXPECT_FALSE(type.IsFieldMasked(0));
}

} // namespace
