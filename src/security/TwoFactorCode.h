#pragma once

#include <string_view>

#include "cloud/CloudClient.h"

// SIGN IN of the two-factor dialog: the code as typed (no trimming, no check
// of its length or digits) in 8-bit text to the service, which tells the
// person every failure itself. True when the service accepted it (key47 set).
[[nodiscard]] bool SubmitTwoFactorCode(ICloudClient& cloud, std::wstring_view code);

inline constexpr wchar_t kTwoFactorCaption[] = L"Two Factor Authentication Code";
inline constexpr wchar_t kTwoFactorNotice[] =
    L"You have enabled 2-Factor Authentication. \n6-digit code has been sent to your Tarnwick Vault email.";
inline constexpr wchar_t kTwoFactorCue[] = L"Enter Authorization Code";
