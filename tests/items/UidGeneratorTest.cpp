/*
 * Checks how an eight-byte identifier is put together and where its parts come from. Bytes 0 and 1
 * hold a node number, 2 and 3 a counter, and 4 to 7 the local seconds since 1904, high byte first.
 * The node number is a CRC over a network adapter's status or, failing that, a random number.
 * Expected random values come from std::mt19937 with the same seed, so the order of draws counts:
 * first the counter, then the node.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "items/MersenneTwister.h"
#include "items/UidGenerator.h"
#include "support/FakeTime.h"

namespace {

constexpr MacAddress kCard = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr MacAddress kOtherCard = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
// Its status record has CRC 0 under the node start value.
constexpr MacAddress kZeroCrcCard = {0x00, 0x0C, 0x11, 0x22, 0x33, 0x44};

std::uint16_t Counter(const UID& uid)
{
    return std::uint16_t(uid.bytes[2] << 8 | uid.bytes[3]);
}

std::uint16_t Node(const UID& uid)
{
    return std::uint16_t(uid.bytes[0] << 8 | uid.bytes[1]);
}

// The casts come before the shifts, because a byte of 0x80 or more moved up by 24 would not fit a
// signed int.
std::uint32_t Seconds(const UID& uid)
{
    return std::uint32_t(uid.bytes[4]) << 24 | std::uint32_t(uid.bytes[5]) << 16 | std::uint32_t(uid.bytes[6]) << 8 |
           uid.bytes[7];
}

} // namespace

// Expected values from Python's binascii.crc_hqx, which computes this CRC.
TEST(Crc16, PublishedAndPythonVectors)
{
    const std::string check = "123456789";
    const auto* data = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(CalcCrc16(data, 9, 0), 0x31C3);      // CRC-16/XMODEM check value
    EXPECT_EQ(CalcCrc16(data, 9, 0xFFFF), 0x29B1); // CRC-16/CCITT-FALSE check value
    EXPECT_EQ(CalcCrc16(data, 9, 0x0DE5), 0x5777);
    // With no bytes to read, the start value comes back unchanged.
    EXPECT_EQ(CalcCrc16(data, 0, 0x0DE5), 0x0DE5);
    const std::array<std::uint8_t, kAdapterStatusSize> zeros{};
    EXPECT_EQ(CalcCrc16(zeros.data(), std::uint16_t(zeros.size()), kNodeCrcStart), 0x7C2F);
}

// A CRC of 0 counts as no answer and the next adapter is tried, so the zero-CRC card before kCard
// gives the same number as kCard alone. If none is left, the result is 0.
TEST(NodeId, ComesFromTheFirstAdapterWithANonZeroCrc)
{
    struct Case {
        std::vector<MacAddress> adapters;
        std::uint16_t node;
    };
    const Case cases[] = {
        {{kCard}, 0xA3EE}, {{kOtherCard, kCard}, 0x6BD4}, {{kZeroCrcCard, kCard}, 0xA3EE}, {{kZeroCrcCard}, 0}, {{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NodeNumberFromAdapters(c.adapters, kNodeCrcStart), c.node);
        CScopedNodeSource nodes(c.adapters);
        if (c.node != 0) {
            EXPECT_EQ(GetNodeId(), c.node);
        } else {
            // No adapter names the machine: the next random number.
            MtSeed(1234);
            // The same seed gives the same first draw, and the remainder lies between 0 and 65534.
            std::mt19937 reference(1234);
            EXPECT_EQ(GetNodeId(), reference() % 65535);
        }
    }
}

TEST(UidGenerator, LaysOutNodeCounterAndLocalSeconds)
{
    constexpr std::int64_t kNow = 1719835200LL * 1'000'000'000 + 123'456'789; // 2024-07-01 12:00 UTC
    // The zone is five hours behind UTC with summer time on, so four hours in effect. 1719835200 +
    // 2082844800 - 14400 gives the 3802665600 expected below.
    CScopedFakeTime time(kNow, std::make_shared<CFakeTimeZone>(-18000, true, true));
    CScopedNodeSource nodes({kCard});

    CUidGenerator generator;
    UID first;
    generator.Generate(first);
    // The counter starts one past a random number seeded from the clock.
    std::mt19937 reference(static_cast<std::uint32_t>(kNow));
    // The seed is the low 32 bits of the nanosecond clock. Adding one makes the counter start
    // between 1 and 65535.
    EXPECT_EQ(Counter(first), std::uint16_t(reference() % 65535 + 1));
    EXPECT_EQ(Node(first), 0xA3EE);
    EXPECT_EQ(Seconds(first), 3802665600u); // 2024-07-01 08:00:00 local, from Python
    EXPECT_EQ(GetLocalMacSeconds(), 3802665600u);
    EXPECT_EQ(GetTimeNanoseconds(), kNow);

    // The node number is looked up once.
    UID second;
    generator.Generate(second);
    EXPECT_EQ(nodes.Source().calls.load(), 1);
    EXPECT_EQ(Node(second), Node(first));
    // The cast back to 16 bits makes the step from 65535 to 0 count as one too.
    EXPECT_EQ(std::uint16_t(Counter(second) - Counter(first)), 1);

    // The counter goes round: 65536 generations later it is back, and every
    // step (the wrap from 65535 to 0 among them) adds one.
    UID previous = second;
    // The second identifier is already one step past the first, so 65535 more make the full 65536.
    for (int i = 0; i < 65535; ++i) {
        UID next;
        generator.Generate(next);
        ASSERT_EQ(std::uint16_t(Counter(next) - Counter(previous)), 1);
        previous = next;
    }
    EXPECT_EQ(Counter(previous), Counter(first));
}

TEST(UidGenerator, KeepsAskingWhileTheNodeIsUnknown)
{
    // Seeded with 31336, the generator's second draw (the random node
    // number) is 0 modulo 65535, so the next generation must ask again.
    constexpr std::uint32_t kSeed = 31336;
    std::mt19937 reference(kSeed);
    // This draw has to be taken even before its value is needed, as it moves the reference on to
    // the node draw.
    const std::uint32_t counterDraw = reference();
    ASSERT_EQ(reference() % 65535, 0u);
    const std::uint32_t nextNodeDraw = reference();

    // 1 << 40 lies above the low 32 bits, so the seed taken from this clock is exactly kSeed.
    CScopedFakeTime time(std::int64_t(1) << 40 | kSeed);
    CScopedNodeSource nodes({});
    CUidGenerator generator;
    UID first;
    generator.Generate(first);
    // Node 0 means unknown. It is still written into this identifier, but not remembered, so the
    // second call asks the adapters again and the third does not.
    EXPECT_EQ(Node(first), 0);
    EXPECT_EQ(Counter(first), std::uint16_t(counterDraw % 65535 + 1));
    UID second;
    generator.Generate(second);
    EXPECT_EQ(Node(second), nextNodeDraw % 65535);
    EXPECT_EQ(nodes.Source().calls.load(), 2);
    UID third;
    generator.Generate(third);
    EXPECT_EQ(Node(third), Node(second));
    EXPECT_EQ(nodes.Source().calls.load(), 2);
}

TEST(UidGenerator, SecondsFollowTheLocalWallClockAndItsLimit)
{
    struct Case {
        std::int64_t utcSeconds;
        // The offset is in seconds, and summer time adds 3600 to it. For -18000 that leaves
        // -14400, so the limit is reached 14400 seconds later in UTC.
        int standardOffset;
        bool summer;
        std::uint32_t macSeconds;
    };
    // 2040-02-06 06:28:15 local is the last second that fits; the next wraps to 0.
    const Case cases[] = {
        {2212122495, 0, false, 4294967295u},
        {2212122496, 0, false, 0u},
        {2212122495 + 18000, -18000, false, 4294967295u},
        {2212122495 + 14400, -18000, true, 4294967295u},
        {-2082844800, 0, false, 0u}, // 1904-01-01 00:00:00
    };
    for (const Case& c : cases) {
        CScopedFakeTime time(c.utcSeconds * 1'000'000'000,
                             std::make_shared<CFakeTimeZone>(c.standardOffset, c.summer, c.summer));
        EXPECT_EQ(GetLocalMacSeconds(), c.macSeconds) << c.utcSeconds;
    }
}

TEST(UidGenerator, ProcessWideGeneratorIsSafeAcrossThreads)
{
    CScopedNodeSource nodes({kCard});
    const UID a = GenerateUid();
    const UID b = GenerateUid();
    EXPECT_EQ(Node(a), Node(b));
    EXPECT_NE(Node(a), 0);
    EXPECT_EQ(std::uint16_t(Counter(b) - Counter(a)), 1);

    // Each thread fills its own vector, so the generator is the only thing they share.
    std::vector<std::vector<UID>> made(8);
    std::vector<std::thread> threads;
    for (auto& out : made) {
        threads.emplace_back([&out] {
            for (int i = 0; i < 2000; ++i)
                out.push_back(GenerateUid());
        });
    }
    for (auto& t : threads)
        t.join();
    // 8 threads with 2000 identifiers each stay below 65536, so the counter cannot repeat by
    // wrapping; a smaller set would mean two threads got the same value.
    std::set<std::uint16_t> counters;
    for (const auto& out : made) {
        for (const UID& uid : out)
            counters.insert(Counter(uid));
    }
    EXPECT_EQ(counters.size(), 16000u);
}
