/*
 * Offers two measures of a password: a quick test of length and ASCII characters, and zxcvbn's
 * entropy estimate in bits, which ZxcvbnScoreFromEntropy turns into a score from 0 to 4.
 */
#include "storage/PasswordStrength.h"

#include <zxcvbn.h>

#include <cmath>
#include <string>

#include "platform/SecureMemory.h"

bool IsWeakPasswordQuick(std::string_view password)
{
    // Counts bytes: "abc12" is weak at five, while "abcde1" passes.
    if (password.size() < 6)
        return true;
    bool letter = false;
    bool digit = false;
    for (const char c : password) {
        letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        digit = digit || (c >= '0' && c <= '9');
    }
    return !letter || !digit;
}

int ZxcvbnScoreFromEntropy(double bits)
{
    // Compared as log2(guesses), which keeps large estimates finite.
    constexpr double kMargin = 5;
    // The score is the number of thresholds reached. 20 bits passes about 9.97 and 19.93 but not
    // 26.58, giving 2.
    static const double thresholds[] = {std::log2(1e3 + kMargin), std::log2(1e6 + kMargin), std::log2(1e8 + kMargin),
                                        std::log2(1e10 + kMargin)};
    if (std::isnan(bits))
        return 0;
    int score = 0;
    for (const double threshold : thresholds)
        if (bits >= threshold)
            ++score;
    return score;
}

double CPasswordStrengthEstimator::EntropyBits(std::string_view password) const
{
    // A C string ends at its first zero byte, so the length limit below is applied to that part
    // only.
    if (const auto zero = password.find('\0'); zero != std::string_view::npos)
        password = password.substr(0, zero);
    if (password.size() > kMaxEstimatedPasswordBytes) {
        std::size_t cut = kMaxEstimatedPasswordBytes;
        // Back off over UTF-8 continuation bytes so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(password[cut]) & 0xC0) == 0x80)
            --cut;
        password = password.substr(0, cut);
    }
    std::string text(password); // the estimator wants a terminated text
    const double bits = ZxcvbnMatch(text.c_str(), nullptr, nullptr);
    SecureClear(text);
    return bits;
}
