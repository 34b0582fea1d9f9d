/*
 * Checks the replaceable clock, the choice of network adapters and the random source. The clock
 * test swaps in a fake with a scoped object and confirms that the system clock returns. The other
 * two run fixed cases first, then check properties of real system results, whose values cannot be
 * known beforehand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "platform/Clock.h"
#include "platform/NetworkAdapters.h"
#include "platform/SecureRandom.h"
#include "support/FakeTime.h"

TEST(Clock, FakesReplaceTheSystemAndGoBack)
{
    const auto systemClock = GetClock();
    {
        CScopedFakeTime time(5'000'000'000, std::make_shared<CFakeTimeZone>(3600));
        EXPECT_EQ(NowNanoseconds(), 5'000'000'000);
        EXPECT_EQ(NowSeconds(), 5);
        // Sleeping on the fake clock moves its time forward and is recorded: 5 plus 30 seconds
        // gives 35. With a zone of 3600 seconds, local time is then 01:00:35.
        SleepFor(std::chrono::seconds(30));
        EXPECT_EQ(NowSeconds(), 35);
        EXPECT_EQ(time.Clock().Sleeps().size(), 1u);
        const LocalDateTime local = NowLocal();
        EXPECT_EQ(local.hour, 1);
        EXPECT_EQ(local.second, 35);
        // Before 1970 the second still rounds down.
        time.Clock().SetNow(-1);
        // One nanosecond before the epoch belongs to second -1; plain integer division would give
        // 0. The zone's extra hour keeps the local year at 1970.
        EXPECT_EQ(NowSeconds(), -1);
        EXPECT_EQ(NowLocal().year, 1970);
    }
    EXPECT_EQ(GetClock(), systemClock);
    SetClock(nullptr);
    const std::int64_t now = NowSeconds();
    EXPECT_GT(now, 1'700'000'000); // after November 2023
    const std::int64_t steady = GetClock()->SteadyNanoseconds();
    EXPECT_LE(steady, GetClock()->SteadyNanoseconds());
}

TEST(NetworkAdapters, OnlyHardwareAddressesNameTheMachine)
{
    const MacAddress card = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    struct Case {
        AdapterCandidate candidate;
        bool real;
    };
    // The docker0 and wlan0 rows both have a first byte of 0x02, yet wlan0 is accepted, so that
    // byte does not disqualify an adapter. An empty address, an odd first byte or a length of 20
    // does.
    const Case cases[] = {
        {{"eth0", false, true, 6, card}, true},  {{"lo", true, false, 6, {}}, false},
        {{"lo", true, true, 6, card}, false},    {{"docker0", false, false, 6, {0x02, 0x42, 0xAC, 0x11, 0, 2}}, false},
        {{"eth1", false, true, 6, {}}, false},   {{"eth2", false, true, 6, {0x01, 0x00, 0x5E, 0, 0, 1}}, false},
        {{"ib0", false, true, 20, card}, false}, {{"wlan0", false, true, 6, {0x02, 0, 0, 0, 0, 1}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRealAdapter(c.candidate), c.real) << c.candidate.name;

    // Whatever this machine has, what the system source hands out is usable.
    for (const MacAddress& address : MakeSystemNodeSource()->AdapterAddresses()) {
        EXPECT_NE(address, MacAddress{});
        // The lowest bit of the first byte marks a group address, which cannot identify a single
        // card.
        EXPECT_EQ(address[0] & 1, 0);
    }
}

TEST(SecureRandom, UniformBoundsAndBytes)
{
    EXPECT_EQ(SecureRandomBelow(0), 0u);
    EXPECT_EQ(SecureRandomBelow(1), 0u);
    std::set<std::uint32_t> seen;
    // With 2000 draws, the chance of missing one of seven values is negligible.
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t value = SecureRandomBelow(7);
        ASSERT_LT(value, 7u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 7u);
    // This bound is just over half the 32-bit range, so it fits only once into 2^32 and leaves a
    // large remainder to handle.
    EXPECT_LT(SecureRandomBelow(0x80000001u), 0x80000001u);

    // Both buffers start equal, so a call that reported success without writing would fail the
    // comparison below.
    std::array<std::uint8_t, 64> a{};
    std::array<std::uint8_t, 64> b{};
    ASSERT_TRUE(SecureRandomBytes(a.data(), a.size()));
    ASSERT_TRUE(SecureRandomBytes(b.data(), b.size()));
    EXPECT_NE(a, b);
    EXPECT_TRUE(SecureRandomBytes(nullptr, 0));
}
