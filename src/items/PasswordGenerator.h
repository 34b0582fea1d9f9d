#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Character classes of generated passwords, as bits.
inline constexpr std::uint16_t kPasswordLower = 1;   // a-z
inline constexpr std::uint16_t kPasswordUpper = 2;   // A-Z
inline constexpr std::uint16_t kPasswordDigits = 4;  // 0-9
inline constexpr std::uint16_t kPasswordSymbols = 8; // kPasswordSymbolSet
inline constexpr std::uint16_t kPasswordPronounceable = 32;
// Longest pronounceable password; longer requests are cut to it.
inline constexpr std::uint16_t kMaxPronounceableLength = 30;

// The 32 symbols, in the order the pronounceable method indexes them.
inline constexpr std::string_view kPasswordSymbolSet = "`~!@#$%^&*()-_=+[{]}\\|'\";:,<.>/?";

// Every random choice below comes from the system's cryptographic random
// source, so a password or key cannot be derived from the time it was made.

// A password of exactly `length` characters (at most 30 when pronounceable).
// Without kPasswordPronounceable each character is drawn uniformly from the
// chosen classes; with it the password is built from pronounceable
// syllables (FIPS PUB 181) whose classes take turns: small letters, capitals,
// digits, symbols. Empty when none of the four class bits is set.
std::string GeneratePassword(std::uint16_t length, std::uint16_t classes);

// A password of exactly `length` characters whose classes (capitals, small
// letters, digits, and symbols other than '?') occur as evenly as the length
// allows, in random order. Empty for no class or a length below 1.
std::string GenerateRandomPassword(int length, unsigned classes);

// Uniform in [0, n); 0 when n is 0.
std::uint16_t RandomBelow(std::uint16_t n);
// A unit number of the pronounceable method: a vowel unit when asked for,
// otherwise any unit with the English letter frequencies.
std::uint16_t RandomUnit(bool wantVowel);
