#include "security/SetupWizard.h"

#include <algorithm>
#include <cwctype>

#include "app/StringTable.h"
#include "platform/FileLog.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
#include "platform/utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace SetupWizard {

namespace {

constexpr int kMsgNeedsInternet = 8;
constexpr int kMsgInvalidEmail = 9;
constexpr int kMsgPasswordsDiffer = 239;
constexpr int kMsgEmptyPassword = 238;
constexpr int kMsgTooShort = 30;
constexpr int kMsgHintIsPassword = 31;
constexpr int kMsgChooseType = 29;
constexpr std::size_t kMinPasswordLength = 8;

void Tell(const std::wstring& text)
{
    (void)GetUIServices()->ShowMessageText(text, std::wstring(kApplicationTitle), UIButtons::Ok);
}

} // namespace

Services Services::Program()
{
    Services services;
    services.prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    services.cloud = GetCloudClient();
    services.isInternetConnected = [] { return CAppUtility::GetInstance().IsInternetConnected(); };
    services.storeAccountEmail = [](const std::wstring& email) {
        return GetCurrentDatabase()->StoreAccountEmail(email);
    };
    // A vault that already has a check value keeps it unless it is this
    // password's: its texts are under that key.
    services.storePasswordCheckValue = [](std::string_view password) {
        const auto database = GetCurrentDatabase();
        const PasswordPresence presence = database->HasPassword();
        if (presence == PasswordPresence::Present && !database->CheckPassword(password)) {
            LogPrintf("Set-up: the vault already has another password; not relabelled");
            return false;
        }
        return presence != PasswordPresence::Unreadable && database->StorePasswordCheckValue(password);
    };
    return services;
}

std::wstring NormaliseEmail(std::wstring typed)
{
    std::transform(typed.begin(), typed.end(), typed.begin(), [](wchar_t c) { return std::towlower(c); });
    const auto first = typed.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return {};
    const auto last = typed.find_last_not_of(L" \t\r\n");
    return typed.substr(first, last - first + 1);
}

StepResult SubmitEmail(const Services& services, const std::wstring& typed)
{
    if (!services.isInternetConnected()) {
        (void)ShowTableMessage(kMsgNeedsInternet);
        return StepResult::Stay;
    }
    const std::wstring email = NormaliseEmail(typed);
    if (email.empty() || !CAppUtility::GetInstance().IsValidEmail(WideToAnsi(email))) {
        (void)ShowTableMessage(kMsgInvalidEmail);
        return StepResult::Stay;
    }
    services.prefs->SetAccountEmail(email);
    bool resetPassword = false;
    int syncMethod = 0;
    const LoginResult check = services.cloud->CheckUser(resetPassword, syncMethod);
    if (check.code == kNoConnectionCode) {
        (void)ShowTableMessage(kMsgNeedsInternet);
        return StepResult::Stay;
    }
    if (check.code >= 400 && check.code <= 599)
        return StepResult::Stay; // the client has told the person
    return StepResult::Next;
}

StepResult SubmitPassword(const Services& services, const std::wstring& password, const std::wstring& confirmation,
                          const std::wstring& hint, bool upgrade)
{
    int problem = 0;
    if (!services.isInternetConnected())
        problem = kMsgNeedsInternet;
    else if (password.empty() || confirmation.empty())
        problem = kMsgEmptyPassword;
    else if (password != confirmation)
        problem = kMsgPasswordsDiffer;
    else if (password.size() < kMinPasswordLength)
        problem = kMsgTooShort;
    else if (hint == password)
        problem = kMsgHintIsPassword;
    if (problem != 0) {
        (void)ShowTableMessage(problem);
        return StepResult::Stay;
    }
    // Two passwords that became the same 8-bit text would both open the vault.
    if (!IsRepresentableInAnsi(password)) {
        Tell(kPasswordCharactersText);
        return StepResult::Stay;
    }
    const CSecretText secret = WideToAnsiSecret(password);
    const int created = services.cloud->SaveUser(secret.View(), hint, upgrade);
    if (created != 1) {
        // 0 follows an HTTP error the client has shown, or a refusal.
        if (created != 0)
            Tell(kNoAccountCreatedText);
        return StepResult::Stay;
    }
    if (!services.storeAccountEmail(services.prefs->GetAccountEmail()) ||
        !services.storePasswordCheckValue(secret.View())) {
        LogPrintf("Set-up: the vault did not store the new account's password");
        Tell(kVaultNotSetUpText);
        return StepResult::Failed;
    }
    return StepResult::Next;
}

StepResult SubmitAccountType(const Services& services, int method)
{
    if (method < 1 || method > 3) {
        (void)ShowTableMessage(kMsgChooseType);
        return StepResult::Stay;
    }
    if (services.cloud->SaveSyncMethod(method) == 1)
        services.prefs->SetSyncMethod(method);
    return StepResult::Next;
}

void CompleteSetup(const Services& services)
{
    services.prefs->SetSetupComplete();
}

} // namespace SetupWizard
