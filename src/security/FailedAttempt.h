#pragma once

#include <functional>
#include <string>
#include <vector>

class CFailedAttempts;

// What counting a failed password attempt needs; shared by the unlock sheet
// and the update-password dialog, whose failures add up.
struct FailedAttemptServices {
    CFailedAttempts* failures = nullptr;
    // The attempts label: its text, and whether it is revealed now.
    std::function<void(const std::wstring& text, bool reveal)> setAttemptsLabel;
    std::function<void()> blockAccount;
    // Erases the local data when key83 asks for it.
    std::function<void()> onAttemptLimitReached;
};

struct FailedAttemptResult {
    int count = 0;
    bool limitReached = false; // the account is blocked and the program must end
};

// Counts one failure. Below the limit: the label, message 101 and at the
// fifth failure message 25 with the label revealed. At the limit: the block
// (first: it names the account from the preferences that the erase
// removes), the erase and message 47. `messages` receives the ids shown.
FailedAttemptResult CountFailedAttempt(const FailedAttemptServices& services, std::vector<int>& messages);

// "%d Attempts Left." and the text at the limit.
std::wstring AttemptsLeftText(int failures);
inline constexpr wchar_t kAttemptLimitText[] = L"You have reached maximum attempt limit.";
