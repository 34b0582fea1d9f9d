#pragma once

#include <array>
#include <cstdint>

// The reference MT19937 generator. It is fast and reproducible, which is
// what identifiers need; it is predictable, so nothing secret comes from it
// (see platform/SecureRandom.h).
class CMersenneTwister {
public:
    void Seed(std::uint32_t seed);
    // Seeds itself from the clock (milliseconds since 1970) on its first
    // draw when no seed was set.
    std::uint32_t Next();
    bool IsSeeded() const { return m_seeded; }

private:
    void Twist();

    std::array<std::uint32_t, 624> m_words{};
    std::size_t m_position = 0;
    std::uint16_t m_countdown = 1; // draws left before the words are regenerated
    bool m_seeded = false;
};

// The process-wide generator behind identifiers. Both calls take one lock,
// so threads may draw at the same time.
void MtSeed(std::uint32_t seed);
std::uint32_t MtNext();
