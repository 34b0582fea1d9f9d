#include "security/SetupWizard.h"

#include <algorithm>

#include "controls/StringTable.h"
#include "cloud/HttpErrors.h"
#include "platform/CaseFold.h"
#include "platform/FileLog.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "security/ChangePassword.h"
#include "security/ServiceWait.h"
#include "session/SessionState.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace SetupWizard {

namespace {

constexpr int kMsgNeedsInternet = 8;
constexpr int kMsgInvalidEmail = 9;
constexpr int kMsgPasswordsDiffer = 239;
constexpr int kMsgEmptyPassword = 238;
constexpr int kMsgHintIsPassword = 31;
constexpr int kMsgChooseType = 29;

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
    services.masterPassword = [] { return GetCurrentDatabase()->GetPasswordText(); };
    return services;
}

std::wstring NormaliseEmail(std::wstring typed)
{
    typed = FoldCase(typed);
    const auto first = typed.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return {};
    const auto last = typed.find_last_not_of(L" \t\r\n");
    return typed.substr(first, last - first + 1);
}

namespace {

// Checks the typed address and keeps it in key17; false (told) for one that
// is not an address.
bool KeepEmail(const Services& services, const std::wstring& typed)
{
    const std::wstring email = NormaliseEmail(typed);
    if (email.empty() || !CAppUtility::GetInstance().IsValidEmail(WideToAnsi(email))) {
        (void)ShowTableMessage(kMsgInvalidEmail);
        return false;
    }
    services.prefs->SetAccountEmail(email);
    return true;
}

} // namespace

StepResult SubmitEmail(const Services& services, const std::wstring& typed)
{
    // Without a connection the address is still checked and kept: the person
    // may go on without the service under it.
    if (!KeepEmail(services, typed))
        return StepResult::Stay;
    if (!services.isInternetConnected())
        return StepResult::Unreachable;
    // On a thread of its own, while the wait window shows: a service that
    // takes the connection and never answers must not freeze this window.
    auto& offline = CSessionState::GetInstance().continuedOffline;
    const std::uint8_t wasOffline = offline;
    const LoginResult check = WaitForService([cloud = services.cloud] {
        bool resetPassword = false;
        int syncMethod = 0;
        return cloud->CheckUser(resetPassword, syncMethod);
    });
    // Going on offline here only ends this check: the step offers its own
    // ways on, and a later unlock asks the service again.
    offline = wasOffline;
    if (check.code >= 400 && check.code <= 599) {
        ShowHttpError(check.code);
        return StepResult::Unreachable;
    }
    // Only the service's own reply tells whether the account exists.
    if (check.code < 1 || !check.fromServer) {
        LogPrintf("Set-up: the account check did not reach the service (%d)", check.code);
        return StepResult::Unreachable;
    }
    return StepResult::Next;
}

StepResult ContinueWithoutCloud(const Services& services, const std::wstring& typed)
{
    if (!KeepEmail(services, typed))
        return StepResult::Stay;
    LogPrintf("Set-up: going on without the cloud service");
    return StepResult::Next;
}

namespace {

// The service creates the account of key17; Next only when it did.
StepResult SignUp(const Services& services, std::string_view password, const std::wstring& hint, bool upgrade)
{
    const int created = services.cloud->SaveUser(password, hint, upgrade);
    if (created == 1)
        return StepResult::Next;
    // 0 follows an HTTP error the client has shown, or a refusal.
    if (created != 0)
        Tell(kNoAccountCreatedText);
    return StepResult::Stay;
}

} // namespace

StepResult SubmitPassword(const Services& services, const std::wstring& password, const std::wstring& confirmation,
                          const std::wstring& hint, bool upgrade)
{
    int problem = 0;
    if (!services.withoutCloud && !services.isInternetConnected())
        problem = kMsgNeedsInternet;
    else
        problem =
            ChangePassword::CheckNewTextPassword(password, confirmation, hint, kMsgEmptyPassword, kMsgPasswordsDiffer);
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
    if (!services.withoutCloud) {
        if (const StepResult signedUp = SignUp(services, secret.View(), hint, upgrade); signedUp != StepResult::Next)
            return signedUp;
    }
    if (!services.storeAccountEmail(services.prefs->GetAccountEmail()) ||
        !services.storePasswordCheckValue(secret.View())) {
        LogPrintf("Set-up: the vault did not store the new password");
        Tell(services.withoutCloud ? kLocalVaultNotSetUpText : kVaultNotSetUpText);
        return StepResult::Failed;
    }
    // Without the service the hint stays here, for "Forgot Password?".
    if (services.withoutCloud)
        services.prefs->SetLocalPasswordHint(hint);
    return StepResult::Next;
}

StepResult SubmitSignUp(const Services& services, const std::wstring& hint)
{
    if (!services.isInternetConnected()) {
        (void)ShowTableMessage(kMsgNeedsInternet);
        return StepResult::Stay;
    }
    const CSecretText password = services.masterPassword();
    std::wstring wide = AnsiToWide(password.View());
    const bool revealed = ChangePassword::HintRevealsPassword(hint, wide);
    SecureClear(wide);
    if (revealed) {
        (void)ShowTableMessage(kMsgHintIsPassword);
        return StepResult::Stay;
    }
    const StepResult signedUp = SignUp(services, password.View(), hint, false);
    // The service keeps the hint from now on and mails it when asked.
    if (signedUp == StepResult::Next)
        services.prefs->SetLocalPasswordHint(L"");
    return signedUp;
}

StepResult SubmitAccountType(const Services& services, int method)
{
    if (method < 1 || method > 3) {
        (void)ShowTableMessage(kMsgChooseType);
        return StepResult::Stay;
    }
    if (services.withoutCloud) {
        if (method == kSyncMethodCloud) {
            (void)ShowTableMessage(kMsgChooseType);
            return StepResult::Stay;
        }
        services.prefs->SetSyncMethod(method);
        services.prefs->SetOfflineMode(1);
        return StepResult::Next;
    }
    // The step ends only once the service holds the choice.
    if (services.cloud->SaveSyncMethod(method) != 1) {
        Tell(kAccountTypeNotSavedText);
        return StepResult::Stay;
    }
    services.prefs->SetSyncMethod(method);
    return StepResult::Next;
}

void CompleteSetup(const Services& services)
{
    services.prefs->SetSetupComplete();
}

} // namespace SetupWizard
