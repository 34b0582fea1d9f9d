#pragma once

#include <string>

// Texts of the account panel, the about box and the activation dialog.

// key42: 1 "Cloud Sync", 2 "WiFi Sync", 3 "No Sync", else "Not Set".
std::wstring SyncMethodText(int syncMethod);

// The about box's notice; it ends with the current year, never before 2016.
std::wstring CopyrightNotice();

// "OK, I have activated": what asking the service again came to. Only
// Activated ends the dialog and starts a cloud sync; a check that failed
// has told the person why and the dialog stays.
enum class ActivationCheck { Activated, Waiting, Failed };
ActivationCheck RecheckActivation();

inline constexpr wchar_t kActivationCheckFailedText[] =
    L"Tarnwick Vault could not confirm with the Tarnwick server that your account is activated. Please check your "
    L"connection and try again.";
