/*
 * Checks what the first-start dialogs collect and stores it in the preferences or the vault. The
 * checking functions return an empty text for success and otherwise the sentence to show.
 * AcceptEmail has to come before ApplyNewPassword, which reads the address back from the
 * preferences.
 */
#include "app/StartupDialogModel.h"

#include "app/StartupSequence.h"
#include "items/Bytes.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
#include "platform/utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace StartupDialogModel {

namespace {

constexpr int kAuthOfflineStatus = 9;

} // namespace

std::wstring AcceptEmail(const std::wstring& email)
{
    const std::string address = WideToUtf8(email);
    if (!CAppUtility::GetInstance().IsValidEmail(address))
        return L"Please enter a valid e-mail address.";
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetAccountEmail(email);
    // A check value means the vault already has a password. The status is then 9, not
    // kAuthNoAccount, and CStartupSequence::FirstRun can send the person to the ordinary unlock.
    const bool vaultHasPassword = GetCurrentDatabase()->GetPasswordCheckValue().Length() != 0;
    prefs->SetAuthStatus(vaultHasPassword ? kAuthOfflineStatus : kAuthNoAccount);
    return {};
}

std::wstring CheckNewPassword(const std::wstring& password, const std::wstring& repeated)
{
    // The length is tested first, so "abc" and "abd" are reported as too short, not as different.
    if (password.size() < kMinPasswordLength)
        return L"The master password must have at least 8 characters.";
    if (password != repeated)
        return L"The two passwords are not the same.";
    // ApplyNewPassword converts the password to ANSI, where such characters could not be kept.
    if (!IsRepresentableInAnsi(password))
        return L"The master password holds characters that cannot be used in it. Please choose another.";
    return {};
}

bool ApplyNewPassword(const std::wstring& password)
{
    const auto database = GetCurrentDatabase();
    const CSecretText secret = WideToAnsiSecret(password);
    // If the e-mail cannot be stored, the check value is not written either.
    return database->StoreAccountEmail(CAppPrefMgr::GetInstance()->GetAccountEmail()) &&
           database->StorePasswordCheckValue(secret.View());
}

void StoreAccountTypeWithoutCloud()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetSyncMethod(kSyncMethodNone);
    // With no service to ask, the unlock checks on this computer only.
    prefs->SetOfflineMode(1);
}

void StoreSetupComplete()
{
    CAppPrefMgr::GetInstance()->GetPrefs()->SetSetupComplete();
}

} // namespace StartupDialogModel
