#pragma once

#include <functional>
#include <string>

// Stops operations while the account's e-mail address is not verified (the
// stored auth status, key40, is 10): shows the e-mail verification dialog
// and returns true, so the caller stops; otherwise returns false at once.
// Window thread only.
bool CheckActivation();

// The verification dialog (or its stand-in) at once, whatever key40 says.
void ShowActivationDialog();

// The verification dialog, installed by the window that implements it.
// Until then a message box with the dialog's explanation stands in for it.
void SetActivationDialog(std::function<void()> showDialog);

// The dialog's explanation; %s is the account e-mail.
inline constexpr wchar_t kActivationExplanation[] =
    L"Your application is in read only mode. You will receive an email with an activation link, to validate your "
    L"email :\n\n%s";
// The explanation with the account e-mail in its place.
std::wstring ActivationExplanation(const std::wstring& email);
