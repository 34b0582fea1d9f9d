/*
 * Generates passwords in three ways: uniform draws from one alphabet, an even mix of classes that
 * is then shuffled, and pronounceable syllables. For the last, MakePronounceable asks MakeSyllable
 * for one syllable at a time, tests the growing word with ImproperWord and the first and last
 * syllable rules, and turns each accepted syllable into one character class. Units a syllable
 * leaves over wait in a process-wide SavedUnits, so one mutex is held while a whole word is built.
 * Random choices go through SecureRandomBelow.
 */
#include "items/PasswordGenerator.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "items/PronounceableTables.h"
#include "platform/SecureMemory.h"
#include "platform/SecureRandom.h"

namespace pronounceable {
namespace {

// Repeats each unit number as often as its weight, so a uniform index gives a weighted unit: a
// fills entries 0 to 9, b 10 to 17. Weights that do not add up to 210 reach a throw, which stops
// compilation.
constexpr std::array<std::uint8_t, kFrequencyTableSize> MakeFrequencyTable()
{
    std::array<std::uint8_t, kFrequencyTableSize> table{};
    std::size_t at = 0;
    for (int unit = 0; unit < kUnitCount; ++unit) {
        for (int k = 0; k < kUnits[std::size_t(unit)].weight; ++k) {
            if (at >= table.size())
                throw "weights exceed the table";
            table[at++] = std::uint8_t(unit);
        }
    }
    if (at != table.size())
        throw "weights do not fill the table";
    return table;
}

constexpr std::array<std::uint8_t, kFrequencyTableSize> kFrequencyTable = MakeFrequencyTable();

bool IsVowel(int unit)
{
    return (kUnits[std::size_t(unit)].flags & kVowel) != 0;
}

bool HasFlag(int unit, std::uint8_t flag)
{
    return (kUnits[std::size_t(unit)].flags & flag) != 0;
}

std::size_t UnitLength(int unit)
{
    return kUnits[std::size_t(unit)].text.size();
}

std::uint8_t Pair(int first, int second)
{
    return kPairRules[std::size_t(first)][std::size_t(second)];
}

constexpr std::size_t kMaxUnits = 2 * kMaxPronounceableLength + 4;
using Units = std::array<int, kMaxUnits>;

// Units carried from one syllable to the next: a deferred vowel (one unit)
// or a deferred pair that begins the next syllable (two units). They last
// from one password to the next, as the standard keeps them.
struct SavedUnits {
    int count = 0;
    std::array<int, 2> pair{}; // pair[0] is the unit drawn last
};

// One object serves every syllable of a word. Entries of units past lastIndex are leftovers of
// earlier attempts and must not be read.
struct Syllable {
    std::string text;
    Units units{};
    int lastIndex = 0; // index of the syllable's last unit

    ~Syllable()
    {
        SecureClear(text);
        SecureZero(units.data(), sizeof units);
    }
};

// Checks inside one syllable that the digram rules cannot see: vowels split
// by consonants (a final silent e excepted), three consonants in a row,
// three vowels in a row unless the first is a leading y.
bool IllegalPlacement(const Units& units, int lastIndex)
{
    int vowels = 0;
    for (int i = 0; i <= lastIndex; ++i) {
        if (i >= 1) {
            // A vowel after a consonant is refused once an earlier vowel was counted: a, t, a
            // fails, while a, t, e passes if the e is last.
            const bool splitVowels = !IsVowel(units[i - 1]) && IsVowel(units[i]) &&
                                     !(HasFlag(units[i], kNoFinalSplit) && i == lastIndex) && vowels != 0;
            bool triple = false;
            if (i >= 2) {
                const bool threeConsonants = !IsVowel(units[i - 2]) && !IsVowel(units[i - 1]) && !IsVowel(units[i]);
                const bool threeVowels = IsVowel(units[i - 2]) && !(HasFlag(units[0], kAlternateVowel) && i == 2) &&
                                         IsVowel(units[i - 1]) && IsVowel(units[i]);
                triple = threeConsonants || threeVowels;
            }
            if (splitVowels || triple)
                return true;
        }
        // A leading y in a longer syllable is not counted as a vowel, so y, t, a passes the split
        // test above.
        if (IsVowel(units[i]) && !(HasFlag(units[0], kAlternateVowel) && i == 0 && lastIndex != 0))
            ++vowels;
    }
    return false;
}

// One syllable of at most `wanted` characters, by the standard's rules.
void MakeSyllable(SavedUnits& saved, std::size_t wanted, Syllable& syllable)
{
    // The budget covers all draws of one attempt, not those for a single unit: 8 wanted characters
    // allow 4 * 8 + 34 = 66.
    const int maxTries = 4 * int(wanted) + kUnitCount;
    // A deferred pair whose first unit alone fills what is left could never
    // start a syllable here (it can happen when a short password follows a
    // long one); retrying with it would never end.
    if (saved.count == 2 && UnitLength(saved.pair[1]) >= wanted)
        saved.count = 0;
    const SavedUnits held = saved;

    bool ruleBroken;
    // The outer loop repeats whole syllables, the middle one adds units, and the inner one draws
    // until a unit fits or the tries run out.
    do {
        // Like the standard, a new attempt gets back the number of saved
        // units but not the units, which a rejected attempt may have changed.
        saved.count = held.count;
        syllable.text.clear();
        int tries = 0;
        int vowels = 0;
        int current = 0;
        // Signed, because a unit that is too long takes it below zero: with 1 left, "ch" gives -1,
        // is refused, and its 2 are added back.
        long lengthLeft = long(wanted);
        bool wantAnother = true;
        ruleBroken = false;
        int unit = 0;
        int last = 0;

        do {
            bool wantVowel = false;
            do {
                if (saved.count != 0) {
                    // The older unit of a pair goes straight into slot 0, so the newer one is then
                    // tested as the second unit. If that one is refused, later draws are random
                    // because count is already 0.
                    if (saved.count == 2) {
                        syllable.units[0] = saved.pair[1];
                        if (IsVowel(saved.pair[1]))
                            ++vowels;
                        ++current;
                        syllable.text = kUnits[std::size_t(saved.pair[1])].text;
                        lengthLeft -= long(syllable.text.size());
                    }
                    unit = saved.pair[0];
                    saved.count = 0;
                } else {
                    unit = RandomUnit(wantVowel);
                }
                lengthLeft -= long(UnitLength(unit));
                ruleBroken = lengthLeft < 0 || current >= int(kMaxUnits);

                if (ruleBroken) {
                    // Too long already; the pair rules need not be read.
                } else if (current == 0) {
                    if (HasFlag(unit, kNotBeginSyllable))
                        ruleBroken = true;
                    else if (lengthLeft == 0) {
                        // A one-unit syllable must be a vowel.
                        if (IsVowel(unit))
                            wantAnother = false;
                        else
                            ruleBroken = true;
                    }
                } else {
                    last = syllable.units[current - 1];
                    const std::uint8_t rule = Pair(last, unit);
                    // A pair that must be split, or must end the syllable, needs an earlier vowel;
                    // in the second case the new unit may itself be that vowel.
                    if ((rule & kIllegalPair) || ((rule & kBreak) && vowels == 0) ||
                        ((rule & kEnd) && vowels == 0 && !IsVowel(unit)))
                        ruleBroken = true;

                    if (current == 1) {
                        if (rule & kNotBegin)
                            ruleBroken = true;
                    } else {
                        const int beforeLast = syllable.units[current - 2];
                        const std::uint8_t previous = Pair(beforeLast, last);
                        // Refuses a beginning pair right after a leading y, a pair that may not
                        // end a syllable but would use up the length, a break after two units that
                        // may not end one, and a prefix pair with no vowel before it.
                        if ((current == 2 && (rule & kBegin) && HasFlag(syllable.units[0], kAlternateVowel)) ||
                            ((rule & kNotEnd) && lengthLeft == 0) || ((rule & kBreak) && (previous & kNotEnd)) ||
                            ((rule & kPrefix) && !IsVowel(beforeLast)))
                            ruleBroken = true;

                        if (!ruleBroken && IsVowel(unit) && (lengthLeft > 0 || !HasFlag(last, kNoFinalSplit))) {
                            if (vowels > 1 && IsVowel(last)) {
                                ruleBroken = true; // three vowels
                            } else if (vowels != 0 && !IsVowel(last)) {
                                // vowel, consonants, vowel: keep the vowel for
                                // the next syllable if this one can end here.
                                if (previous & kNotEnd) {
                                    ruleBroken = true;
                                } else {
                                    // The drawn vowel is held back and not stored. With a, t, o
                                    // the syllable ends as "at" and o opens the next one, so a
                                    // syllable can be shorter than wanted.
                                    saved.count = 1;
                                    saved.pair[0] = unit;
                                    wantAnother = false;
                                }
                            }
                        }
                    }

                    if (!ruleBroken && wantAnother) {
                        if ((vowels != 0 && HasFlag(unit, kNoFinalSplit) && lengthLeft == 0 && !IsVowel(last)) ||
                            (rule & kEnd) || lengthLeft == 0) {
                            wantAnother = false;
                        } else if (vowels != 0 && lengthLeft > 0) {
                            // With a, b, l and room left, b and l may begin a syllable, so this
                            // one ends as "a" and both move on. The last test keeps the pair here
                            // when its first unit is the only vowel so far, since moving it would
                            // leave this syllable without one.
                            if ((rule & kBegin) && current > 1 && !(vowels == 1 && IsVowel(last))) {
                                // The pair begins the next syllable.
                                saved.count = 2;
                                saved.pair[0] = unit;
                                saved.pair[1] = last;
                                wantAnother = false;
                            } else if (rule & kBreak) {
                                saved.count = 1;
                                saved.pair[0] = unit;
                                wantAnother = false;
                            }
                        } else if (rule & kSuffix) {
                            wantVowel = true;
                        }
                    }
                }

                ++tries;
                if (ruleBroken)
                    lengthLeft += long(UnitLength(unit));
            } while (ruleBroken && tries <= maxTries);

            if (tries <= maxTries) {
                // A leading y counts as a consonant.
                if (IsVowel(unit) && (current > 0 || !HasFlag(unit, kAlternateVowel)))
                    ++vowels;
                // The unit just drawn is in neither units nor text yet. A single held unit
                // therefore only needs the index stepped back, while a held pair also needs the
                // text of last taken off again.
                switch (saved.count) {
                case 0:
                    syllable.units[current] = unit;
                    syllable.text += kUnits[std::size_t(unit)].text;
                    break;
                case 1:
                    --current;
                    break;
                default:
                    syllable.text.resize(syllable.text.size() - UnitLength(last));
                    lengthLeft += long(UnitLength(last));
                    current -= 2;
                    break;
                }
            } else {
                // Rejects the attempt even if the final draw fitted, so the outer loop starts the
                // syllable over.
                ruleBroken = true;
            }
            syllable.lastIndex = current;
            ++current;
        } while (tries <= maxTries && wantAnother);
    } while (ruleBroken || IllegalPlacement(syllable.units, syllable.lastIndex));
}

// Word rules across syllables: no illegal pair, no three consonant units,
// no three vowel units unless the first is a y.
bool ImproperWord(const std::vector<int>& units)
{
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Finds illegal pairs that straddle two syllables, such as an a ending one and an a
        // opening the next.
        if (i != 0 && (Pair(units[i - 1], units[i]) & kIllegalPair))
            return true;
        if (i >= 2) {
            const bool threeVowels = IsVowel(units[i - 2]) && !HasFlag(units[i - 2], kAlternateVowel) &&
                                     IsVowel(units[i - 1]) && IsVowel(units[i]);
            // Counts units, not letters: n, th is two consonant units although it spells three
            // consonants.
            const bool threeConsonants = !IsVowel(units[i - 2]) && !IsVowel(units[i - 1]) && !IsVowel(units[i]);
            if (threeVowels || threeConsonants)
                return true;
        }
    }
    return false;
}

// A first syllable whose only vowel is a leading y.
bool HasInitialY(const Syllable& syllable)
{
    int vowels = 0;
    int normalVowels = 0;
    for (int i = 0; i <= syllable.lastIndex; ++i) {
        const int unit = syllable.units[std::size_t(i)];
        if (IsVowel(unit)) {
            ++vowels;
            if (!HasFlag(unit, kAlternateVowel) || i != 0)
                ++normalVowels;
        }
    }
    // For y, t the counts are 1 and 0, so the result is true; for y, a they are 2 and 1, so it is
    // false.
    return vowels <= 1 && normalVowels == 0;
}

// A last syllable whose only vowel is an e at its end.
bool HasFinalSplit(const Syllable& syllable)
{
    int vowels = 0;
    for (int i = 0; i <= syllable.lastIndex; ++i)
        vowels += IsVowel(syllable.units[std::size_t(i)]) ? 1 : 0;
    // True for th, e but not for a, t, e, where the a is a second vowel.
    return vowels == 1 && HasFlag(syllable.units[std::size_t(syllable.lastIndex)], kNoFinalSplit);
}

// Index 0 small letters, 1 capitals, 2 digits, 3 symbols, 4 (bit 16) unchanged.
void ApplyClass(int index, std::string& text)
{
    for (char& c : text) {
        switch (index) {
        case 1:
            c = char(c - 'a' + 'A');
            break;
        case 2:
            // The letter is replaced, not encoded: the length stays, but the syllable can no
            // longer be read from the result. Symbols work the same way.
            c = char('0' + RandomBelow(10));
            break;
        case 3:
            c = kPasswordSymbolSet[RandomBelow(std::uint16_t(kPasswordSymbolSet.size()))];
            break;
        default:
            break;
        }
    }
}

std::mutex& SavedMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Use only while holding SavedMutex, because the units outlast the call that left them.
SavedUnits& Saved()
{
    static SavedUnits saved;
    return saved;
}

std::string MakePronounceable(std::size_t length, std::uint16_t classes)
{
    std::lock_guard lock(SavedMutex());
    SavedUnits& saved = Saved();

    const int maxTries = 4 * int(length) + kUnitCount;
    std::string word;
    std::vector<int> wordUnits;
    Syllable syllable;
    // Starting past 4 makes the first accepted syllable begin the search at class 0.
    int classIndex = 5;
    int tries = 0;
    while (word.size() < length) {
        MakeSyllable(saved, length - word.size(), syllable);

        // Remembers the length of the unit list so that a refused syllable can be cut off again.
        // The rules read these unit numbers, never the text, which ApplyClass may already have
        // turned into digits or symbols.
        const std::size_t keep = wordUnits.size();
        for (int i = 0; i <= syllable.lastIndex; ++i)
            wordUnits.push_back(syllable.units[std::size_t(i)]);
        const bool rejected = ImproperWord(wordUnits) || (word.empty() && HasInitialY(syllable)) ||
                              (word.size() + syllable.text.size() == length && HasFinalSplit(syllable));
        if (rejected) {
            wordUnits.resize(keep);
        } else {
            // Steps to the next chosen class, so classes 1 | 4 give small letters, digits, small
            // letters and so on. It ends only because GeneratePassword has made sure that one of
            // the four class bits is set.
            do {
                classIndex = classIndex >= 4 ? 0 : classIndex + 1;
            } while ((classes & (1u << classIndex)) == 0);
            ApplyClass(classIndex, syllable.text);
            word += syllable.text;
        }

        // Too many syllables without finishing start the word over, at length 8 on the 67th. The
        // carried units and the turn of the classes go on from where they are.
        if (++tries > maxTries) {
            SecureClear(word);
            wordUnits.clear();
            tries = 0;
        }
    }
    SecureZero(wordUnits.data(), wordUnits.size() * sizeof(int));
    return word;
}

} // namespace
} // namespace pronounceable

std::uint16_t RandomBelow(std::uint16_t n)
{
    return static_cast<std::uint16_t>(SecureRandomBelow(n));
}

// Both tables repeat unit numbers, so uniform indexes give weighted units: e has 12 chances in 210
// here, and 3 in 12 when a vowel is wanted.
std::uint16_t RandomUnit(bool wantVowel)
{
    using namespace pronounceable;
    if (wantVowel)
        return kVowelTable[RandomBelow(std::uint16_t(kVowelTable.size()))];
    return kFrequencyTable[RandomBelow(std::uint16_t(kFrequencyTable.size()))];
}

std::string GeneratePassword(std::uint16_t length, std::uint16_t classes)
{
    constexpr std::uint16_t kAnyClass = kPasswordLower | kPasswordUpper | kPasswordDigits | kPasswordSymbols;
    // Must come before the pronounceable branch, whose search for the next class would never end
    // without a class bit.
    if ((classes & kAnyClass) == 0)
        return {};
    if (classes & kPasswordPronounceable)
        return pronounceable::MakePronounceable(std::min(length, kMaxPronounceableLength), classes);

    std::string alphabet;
    if (classes & kPasswordLower)
        alphabet += "abcdefghijklmnopqrstuvwxyz";
    if (classes & kPasswordUpper)
        alphabet += "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (classes & kPasswordDigits)
        alphabet += "0123456789";
    if (classes & kPasswordSymbols)
        alphabet += kPasswordSymbolSet;
    // Each position is drawn on its own from up to 94 characters, so a chosen class can be absent
    // from the result.
    std::string password(length, '\0');
    for (char& c : password)
        c = alphabet[SecureRandomBelow(std::uint32_t(alphabet.size()))];
    return password;
}

std::string GenerateRandomPassword(int length, unsigned classes)
{
    struct ClassSet {
        unsigned bit;
        std::string_view characters;
    };
    // One character of each chosen class per pass, in this order; the
    // symbols leave out the final '?'.
    static constexpr std::array<ClassSet, 4> kOrder = {{
        {kPasswordUpper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {kPasswordLower, "abcdefghijklmnopqrstuvwxyz"},
        {kPasswordDigits, "0123456789"},
        {kPasswordSymbols, kPasswordSymbolSet.substr(0, 31)},
    }};
    int chosen = 0;
    for (const ClassSet& set : kOrder)
        chosen += (classes & set.bit) != 0 ? 1 : 0;
    // Also guards the code below: chosen is a divisor, and size() - 1 would wrap for an empty
    // password.
    if (chosen == 0 || length < 1)
        return {};

    std::string password;
    // The passes overshoot by at most four characters, so the string never reallocates and leaves
    // no partial copy behind.
    password.reserve(std::size_t(length) + 4);
    // Rounds up past the length: 10 characters of 4 classes take 3 passes and give 12. Cutting the
    // last two leaves 3 capitals, 3 small letters, 2 digits and 2 symbols, so classes earlier in
    // kOrder get the extra characters.
    const int passes = length / chosen + 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (const ClassSet& set : kOrder) {
            if (classes & set.bit)
                password.push_back(set.characters[SecureRandomBelow(std::uint32_t(set.characters.size()))]);
        }
    }
    // Shrinking the string would leave the surplus characters in its buffer, so they are wiped
    // first.
    SecureZero(password.data() + length, password.size() - std::size_t(length));
    password.resize(std::size_t(length));
    // Fisher-Yates: every order equally likely.
    for (std::size_t i = password.size() - 1; i > 0; --i)
        std::swap(password[i], password[SecureRandomBelow(std::uint32_t(i + 1))]);
    return password;
}
