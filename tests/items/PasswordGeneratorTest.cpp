/*
 * Checks the password generators by properties of their output, since the passwords themselves are
 * random: length, character classes, order of classes and rough frequencies. GeneratePassword
 * takes a length and class bits, where 32 selects the pronounceable method and the low four bits
 * choose the classes; GenerateRandomPassword shares those four bits but deals the classes out
 * evenly. ClassOf maps a character back to the same bits, so a result can be compared directly
 * with what was asked for. The unit and pair tables behind the pronounceable method are checked
 * separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "items/MersenneTwister.h"
#include "items/PasswordGenerator.h"
#include "items/PronounceableTables.h"
#include "support/FakeTime.h"

namespace {

bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsSymbol(char c)
{
    return kPasswordSymbolSet.find(c) != std::string_view::npos;
}

// 1 small letter, 2 capital, 4 digit, 8 symbol.
unsigned ClassOf(char c)
{
    // A character outside the four classes gives 0, which matches no mask and so fails OnlyClasses
    // whatever classes are allowed.
    return IsLower(c) ? 1 : IsUpper(c) ? 2 : IsDigit(c) ? 4 : IsSymbol(c) ? 8 : 0;
}

// The mask may hold several bits, and each character needs to match just one of them. An empty
// text passes.
bool OnlyClasses(const std::string& text, unsigned classes)
{
    return std::all_of(text.begin(), text.end(), [classes](char c) { return (ClassOf(c) & classes) != 0; });
}

// Splits a password into runs of one character class.
std::vector<unsigned> ClassRuns(const std::string& text)
{
    // "abC12" gives {1, 2, 4}: neighbours of the same class fall into one run, so run lengths are
    // lost and only the order of classes remains.
    std::vector<unsigned> runs;
    for (const char c : text) {
        if (runs.empty() || runs.back() != ClassOf(c))
            runs.push_back(ClassOf(c));
    }
    return runs;
}

} // namespace

TEST(PasswordGenerator, SymbolSetIsTheThirtyTwoInOrder)
{
    // Written as character codes, so the order is checked against something other than a second
    // copy of the literal.
    const char32_t codes[] = {0x60, 0x7E, 0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x2A, 0x28,
                              0x29, 0x2D, 0x5F, 0x3D, 0x2B, 0x5B, 0x7B, 0x5D, 0x7D, 0x5C, 0x7C,
                              0x27, 0x22, 0x3B, 0x3A, 0x2C, 0x3C, 0x2E, 0x3E, 0x2F, 0x3F};
    ASSERT_EQ(kPasswordSymbolSet.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(char32_t(kPasswordSymbolSet[i]), codes[i]) << i;
}

// The row of "a" as the standard publishes it.
TEST(PronounceableTables, PairRulesAsPublished)
{
    using namespace pronounceable;
    for (int second = 0; second < kUnitCount; ++second) {
        const std::string_view unit = kUnits[std::size_t(second)].text;
        std::uint8_t expected = 0;
        if (unit == "a" || unit == "e" || unit == "o" || unit == "gh" || unit == "rh" || unit == "wh")
            expected = kIllegalPair;
        else if (unit == "h")
            expected = kNotBegin | kBreak | kNotEnd;
        else if (unit == "qu")
            expected = kBreak | kNotEnd;
        // Row 0 belongs to the first unit, "a". A pair outside the special cases above must carry
        // no flag at all, hence the comparison of the whole byte and not of single bits.
        EXPECT_EQ(kPairRules[0][std::size_t(second)], expected) << "a" << unit;
    }
    // "qu" is followed only by a vowel other than y, "wh" only by a, e, i, o, y.
    for (int second = 0; second < kUnitCount; ++second) {
        const std::string_view unit = kUnits[std::size_t(second)].text;
        const bool quVowel = unit == "a" || unit == "e" || unit == "i" || unit == "o";
        // Only the illegal bit is looked at here; the other flags of these pairs may have any
        // value.
        EXPECT_EQ((kPairRules[32][std::size_t(second)] & kIllegalPair) == 0, quVowel) << "qu" << unit;
        const bool whVowel = quVowel || unit == "y";
        EXPECT_EQ((kPairRules[31][std::size_t(second)] & kIllegalPair) == 0, whVowel) << "wh" << unit;
    }
    int weights = 0;
    for (const Unit& unit : kUnits)
        weights += unit.weight;
    EXPECT_EQ(weights, 210);
}

TEST(PasswordGenerator, NoClassGivesNothing)
{
    // None of these numbers has one of the low four bits set, so no class is chosen; 32 and 48
    // show that asking for the pronounceable method does not supply one.
    for (const std::uint16_t classes : {0, 16, 32, 48, 64, 0xFFF0})
        EXPECT_EQ(GeneratePassword(20, classes), "") << classes;
    EXPECT_EQ(GeneratePassword(0, 15), "");
    EXPECT_EQ(GeneratePassword(0, 47), "");
}

TEST(PasswordGenerator, RandomMethodDrawsOnlyFromTheChosenClasses)
{
    // Bit 16 without bit 32 stays with the random method and adds no characters, so the check
    // masks it away. Length 500 shows that this method is not held to the 30 characters of the
    // pronounceable one.
    for (const std::uint16_t classes : {1, 2, 4, 8, 3, 5, 15, 15 | 16}) {
        for (const std::uint16_t length : {1, 4, 19, 32, 500}) {
            const std::string password = GeneratePassword(length, classes);
            EXPECT_EQ(password.size(), length);
            EXPECT_TRUE(OnlyClasses(password, classes & 15)) << classes << ": " << password;
        }
    }
    // Long enough that every character of the class shows up.
    const std::string symbols = GeneratePassword(4000, kPasswordSymbols);
    EXPECT_EQ(std::set<char>(symbols.begin(), symbols.end()).size(), 32u);
    const std::string all = GeneratePassword(8000, 15);
    EXPECT_EQ(std::set<char>(all.begin(), all.end()).size(), 26u + 26u + 10u + 32u);
}

// The same clock and the same identifier seed must not repeat a password.
TEST(PasswordGenerator, PasswordsDoNotFollowFromTheTime)
{
    // The clock stands still and the shared generator gets the same seed before both rounds.
    // Passwords drawn from either of them would come out equal the second time.
    CScopedFakeTime time;
    MtSeed(42);
    const std::string first = GeneratePassword(19, 15);
    const std::string firstWord = GeneratePassword(12, 33);
    const std::string firstMix = GenerateRandomPassword(16, 7);
    MtSeed(42);
    EXPECT_NE(GeneratePassword(19, 15), first);
    EXPECT_NE(GeneratePassword(12, 33), firstWord);
    EXPECT_NE(GenerateRandomPassword(16, 7), firstMix);
}

TEST(PasswordGenerator, PronounceableLengthsAndClasses)
{
    for (int round = 0; round < 20; ++round) {
        // The pronounceable method stops at 30 characters, so a request for 40 is cut and not
        // refused. 47 is 32 plus all four classes.
        EXPECT_EQ(GeneratePassword(40, 47).size(), 30u);
        for (std::uint16_t length = 1; length <= 30; ++length) {
            const std::string word = GeneratePassword(length, 33);
            ASSERT_EQ(word.size(), length);
            EXPECT_TRUE(OnlyClasses(word, 1)) << word;
            // The first syllable always holds a vowel.
            EXPECT_NE(word.find_first_of("aeiouy"), std::string::npos) << word;
        }
        // 34, 36 and 40 are 32 plus a single class. Even digits or symbols alone come out of the
        // pronounceable method, with no letters left between them.
        EXPECT_TRUE(OnlyClasses(GeneratePassword(20, 34), 2));
        EXPECT_TRUE(OnlyClasses(GeneratePassword(20, 36), 4));
        EXPECT_TRUE(OnlyClasses(GeneratePassword(20, 40), 8));
        // Bit 16 alone adds no class of its own: its turns stay small letters.
        EXPECT_TRUE(OnlyClasses(GeneratePassword(20, 33 | 16), 1));
    }
}

// Syllables take the chosen classes in turn, starting with the first.
TEST(PasswordGenerator, PronounceableSyllablesTakeTurns)
{
    // The cycle lists the chosen classes by rising bit: 37 = 32 + 4 + 1 gives {1, 4}, so syllables
    // alternate between small letters and digits.
    struct Case {
        std::uint16_t classes;
        std::vector<unsigned> cycle;
    };
    const Case cases[] = {
        {37, {1, 4}}, {47, {1, 2, 4, 8}}, {46, {2, 4, 8}}, {35, {1, 2}}, {41, {1, 8}},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 30; ++round) {
            const std::string word = GeneratePassword(30, c.classes);
            ASSERT_EQ(word.size(), 30u);
            // Each cycle has at least two classes, so neighbouring syllables differ and each run
            // is one syllable. For 37, runs 0, 1 and 2 must be of class 1, 4 and 1.
            const std::vector<unsigned> runs = ClassRuns(word);
            ASSERT_GE(runs.size(), 2u) << word;
            for (std::size_t i = 0; i < runs.size(); ++i)
                ASSERT_EQ(runs[i], c.cycle[i % c.cycle.size()]) << c.classes << ": " << word;
        }
    }
}

// A short password after long ones must still come out (the units carried
// from one password to the next may not fit a short one).
TEST(PasswordGenerator, ShortPronounceableAfterLongOnes)
{
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(GeneratePassword(30, 33).size(), 30u);
        // Runs through the lengths 1, 2 and 3, each asked for straight after a password of the
        // full 30.
        const std::uint16_t length = std::uint16_t(1 + i % 3);
        ASSERT_EQ(GeneratePassword(length, 33).size(), length);
    }
}

TEST(PasswordGenerator, UnitsFollowTheTables)
{
    // A limit of 0 is allowed and gives 0, just as the limit 1 does.
    EXPECT_EQ(RandomBelow(0), 0);
    EXPECT_EQ(RandomBelow(1), 0);
    std::map<std::uint16_t, int> vowels;
    std::map<std::uint16_t, int> units;
    for (int i = 0; i < 6000; ++i)
        ++vowels[RandomUnit(true)];
    for (int i = 0; i < 42000; ++i)
        ++units[RandomUnit(false)];
    EXPECT_EQ(vowels.size(), 6u); // a e i o u y
    for (const auto& [unit, count] : vowels)
        EXPECT_TRUE(unit == 0 || unit == 4 || unit == 8 || unit == 14 || unit == 19 || unit == 23) << unit;
    EXPECT_EQ(units.size(), 34u);
    // 34 different units with 33 as the highest leave no gap, so each index from 0 to 33 was
    // drawn.
    EXPECT_EQ(units.rbegin()->first, 33);
    // "e" (weight 12) is far more frequent than "x" (weight 1).
    EXPECT_GT(units[4], 5 * units[22]);
}

TEST(GenerateRandomPassword, MixesTheClassesEvenly)
{
    struct Case {
        int length;
        unsigned classes;
        int upper, lower, digits, symbols;
    };
    // Classes take turns in the order capital, small, digit, symbol, and the first ones get what
    // is left over. Length 10 with four classes is two full passes plus a capital and a small
    // letter, 3, 3, 2, 2; length 16 with three classes is five passes plus one capital, 6, 5, 5.
    const Case cases[] = {
        {8, 15, 2, 2, 2, 2}, {10, 15, 3, 3, 2, 2}, {16, 7, 6, 5, 5, 0}, {16, 2 | 1 | 4, 6, 5, 5, 0},
        {1, 15, 1, 0, 0, 0}, {50, 8, 0, 0, 0, 50}, {7, 12, 0, 0, 4, 3},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            const std::string password = GenerateRandomPassword(c.length, c.classes);
            ASSERT_EQ(int(password.size()), c.length);
            EXPECT_EQ(std::count_if(password.begin(), password.end(), IsUpper), c.upper) << password;
            EXPECT_EQ(std::count_if(password.begin(), password.end(), IsLower), c.lower) << password;
            EXPECT_EQ(std::count_if(password.begin(), password.end(), IsDigit), c.digits) << password;
            EXPECT_EQ(std::count_if(password.begin(), password.end(), IsSymbol), c.symbols) << password;
            // This method leaves the question mark out although kPasswordSymbolSet contains it,
            // unlike GeneratePassword, whose symbols include all 32.
            EXPECT_EQ(password.find('?'), std::string::npos);
        }
    }
    EXPECT_EQ(GenerateRandomPassword(0, 15), "");
    EXPECT_EQ(GenerateRandomPassword(-5, 15), "");
    EXPECT_EQ(GenerateRandomPassword(8, 0), "");
    EXPECT_EQ(GenerateRandomPassword(8, 16 | 32), "");
}

TEST(GenerateRandomPassword, ShufflesThePasses)
{
    // Unshuffled, every password would start with a capital.
    std::set<unsigned> firstClasses;
    // Each password holds two characters of each class, so after a fair shuffle each class comes
    // first in about 100 of the 400.
    for (int i = 0; i < 400; ++i)
        firstClasses.insert(ClassOf(GenerateRandomPassword(8, 15)[0]));
    EXPECT_EQ(firstClasses, (std::set<unsigned>{1, 2, 4, 8}));
}

TEST(PasswordGenerator, ThreadsGenerateAtTheSameTime)
{
    std::vector<std::thread> threads;
    // Each thread counts in an element of its own, and the vector keeps its size, so no lock is
    // needed. The counts are read only after the joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 300; ++i) {
                if (GeneratePassword(16, 47).size() != 16 || GenerateRandomPassword(12, 15).size() != 12 ||
                    GeneratePassword(19, 15).size() != 19)
                    ++wrong[std::size_t(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
