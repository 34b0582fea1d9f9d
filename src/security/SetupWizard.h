#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cloud/CloudClient.h"
#include "platform/SecureMemory.h"

class CINIAppPrefs;

// The decisions of the first-run set-up steps, free of windows. Every step
// tells the person what went wrong itself and says whether it may close.
namespace SetupWizard {

struct Services {
    std::shared_ptr<CINIAppPrefs> prefs;
    std::shared_ptr<ICloudClient> cloud;
    std::function<bool()> isInternetConnected;
    // The vault's part of a sign-up: the account e-mail and the password's
    // check value (the password becomes the master password).
    std::function<bool(const std::wstring& email)> storeAccountEmail;
    std::function<bool(std::string_view password)> storePasswordCheckValue;
    // The open vault's master password (8-bit), for a sign-up that comes
    // after the vault was set up without the service.
    std::function<CSecretText()> masterPassword;
    // The person went on without the cloud service: the steps keep
    // everything on this computer and send nothing.
    bool withoutCloud = false;
    static Services Program();
};

// What a step's confirming button came to.
enum class StepResult {
    Stay,       // the dialog stays open
    Next,       // the step is done
    Failed,     // set-up cannot go on (told): the program ends with key06 clear
    Unreachable // the account check did not reach the service: try again, or
                // go on without it
};

// As the e-mail step takes a typed address: lower-cased, then trimmed.
std::wstring NormaliseEmail(std::wstring typed);

// NEXT of the e-mail step: 9 for an invalid address; key17 := the address;
// the account check stores key40. Unreachable when there is no connection
// or the check got no answer of the service (an HTTP error is told first),
// so that the person can try again or go on without the service.
StepResult SubmitEmail(const Services& services, const std::wstring& typed);

// "Continue without cloud" of the e-mail step: the typed address (9 when it
// is not one) becomes key17, the vault's account name; no request is made.
StepResult ContinueWithoutCloud(const Services& services, const std::wstring& typed);

// NEXT of the password step: 8, 238, 239, 30, 31 in order, and a password
// Windows-1252 cannot hold is refused before the sign-up; a created account
// stores its e-mail and check value in the vault. Without the cloud service
// the same rules (no connection needed) and the vault's part only.
StepResult SubmitPassword(const Services& services, const std::wstring& password, const std::wstring& confirmation,
                          const std::wstring& hint, bool upgrade);

// The sign-up of a vault that already has its e-mail (key17) and master
// password: 8 without a connection, 31 for a hint equal to the password,
// then the service creates the account.
StepResult SubmitSignUp(const Services& services, const std::wstring& hint);

// The account-type step: 1 cloud, 2 local Wi-Fi, 3 none, 0 nothing chosen
// (message 29, stays). The service is told; key42 takes the method only
// when it answered 1. Closes either way. Without the cloud service only 2
// and 3 are offered: key42 takes the choice and offline mode (key72) is set.
StepResult SubmitAccountType(const Services& services, int method);

// The last step: key06 := 1.
void CompleteSetup(const Services& services);

inline constexpr wchar_t kEmailIntro[] =
    L"To get started, we need to validate the email you'll use with Tarnwick Vault for security purposes. We'll be "
    L"sending an activation email to the address below, so make sure it is a real email address you can check:";
inline constexpr wchar_t kUpgradeIntro[] =
    L"Tarnwick has been updated successfully!\n\nTarnwick 8 enables great new features like Automatic Backup and a "
    L"personal Security Dashboard. Give it a try!";
inline constexpr wchar_t kNoConnectionText[] =
    L"Tarnwick Vault cannot reach the cloud service: this computer has no Internet connection, no service address "
    L"is set, or the service did not answer.\n\nTry again, or continue without cloud: your vault stays on this "
    L"computer under this e-mail, and you can move it to the cloud later in the Sync settings.";
inline constexpr wchar_t kCloudDisabledText[] = L"Needs the cloud service, which could not be reached.";
inline constexpr wchar_t kSignUpIntro[] =
    L"There is no cloud account for this e-mail yet. It is created with your master password; you may add a hint.";
inline constexpr wchar_t kLocalVaultNotSetUpText[] =
    L"The vault on this computer could not store its password. Tarnwick Vault closes now; start it again to set it "
    L"up.";
inline constexpr wchar_t kAccountTypeNotSavedText[] =
    L"The account type could not be saved on the Tarnwick server. Please check your connection and try again.";
inline constexpr wchar_t kNoAccountCreatedText[] = L"No account was created. Please try again.";
inline constexpr wchar_t kVaultNotSetUpText[] =
    L"Your account was created, but the vault on this computer could not store its password. Tarnwick Vault closes "
    L"now; start it again to unlock with your new password.";
inline constexpr wchar_t kPasswordCharactersText[] =
    L"The master password holds characters that cannot be used in it. Please choose another.";

} // namespace SetupWizard
