#pragma once

#include <functional>
#include <memory>

#include "cloud/CloudClient.h"

// Auth status of an e-mail without a cloud account yet (a new user).
inline constexpr int kAuthNoAccount = 7;

// Before a vault moves to cloud sync: the account check, and for an e-mail
// that has no account yet (a vault set up without the service) the sign-up
// with the vault's e-mail and master password.
struct CloudAccountServices {
    std::shared_ptr<ICloudClient> cloud;
    // The password step's dialog, pre-filled with the vault's e-mail and
    // master password and asking only for the hint; true once the service
    // created the account, false when the person closed it.
    std::function<bool()> runSignUpDialog;
};

// True when the account exists and the switch may go on. Otherwise nothing
// changed and the person has been told why (a closed sign-up is told
// nothing more).
[[nodiscard]] bool PrepareCloudAccount(const CloudAccountServices& services);

inline constexpr wchar_t kCloudUnreachableText[] =
    L"The cloud service could not be reached, so your vault stays on this computer. Please check your connection "
    L"and the service's address, and try again.";
