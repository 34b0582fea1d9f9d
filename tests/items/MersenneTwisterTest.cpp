/*
 * Checks the generator against fixed outputs and against std::mt19937, both as an object of its
 * own and as the shared one behind MtSeed and MtNext. The shared one keeps its state between
 * tests, so each test that uses it seeds it first.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "items/MersenneTwister.h"
#include "support/FakeTime.h"

TEST(MersenneTwister, ReferenceOutputs)
{
    MtSeed(5489);
    EXPECT_EQ(MtNext(), 3499211612u);
    MtSeed(5489);
    std::uint32_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = MtNext();
    EXPECT_EQ(value, 4123659995u); // the C++ standard's check value of mt19937
}

// The standard library's mt19937 is the independent reference, across
// several regenerations of the 624-word block.
TEST(MersenneTwister, MatchesTheStandardLibrary)
{
    // 2000 outputs per seed run past three whole blocks, 3 * 624 = 1872, and into a fourth.
    for (const std::uint32_t seed : {0u, 1u, 5489u, 19650218u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::mt19937 reference(seed);
        CMersenneTwister ours;
        ours.Seed(seed);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(ours.Next(), reference()) << "seed " << seed << " output " << i;
    }
}

TEST(MersenneTwister, SeedsItselfFromTheClockAndReseedsMidBlock)
{
    CScopedFakeTime time(1'700'000'123'456'789'012);
    CMersenneTwister unseeded;
    EXPECT_FALSE(unseeded.IsSeeded());
    // The clock's nanoseconds become milliseconds, 1700000123456, of which the low 32 bits are the
    // seed: 3488041536.
    std::mt19937 fromClock(static_cast<std::uint32_t>(1'700'000'123'456'789'012 / 1'000'000));
    EXPECT_EQ(unseeded.Next(), fromClock());
    EXPECT_TRUE(unseeded.IsSeeded());

    CMersenneTwister generator;
    generator.Seed(7);
    for (int i = 0; i < 100; ++i)
        generator.Next();
    // Seeding again must drop the rest of the current block; the 700 outputs that follow also
    // cross into the next block.
    generator.Seed(7);
    std::mt19937 reference(7);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(generator.Next(), reference());
}

TEST(MersenneTwister, SharedGeneratorServesManyThreads)
{
    MtSeed(99);
    std::vector<std::vector<std::uint32_t>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& out : drawn) {
        threads.emplace_back([&out] {
            for (int i = 0; i < 5000; ++i)
                out.push_back(MtNext());
        });
    }
    for (auto& t : threads)
        t.join();
    // Under the lock every output of the sequence is handed out exactly once.
    std::vector<std::uint32_t> all;
    for (const auto& out : drawn)
        all.insert(all.end(), out.begin(), out.end());
    // Which thread got which output is not fixed, so both sides are sorted and compared as
    // collections of 20000 values.
    std::sort(all.begin(), all.end());
    std::mt19937 reference(99);
    std::vector<std::uint32_t> expected(all.size());
    for (auto& v : expected)
        v = reference();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}
