#pragma once

#include <string>

#include "security/UnlockAttempt.h"

// The unlock sheet's own decisions, free of windows.
namespace UnlockSheetModel {

// "Tarnwick Vault" and the version, or "Tarnwick Reset" before a reset.
std::wstring Title(bool resetMode);

// OK works only on the text page, while it holds text, outside an attempt
// and below the limit.
bool IsOkEnabled(UnlockPage page, bool hasText, bool busy, bool limitReached);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// Where a sheet of `width` by `height` goes to sit centred on the main
// window's rectangle (already fitted into its monitor).
Rect CentreOn(const Rect& mainWindow, int width, int height);

// Why OK counts down before it checks: from the third failure on, each
// attempt waits. Empty below that.
std::wstring WaitNotice(int failures);

inline constexpr wchar_t kAppName[] = L"Tarnwick Vault";
inline constexpr wchar_t kResetNotice[] = L"Confirm your password to proceed with the reset.";
inline constexpr wchar_t kPasswordCue[] = L"Enter your Password";
inline constexpr wchar_t kForgotLink[] = L"Forgot Password? Send hint by email";
inline constexpr wchar_t kForgotLinkHere[] = L"Forgot Password? Show hint";
// The link says what it does: shows the hint kept here, or has it mailed.
inline const wchar_t* ForgotLinkText(bool hintKeptHere)
{
    return hintKeptHere ? kForgotLinkHere : kForgotLink;
}

} // namespace UnlockSheetModel
