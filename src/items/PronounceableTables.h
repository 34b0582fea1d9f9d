#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The tables of the Automated Password Generator standard (FIPS PUB 181):
// 34 units of one or two letters, the rule bits of every ordered pair of
// units, and the letter frequencies. Data only; the syllable rules that read
// them are in PasswordGenerator.cpp.
namespace pronounceable {

inline constexpr int kUnitCount = 34;

// Unit flags.
inline constexpr std::uint8_t kNotBeginSyllable = 8;
inline constexpr std::uint8_t kNoFinalSplit = 4;
inline constexpr std::uint8_t kVowel = 2;
inline constexpr std::uint8_t kAlternateVowel = 1;

// Pair rule bits.
inline constexpr std::uint8_t kBegin = 128;
inline constexpr std::uint8_t kNotBegin = 64;
inline constexpr std::uint8_t kBreak = 32;
inline constexpr std::uint8_t kPrefix = 16;
inline constexpr std::uint8_t kIllegalPair = 8;
inline constexpr std::uint8_t kSuffix = 4;
inline constexpr std::uint8_t kEnd = 2;
inline constexpr std::uint8_t kNotEnd = 1;

struct Unit {
    std::string_view text;
    std::uint8_t flags;
    std::uint8_t weight; // occurrences in the frequency table
};

inline constexpr std::array<Unit, kUnitCount> kUnits = {{
    {"a", kVowel, 10},
    {"b", 0, 8},
    {"c", 0, 12},
    {"d", 0, 12},
    {"e", kNoFinalSplit | kVowel, 12},
    {"f", 0, 8},
    {"g", 0, 8},
    {"h", 0, 6},
    {"i", kVowel, 10},
    {"j", 0, 8},
    {"k", 0, 8},
    {"l", 0, 6},
    {"m", 0, 6},
    {"n", 0, 10},
    {"o", kVowel, 10},
    {"p", 0, 6},
    {"r", 0, 10},
    {"s", 0, 8},
    {"t", 0, 10},
    {"u", kVowel, 6},
    {"v", 0, 8},
    {"w", 0, 8},
    {"x", kNotBeginSyllable, 1},
    {"y", kAlternateVowel | kVowel, 8},
    {"z", 0, 1},
    {"ch", 0, 1},
    {"gh", 0, 1},
    {"ph", 0, 1},
    {"rh", 0, 1},
    {"sh", 0, 2},
    {"th", 0, 1},
    {"wh", 0, 1},
    {"qu", 0, 1},
    {"ck", kNotBeginSyllable, 1},
}};

// a, a, e, e, e, i, i, o, o, u, u, y
inline constexpr std::array<std::uint8_t, 12> kVowelTable = {0, 0, 4, 4, 4, 8, 8, 14, 14, 19, 19, 23};

inline constexpr std::size_t kFrequencyTableSize = 210;

// The pair table, one row per first unit, one entry per second unit in unit
// order. Each entry names its rule bits by letters: B begin, N not begin,
// K break, P prefix, I illegal pair, S suffix, E end, X not end; "-" none.
// Second units: a b c d e f g h i j k l m n o p r s t u v w x y z ch gh ph rh sh th wh qu ck
// clang-format off
inline constexpr std::array<std::string_view, kUnitCount> kPairRows = {
    /* a  */ "I - - - I - - NKX - - - - - - I - - - - - - - - - - - I - I - - I KX -",
    /* b  */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX BSX NKX NKX - NKX BE N NKX - NKX NKX I - NKX NKX I NKX I NKX NKX I NKX I",
    /* c  */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX SX NKX NKX - NKX X NE NP - NKX NKX I - NKX I I NKX I NKX NKX I NSX I",
    /* d  */ "- NKX NKX N - NKX NKX NKX - NKX NKX NKX NKX NKX - NKX BX NE NKX - NKX NKX I - NKX NKX NKX NKX I NX NP I NKX I",
    /* e  */ "- - - - - - - NKX X - - - - - K - - - - - - - - - - - NKX - I - - I KX -",
    /* f  */ "- NKX NKX NKX - N NKX NKX - NKX NKX BSX NKX NKX - NKX BX N N - NKX NKX I N NKX NKX NKX NKX I NKX NKX I NKX I",
    /* g  */ "- NKX NKX NKX - NKX N NKX - NKX I BSX NKX NKX - NKX BX NE NKX - NKX NKX I N NKX NKX I NKX I N N I NKX I",
    /* h  */ "- NKX NKX NKX - NKX NKX I - NKX NKX NKX NKX NKX - NKX NKX NKX NKX - NKX NKX I - NKX NKX NKX NKX I NKX NKX I NKX I",
    /* i  */ "- - - - N - - NKX I - - - - - K - - - - NKX - NKX - NKX - - N - I - - I KX -",
    /* j  */ "- NKX NKX NKX - NKX I NKX - I NKX NKX NKX NKX - NKX NKX NKX NKX - NKX NKX I N NKX NKX NKX NKX I NKX NKX I NKX I",
    /* k  */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX SX NKX BSX - NKX SX NE NKX - NKX NKX I N NKX NKX NKX NP I N NKX I NKX I",
    /* l  */ "- NP NKX NP - NP NP NKX - NP NP NP NP NKX - NP NKX N NP - NP NKX I - NKX NP NKX NP I NP NP I NKX I",
    /* m  */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX NKX N NKX - N NKX N N - NKX NKX I - NKX NP NKX N I N N I NKX I",
    /* n  */ "- NKX NKX N - NKX NP NKX - NKX NP NKX NKX N - NKX NKX N N - NKX NKX I N NKX NP NKX NP I N N I NKX NP",
    /* o  */ "- - - - I - - NKX - - - - - - - - - - - - - - - - - - N - I - - I KX -",
    /* p  */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX SX NKX NKX - NP X NE NE NE NKX NKX I - NKX NKX NKX NKX I NKX NKX I NKX I",
    /* r  */ "- NP NP NP - NP NP NKX - NP NP NP NP NP - NP NP NP NP - NP NKX I - NP NP NKX NP I NP NP I NPX NP",
    /* s  */ "- NKX X NKX - NKX NKX NKX - NKX - BSX SX PSX - - NX NP - - NKX BSX I - NKX BSX NKX NKX I NKX NKX I SX N",
    /* t  */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX NKX NKX NKX - NKX X NE NP - NKX BSX I - NKX N NKX NE I NE NKX I NKX I",
    /* u  */ "NKX - - - N - - NKX NKX - - - - - NK - - - - I - NKX - NKX - - NP - I - - I KX -",
    /* v  */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX NKX NKX NKX - NKX NKX NKX NKX - NKX NKX I N NKX NKX NKX NKX I NKX NKX I NKX I",
    /* w  */ "- NP NKX NPE - NP NPE NKX - NKX NP NPS NP NP - NP BSX NP NP - NP NKX NP - NP N NKX N I N N I NKX N",
    /* x  */ "N NKX NKX NKX N NKX NKX NKX N NKX NKX NKX NKX NKX N NKX NKX NKX NKX N NKX NKX I N NKX NKX NKX NKX I NKX NKX I NKX I",
    /* y  */ "- N NX N - NX N NKX BX NX N NX N N - N NKX N N - NX NKX N I N NKX NKX NKX I NKX NKX I NKX I",
    /* z  */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX NKX NKX NKX - NKX NX NKX N - NKX SX I - N NKX NKX NKX I NKX NKX I NKX I",
    /* ch */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX NKX NKX NKX - NKX X NKX NKX - NKX NX I - NKX I NKX NKX I NKX NKX I NKX I",
    /* gh */ "- NKPX NKPX NKPX - NKPX NKPX NKPX BX NKPX NKPX NKPX NKPX NKPX BX NKX NKPX NP NP NKPX NKPX NKPX I NKPX NKPX NKPX I NKPX I NKPX NKPX I NKPX I",
    /* ph */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX BSX NKX NKX - NKX X N N - NX NX I N NKX NKX NKX I I NKX NKX I NKX I",
    /* rh */ "BX I I I BX I I I BX I I I I I BX I I I I BX I I I BX I I I I I I I I I I",
    /* sh */ "- NKX NKX NKX - NKX NKX I - NKX N BSX BSX BSX - N BSX NKX S - NKX SX I - NKX NKX NKX NKX I I NKX I NKX I",
    /* th */ "- NKX NKX NKX - NKX NKX NKX - NKX NKX NKX NKX NKX - NKX X NE NKX - NKX SX I - NKX NKX NKX NKX I NKX I I NKX I",
    /* wh */ "BX I I I BX I I I BX I I I I I BX I I I I I I I I BX I I I I I I I I I I",
    /* qu */ "- I I I - I I I - I I I I I - I I I I I I I I I I I I I I I I I I I",
    /* ck */ "NKX NKX NKX NKX NKX NKX NKX NKX NKX NKX NKX NKX NKX NKX NKX NKX NKX N NKX NKX NKX NKX I N NKX NKX NKX NKX I NKX NKX I NKX I",
};
// clang-format on

// The letters name the bits from 128 down to 1.
inline constexpr std::uint8_t DecodeRule(std::string_view token)
{
    constexpr std::string_view kLetters = "BNKPISEX";
    std::uint8_t bits = 0;
    for (const char c : token) {
        const std::size_t index = kLetters.find(c);
        if (index != std::string_view::npos)
            bits |= std::uint8_t(0x80u >> index);
    }
    return bits;
}

using PairTable = std::array<std::array<std::uint8_t, kUnitCount>, kUnitCount>;

inline constexpr PairTable DecodePairs()
{
    PairTable table{};
    for (int row = 0; row < kUnitCount; ++row) {
        const std::string_view text = kPairRows[std::size_t(row)];
        std::size_t pos = 0;
        for (int column = 0; column < kUnitCount; ++column) {
            while (pos < text.size() && text[pos] == ' ')
                ++pos;
            std::size_t end = pos;
            while (end < text.size() && text[end] != ' ')
                ++end;
            if (end == pos)
                throw "pair row too short"; // stops compilation
            table[std::size_t(row)][std::size_t(column)] = DecodeRule(text.substr(pos, end - pos));
            pos = end;
        }
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (pos != text.size())
            throw "pair row too long";
    }
    return table;
}

// The pair rules, decoded at compile time: kPairRules[first][second].
inline constexpr PairTable kPairRules = DecodePairs();
static_assert(DecodeRule("BNKPISEX") == 0xFF && DecodeRule("B") == kBegin && DecodeRule("X") == kNotEnd &&
              DecodeRule("I") == kIllegalPair && DecodeRule("-") == 0);

} // namespace pronounceable
