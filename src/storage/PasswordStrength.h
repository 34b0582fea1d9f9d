#pragma once

#include <cstddef>
#include <string_view>

// Two judgements of a password's strength: a quick rule on its bytes, and
// zxcvbn's estimate reduced to zxcvbn's score from 0 (too guessable) to 4.

// Weak by the quick rule: shorter than 6 bytes, or no letter a-z/A-Z, or no
// digit 0-9. Letters outside ASCII do not count as letters.
bool IsWeakPasswordQuick(std::string_view password);

// The estimator sees at most this many bytes of a password (cut at a whole
// UTF-8 character): its cost grows faster than the length, and nothing
// longer than this is weak anyway.
inline constexpr std::size_t kMaxEstimatedPasswordBytes = 256;

// zxcvbn's score for an estimate of `bits` of entropy. The C estimator gives
// bits, zxcvbn's score is defined on guesses = 2^bits, with the thresholds
// 10^3, 10^6, 10^8 and 10^10 (each plus zxcvbn's margin of 5 guesses):
// below 10^3 + 5 scores 0, below 10^6 + 5 scores 1, and so on up to 4.
int ZxcvbnScoreFromEntropy(double bits);

// zxcvbn's estimate, without user inputs. The word lists are compiled into
// the library, so an estimator is cheap to make; it holds no state and may
// be shared between threads.
class CPasswordStrengthEstimator {
public:
    // The entropy in bits of the password's first kMaxEstimatedPasswordBytes
    // bytes (up to its first zero byte).
    double EntropyBits(std::string_view password) const;
    int Score(std::string_view password) const { return ZxcvbnScoreFromEntropy(EntropyBits(password)); }
    // Weak by the thorough rule: a score of 0 or 1.
    bool IsWeak(std::string_view password) const { return Score(password) <= 1; }
};
