#pragma once

#include <string>
#include <vector>

class CINIAppPrefs;

inline constexpr wchar_t kNoClassChosenText[] = L"Atleast one option has to be selected.";

// The password generator dialog without its window: the classes and length
// it opens with (key53, key56), the symbols and pronounceable coupling, the
// presets, the strength of the settings and the ten candidates.
class CGeneratorSettingsModel {
public:
    static constexpr int kMinLength = 4;
    static constexpr int kMaxLength = 32;
    static constexpr int kCandidates = 10;
    enum Preset { kHigh, kMedium, kLow };

    explicit CGeneratorSettingsModel(CINIAppPrefs& prefs);

    bool lower = false;
    bool upper = false;
    bool digits = false;
    bool symbols = false;
    bool pronounceable = false;
    int length = 8;

    // Symbols on clears and disables Pronounceable; off ticks and enables it.
    void SetSymbols(bool on);
    void SetPronounceable(bool on);
    // Pronounceable passwords are at most 30 characters long: the length
    // offered (and kept) is at most that while it is chosen.
    int MaxLength() const;
    bool IsPronounceableEnabled() const { return m_pronounceableEnabled; }
    // "High", "Medium" or "Low"; anything else changes nothing.
    void ApplyPreset(int preset);
    // The preset whose classes and Pronounceable the settings are, shown in
    // the Strength box; -1 for settings no preset makes.
    int MatchingPreset() const;
    // One step of the spin control, kept within 4 and MaxLength.
    void StepLength(int step);
    int Score() const;

    // Draws ten candidates, sorted; false with a warning when no class is
    // ticked. Stores the classes (key53).
    bool Generate();
    const std::vector<std::wstring>& Candidates() const { return m_candidates; }
    bool IsOkEnabled() const { return m_okEnabled; }

private:
    void FitLength();

    CINIAppPrefs& m_prefs;
    bool m_pronounceableEnabled = true;
    bool m_okEnabled = false;
    std::vector<std::wstring> m_candidates;
};
