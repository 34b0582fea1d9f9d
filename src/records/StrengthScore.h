#pragma once

// How strong the generator's settings make its passwords, from 0 to 100:
// 10 for each option on, then 1.2 per character (50 for lengths above 125).
// It rates the settings, not a password.
struct GeneratorOptions {
    int length = 0;
    bool lower = false;
    bool upper = false;
    bool digits = false;
    bool symbols = false;
    bool other = false; // never set by the dialog
};
int ScoreGeneratorOptions(const GeneratorOptions& options);

// The strength bar's width in pixels for a score.
int StrengthBarWidth(int score);
