/*
 * Produces the MT19937 stream from 624 words of state. Seed fills the words, Next twists them
 * whenever a block is used up and tempers one word per draw, and MtSeed and MtNext do the same on
 * one shared instance under its mutex.
 */
#include "items/MersenneTwister.h"

#include <mutex>

#include "platform/Clock.h"

namespace {

constexpr std::size_t kWords = 624;
constexpr std::size_t kMiddle = 397;
constexpr std::uint32_t kMatrix = 0x9908B0DFu;
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7FFFFFFFu;

struct SharedGenerator {
    std::mutex mutex;
    CMersenneTwister generator;
};

SharedGenerator& Shared()
{
    static SharedGenerator shared;
    return shared;
}

} // namespace

void CMersenneTwister::Seed(std::uint32_t seed)
{
    m_words[0] = seed;
    for (std::size_t i = 1; i < kWords; ++i)
        m_words[i] = 1812433253u * (m_words[i - 1] ^ (m_words[i - 1] >> 30)) + std::uint32_t(i);
    // A countdown of 1 makes the next draw twist first, so raw seed words are never handed out.
    m_countdown = 1;
    m_position = 0;
    m_seeded = true;
}

void CMersenneTwister::Twist()
{
    for (std::size_t i = 0; i < kWords; ++i) {
        const std::uint32_t y = (m_words[i] & kUpper) | (m_words[(i + 1) % kWords] & kLower);
        // The pass works in place: from i = 227 on, (i + 397) % 624 reads words already replaced,
        // so the ascending order matters.
        m_words[i] = m_words[(i + kMiddle) % kWords] ^ (y >> 1) ^ ((y & 1u) != 0 ? kMatrix : 0u);
    }
}

std::uint32_t CMersenneTwister::Next()
{
    if (--m_countdown == 0) {
        if (!m_seeded)
            Seed(static_cast<std::uint32_t>(NowNanoseconds() / 1'000'000));
        Twist();
        m_countdown = kWords;
        m_position = 0;
    }
    std::uint32_t y = m_words[m_position++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void MtSeed(std::uint32_t seed)
{
    SharedGenerator& shared = Shared();
    std::lock_guard lock(shared.mutex);
    shared.generator.Seed(seed);
}

std::uint32_t MtNext()
{
    SharedGenerator& shared = Shared();
    std::lock_guard lock(shared.mutex);
    return shared.generator.Next();
}
