#pragma once

#include <string>

// The decisions of the first-start dialogs, free of windows: what a typed
// value must be and what it stores. Until the set-up wizard exists, plain
// prompts use these.
namespace StartupDialogModel {

// An empty text when the address is taken: key17 stored, and with no cloud
// service to ask, key40 := 7 (a new account) when the vault holds no check
// value, else 9 (offline). Otherwise what is wrong.
std::wstring AcceptEmail(const std::wstring& email);

// An empty text when the two typed passwords may become the master password;
// otherwise what is wrong.
std::wstring CheckNewPassword(const std::wstring& password, const std::wstring& repeated);
// Stores the account e-mail and the password's check value in the vault and
// makes it the master password.
[[nodiscard]] bool ApplyNewPassword(const std::wstring& password);

// The sync method of an account without the cloud: none (key42 := 3), in
// offline mode (key72 := 1).
void StoreAccountTypeWithoutCloud();
// The set-up complete flag (key06 := 1).
void StoreSetupComplete();

inline constexpr std::size_t kMinPasswordLength = 8;

} // namespace StartupDialogModel
