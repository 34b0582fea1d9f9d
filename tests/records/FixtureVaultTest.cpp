#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>

#include "fixture/FixtureVault.h"

// The fixture counts its records' DUIDs up from one draw, and draws cluster
// near the top of the range: the count must never run past it.
TEST(FixtureVault, RecordDuidsStayPositiveDistinctAndInOrderWhereverTheDrawLands)
{
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    for (const std::int32_t drawn : {1, 5000, top - 1000, top - 28, top}) {
        SCOPED_TRACE(drawn);
        std::set<std::int32_t> duids;
        for (int index = 0; index < 100; ++index) {
            const std::int32_t duid = FixtureRecordDuid(drawn, index);
            EXPECT_GT(duid, 0);
            if (index > 0) {
                EXPECT_EQ(duid, FixtureRecordDuid(drawn, index - 1) + 1);
            }
            duids.insert(duid);
        }
        EXPECT_EQ(duids.size(), 100u);
    }
}
