/*
 * Holds the settings of the password generator dialog and draws the candidates it offers. The
 * constructor reads the classes and length from the preferences; the setters and presets then
 * change the fields and finish with FitLength, because the longest length allowed depends on
 * pronounceable. Generate turns the fields into a class mask, stores it and replaces the candidate
 * list, which in turn decides whether OK is enabled.
 */
#include "records/GeneratorSettingsModel.h"

#include <algorithm>

#include "items/PasswordGenerator.h"
#include "platform/HtmlTagCheck.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/INIAppPrefs.h"
#include "records/StrengthScore.h"

namespace {

// Draws of a candidate the form would refuse as markup before giving up.
constexpr int kDrawsPerCandidate = 100;

} // namespace

CGeneratorSettingsModel::CGeneratorSettingsModel(CINIAppPrefs& prefs) : m_prefs(prefs)
{
    const int classes = prefs.GetGeneratorCharClasses();
    lower = (classes & kPasswordLower) != 0;
    upper = (classes & kPasswordUpper) != 0;
    digits = (classes & kPasswordDigits) != 0;
    symbols = (classes & kPasswordSymbols) != 0;
    pronounceable = (classes & kPasswordPronounceable) != 0;
    length = prefs.GetGeneratorLength();
    // A stored length below 4 becomes 8, while one that is too long is left to SetSymbols below to
    // clamp: 40 ends as 32 when symbols are on.
    if (length < kMinLength)
        length = 8;
    SetSymbols(symbols);
}

int CGeneratorSettingsModel::MaxLength() const
{
    return pronounceable ? static_cast<int>(kMaxPronounceableLength) : kMaxLength;
}

void CGeneratorSettingsModel::FitLength()
{
    length = std::clamp(length, kMinLength, MaxLength());
}

void CGeneratorSettingsModel::SetSymbols(bool on)
{
    symbols = on;
    pronounceable = !on;
    m_pronounceableEnabled = !on;
    FitLength();
}

void CGeneratorSettingsModel::SetPronounceable(bool on)
{
    pronounceable = on;
    FitLength();
}

void CGeneratorSettingsModel::ApplyPreset(int preset)
{
    switch (preset) {
    case kHigh:
        lower = upper = digits = symbols = true;
        pronounceable = false;
        m_pronounceableEnabled = false;
        break;
    case kMedium:
        // SetSymbols never leaves symbols and pronounceable on together, so this preset has to set
        // the fields directly.
        lower = digits = symbols = true;
        upper = false;
        pronounceable = true;
        m_pronounceableEnabled = false;
        break;
    case kLow:
        lower = upper = digits = true;
        symbols = false;
        pronounceable = true;
        m_pronounceableEnabled = true;
        break;
    default:
        break;
    }
    FitLength();
}

int CGeneratorSettingsModel::MatchingPreset() const
{
    for (const int preset : {kHigh, kMedium, kLow}) {
        // Each preset is tried on a copy, so the live settings stay as they are. Length is not
        // compared.
        CGeneratorSettingsModel made(*this);
        made.ApplyPreset(preset);
        if (made.lower == lower && made.upper == upper && made.digits == digits && made.symbols == symbols &&
            made.pronounceable == pronounceable)
            return preset;
    }
    return -1;
}

void CGeneratorSettingsModel::StepLength(int step)
{
    length += step;
    FitLength();
}

int CGeneratorSettingsModel::Score() const
{
    return ScoreGeneratorOptions({length, lower, upper, digits, symbols, false});
}

bool CGeneratorSettingsModel::Generate()
{
    std::uint16_t classes = (lower ? kPasswordLower : 0) | (upper ? kPasswordUpper : 0) |
                            (digits ? kPasswordDigits : 0) | (symbols ? kPasswordSymbols : 0);
    // Pronounceable alone does not count as a class. Returning here leaves the stored classes and
    // the earlier candidates untouched.
    if (classes == 0) {
        if (const auto ui = GetUIServices())
            (void)ui->ShowMessageText(kNoClassChosenText, L"Tarnwick Vault", UIButtons::Ok);
        return false;
    }
    if (pronounceable)
        classes |= kPasswordPronounceable;
    // The fields may have been set directly.
    FitLength();
    m_prefs.SetGeneratorCharClasses(classes);
    // clear() releases the strings without overwriting them, so the old passwords are wiped first.
    for (std::wstring& old : m_candidates)
        SecureClear(old);
    m_candidates.clear();
    for (int i = 0; i < kCandidates; ++i) {
        // The form refuses text that reads as markup ("<p" and the like).
        std::wstring candidate;
        for (int draw = 0; draw < kDrawsPerCandidate; ++draw) {
            // FitLength has brought the length within 4 to 32, so the cast loses nothing.
            std::string drawn = GeneratePassword(static_cast<std::uint16_t>(length), classes);
            candidate = AnsiToWide(drawn);
            SecureClear(drawn);
            if (HasNoHtmlTags(candidate))
                break;
            SecureClear(candidate);
        }
        // Empty strings are left out, so the list can hold fewer than kCandidates.
        if (!candidate.empty())
            m_candidates.push_back(std::move(candidate));
    }
    std::sort(m_candidates.begin(), m_candidates.end());
    m_okEnabled = !m_candidates.empty();
    return m_okEnabled;
}
