/*
 * Decides whether a typed master password unlocks the vault, weighing the vault's own check value
 * against the reply of the cloud service. Run copies the entry and the services into a
 * PendingAttempt, which Check judges after the lockout countdown, and the outcome goes to the
 * caller's callback. A local mismatch is counted as a failure without a login, while a local match
 * can open the vault even when the service does not answer. An entry the service accepts is taken
 * over by the vault, after a password update if its items are under another password. Forgotten
 * passwords are served apart from this, with a hint kept here or mailed by the service.
 */
#include "security/UnlockAttempt.h"

#include "security/ServiceWait.h"
#include "controls/StringTable.h"
#include "session/SessionState.h"
#include "cloud/HttpErrors.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "utility/FailedAttempts.h"
#include "security/FailedAttempt.h"
#include "storage/CurrentDatabase.h"

namespace {

constexpr int kMsgHintQuestion = 54;

// Auth codes of the service that this attempt acts on.
constexpr int kAuthPasswordChanged = 2;
constexpr int kAuthBlocked = 3;
constexpr int kAuthPasswordChangedElsewhere = 8;

// 12, 14 and 16 are accepting codes too, so the session may be closed while the unlock still
// succeeds.
bool EndsSession(int code)
{
    return code == kAuthOffline || code == 12 || code == 14 || code == 16;
}

// The program's preferences file.
class CProgramUnlockPrefs final : public IUnlockPrefs {
public:
    CProgramUnlockPrefs() : m_prefs(CAppPrefMgr::GetInstance()->GetPrefs()) {}
    bool GetSetupComplete() override { return m_prefs->GetSetupComplete(); }
    bool GetOfflineMode() override { return m_prefs->GetOfflineMode() != 0; }
    bool GetTwoFactorEnabled() override { return m_prefs->GetTwoFactorEnabled() != 0; }
    bool GetTwoFactorVerified() override { return m_prefs->GetTwoFactorVerified() != 0; }
    std::wstring GetAccountEmail() override { return m_prefs->GetAccountEmail(); }
    void SetUnlockMode(UnlockPage page) override { m_prefs->SetUnlockMode(static_cast<int>(page)); }

private:
    std::shared_ptr<CINIAppPrefs> m_prefs;
};

// The current vault, looked up at each call.
class CCurrentVault final : public IUnlockVault {
public:
    PasswordPresence HasPassword() override { return GetCurrentDatabase()->HasPassword(); }
    bool CheckPassword(std::string_view entry) override { return GetCurrentDatabase()->CheckPassword(entry); }
    bool StorePasswordCheckValue(std::string_view entry) override
    {
        return GetCurrentDatabase()->StorePasswordCheckValue(entry);
    }
    bool StoreAccountEmail(const std::wstring& email) override
    {
        return GetCurrentDatabase()->StoreAccountEmail(email);
    }
    void LoadForUpdate() override
    {
        // A failed load is only logged; the callers go on to the update dialog all the same.
        if (const int result = GetCurrentDatabase()->LoadAndApplySort(); result != CDatabaseObj::kLoadOk)
            LogPrintf("Unlock: the vault did not load before the password update (%d)", result);
    }
};

// The installed cloud client.
class CInstalledCloud final : public IUnlockCloud {
public:
    LoginResult Login(std::string_view entry) override { return LoginWaiting(entry); }
    void ShowHttpError(int status) override { ::ShowHttpError(status); }
    void CloseSession() override { (void)GetCloudClient()->CloseSession(); }
    void BlockAccount() override
    {
        if (GetCloudClient()->BlockAccount() != 1)
            LogPrintf("Unlock: the service did not confirm the account block");
    }
};

// A function-local static is built at first use, so a dialog can be installed without regard to
// the order of static initialisation.
UpdatePasswordDialog& UpdateDialogSlot()
{
    static UpdatePasswordDialog dialog;
    return dialog;
}

// NotRun means that set-up is unfinished or the vault has no readable check value; it is neither
// for nor against the entry.
enum class LocalCheck { NotRun, Match, Mismatch };
// Unavailable means the service was asked but gave no word on this entry; NotRun means it was not
// asked.
enum class ServerCheck { NotRun, Unavailable, Accepted, Refused };

// One attempt after its wait; the entry lives here until the verdict.
struct PendingAttempt {
    CUnlockAttempt::Services services;
    UnlockPage page = UnlockPage::Text;
    CSecretText entry;
    // The count before this attempt, handed to the lockout countdown; the outcome gets a fresh
    // count in Finish.
    int failures = 0;
    UnlockOutcome outcome;

    // Each message is recorded as well as shown; texts without a table number are recorded
    // elsewhere as 0.
    void Show(int messageId)
    {
        outcome.messages.push_back(messageId);
        (void)ShowTableMessage(messageId);
    }
    // Ends without a verdict on the entry: nothing counted, nothing unlocked.
    UnlockOutcome& Refuse(int messageId)
    {
        if (messageId != 0)
            Show(messageId);
        return Finish();
    }
    // The count is read last, so it includes a reset or a failure counted by this attempt.
    UnlockOutcome& Finish()
    {
        outcome.failures = services.failures->GetCount();
        return outcome;
    }
    // The vault's key and check value follow the entry once the service
    // accepted it; false when the vault could not take it (told).
    bool TakeAcceptedEntry(PasswordPresence presence, LocalCheck local, bool& updateRan);
    UnlockOutcome& Check();
    UnlockOutcome& CountFailure();
};

// Works in a fixed order: refuse an unreadable vault, re-encipher items under another password,
// then store. A vault without a password skips the middle step, having no check value to disagree
// with the entry.
bool PendingAttempt::TakeAcceptedEntry(PasswordPresence presence, LocalCheck local, bool& updateRan)
{
    IUnlockVault& vault = *services.vault;
    IUnlockPrefs& prefs = *services.prefs;
    const std::string_view secret = entry.View();
    // A check value that could not be read may still guard every text.
    if (presence == PasswordPresence::Unreadable) {
        LogPrintf("Unlock: the vault's password information could not be read; nothing stored");
        (void)GetUIServices()->ShowMessageText(kVaultNotUpdatedText, std::wstring(kApplicationTitle), UIButtons::Ok);
        outcome.messages.push_back(0);
        return false;
    }
    // Items under another password must be enciphered again, not relabelled.
    if (!updateRan && presence == PasswordPresence::Present && local != LocalCheck::Match &&
        !vault.CheckPassword(secret)) {
        if (!services.hasMainWindow)
            vault.LoadForUpdate();
        // A missing dialog counts as a cancelled one. Both quit before anything is stored, because
        // a new check value over items under the old password would make them unreadable.
        if (!services.runUpdatePasswordDialog || !services.runUpdatePasswordDialog()) {
            outcome.quit = true;
            return false;
        }
        updateRan = true;
    }
    bool stored = true;
    // The e-mail is written only while set-up is unfinished. If that fails, the check value is not
    // written either, so the vault does not take the password without its account name.
    if (!prefs.GetSetupComplete())
        stored = vault.StoreAccountEmail(prefs.GetAccountEmail());
    if (stored && !updateRan)
        stored = vault.StorePasswordCheckValue(secret);
    // A failed write does no harm after a local match: the check value already in the vault fits
    // this entry.
    if (stored || local == LocalCheck::Match)
        return true;
    LogPrintf("Unlock: the vault did not take the accepted password");
    (void)GetUIServices()->ShowMessageText(kVaultNotUpdatedText, std::wstring(kApplicationTitle), UIButtons::Ok);
    outcome.messages.push_back(0);
    return false;
}

// Runs the local check, then the login, then the verdict. For example, a set-up vault with a
// matching entry and reply code 0 gives Match and Unavailable, so the failures are reset and the
// vault opens. With the same reply but no local match, the attempt is refused and not counted.
UnlockOutcome& PendingAttempt::Check()
{
    IUnlockPrefs& prefs = *services.prefs;
    IUnlockVault& vault = *services.vault;
    const std::string_view secret = entry.View();
    const bool setupComplete = prefs.GetSetupComplete();
    outcome.attempted = true;

    // The local check: a set-up vault with a check value always decides
    // whether the entry is right, at any failure count; otherwise a person
    // past the limit with no service at hand could never get in again.
    const PasswordPresence presence = vault.HasPassword();
    LocalCheck local = LocalCheck::NotRun;
    if (setupComplete && presence == PasswordPresence::Present) {
        if (vault.CheckPassword(secret)) {
            local = LocalCheck::Match;
            // The match already stands, so a failed rewrite does not stop the unlock.
            if (!vault.StorePasswordCheckValue(secret))
                LogPrintf("Unlock: the check value could not be written again");
        } else {
            local = LocalCheck::Mismatch;
        }
    }

    ServerCheck server = ServerCheck::NotRun;
    // A local mismatch skips the login, as its verdict is a counted failure whatever the service
    // would say.
    if (!prefs.GetOfflineMode() && local != LocalCheck::Mismatch && services.isInternetConnected()) {
        // While set-up still waits for a two-factor code, the session is kept open even for codes
        // that would otherwise close it.
        const bool twoFactorPending = !setupComplete && prefs.GetTwoFactorEnabled() && !prefs.GetTwoFactorVerified();
        LoginResult reply;
        {
            CWaitCursorScope wait;
            reply = services.cloud->Login(secret);
        }
        int code = reply.code;
        // No answer of the service: the vault's own confirmation is enough.
        if (code < 1 && local != LocalCheck::Match)
            return Refuse(kMsgServerCommunicationError);
        if (code < 1) {
            server = ServerCheck::Unavailable;
        } else if (code >= 400 && code <= 599) {
            // A 503 for a set-up vault becomes kAuthOffline, which leaves the decision to the
            // local check. A 401, or any code from 400 to 599 during set-up, is shown and ends the
            // attempt uncounted.
            if (code == 401 || !setupComplete) {
                services.cloud->ShowHttpError(code);
                outcome.httpError = code;
                return Finish();
            }
            code = kAuthOffline; // the service counts as unreachable
        }
        bool updateRan = false;
        if (server == ServerCheck::Unavailable) {
            // Nothing more to ask of a service that did not answer.
        } else if (!reply.fromServer || code == kAuthOffline) {
            // Not the service's word on this entry: a stored state or no reply.
            server = ServerCheck::Unavailable;
            // The code may be an older stored state, such as 12. It then decides only whether the
            // session is closed; the state kept is offline.
            services.setAccountState(kAuthOffline);
            if (!twoFactorPending && EndsSession(code))
                services.cloud->CloseSession();
        } else if (code == kAuthPasswordChanged && !setupComplete) {
            // With set-up unfinished the local check has not run, so this refusal ends in
            // CountFailure.
            server = ServerCheck::Refused;
        } else {
            // The password was changed at the service, so the vault must follow through the update
            // dialog before the entry can be judged. Cancelling quits without counting a failure.
            if (code == kAuthPasswordChanged || code == kAuthPasswordChangedElsewhere) {
                if (!services.hasMainWindow)
                    vault.LoadForUpdate();
                if (!services.runUpdatePasswordDialog || !services.runUpdatePasswordDialog()) {
                    outcome.quit = true;
                    return Finish();
                }
                updateRan = true;
                // The reply dates from before the update, so the account state is read again and
                // judged in its place.
                code = services.getAccountState();
            }
            // Tested after the update as well, because the state just read may be a block. The
            // attempt quits at once, even after a local match, and the failure count stays as it
            // was.
            if (code == kAuthBlocked) {
                Show(kMsgAccountBlocked);
                services.onAttemptLimitReached();
                outcome.quit = outcome.block = true;
                return Finish();
            }
            // Only the state read after an update can be 0 or less here; it is not written back,
            // and IsAcceptingAuthCode turns it down.
            if (code > 0)
                services.setAccountState(code);
            if (!twoFactorPending && EndsSession(code))
                services.cloud->CloseSession();
            if (!IsAcceptingAuthCode(code))
                server = ServerCheck::Refused;
            else if (TakeAcceptedEntry(presence, local, updateRan))
                server = ServerCheck::Accepted;
            else
                return Finish();
        }
    }

    // The verdict: the vault's own check value is the word on the password.
    // A service that refuses an entry the vault confirmed has a problem with
    // the account, not with the password: nothing is counted.
    if (local == LocalCheck::Mismatch || (server == ServerCheck::Refused && local != LocalCheck::Match))
        return CountFailure();
    // Reached only with a local match: the person is told about the account, and the unlock then
    // goes on to succeed.
    if (server == ServerCheck::Refused) {
        LogPrintf("Unlock: the service refused the account (%d); the vault confirmed the password",
                  services.getAccountState());
        (void)GetUIServices()->ShowMessageText(AccountRefusedText(services.getAccountState()),
                                               std::wstring(kApplicationTitle), UIButtons::Ok);
        outcome.messages.push_back(0);
    }
    // Neither side confirmed the entry, as when set-up is unfinished and there is no connection.
    // Nothing proves it wrong either, so no failure is counted.
    if (local != LocalCheck::Match && server != ServerCheck::Accepted)
        return Refuse(kMsgServerCommunicationError);
    // The count is cleared only here, so an attempt that ends early keeps the earlier failures.
    services.failures->Reset();
    prefs.SetUnlockMode(page);
    outcome.success = true;
    return Finish();
}

UnlockOutcome& PendingAttempt::CountFailure()
{
    outcome.counted = true;
    // At the limit the outcome asks for all three at once: OK disabled, quit and block.
    if (CountFailedPassword(services.failures, services.setAttemptsLabel, services.cloud,
                            services.onAttemptLimitReached, outcome.messages))
        outcome.disableOk = outcome.quit = outcome.block = true;
    return Finish();
}

} // namespace

bool CountFailedPassword(CFailedAttempts* failures,
                         const std::function<void(const std::wstring&, bool)>& setAttemptsLabel,
                         const std::shared_ptr<IUnlockCloud>& cloud, const std::function<void()>& onAttemptLimitReached,
                         std::vector<int>& messages)
{
    FailedAttemptServices counting;
    counting.failures = failures;
    counting.setAttemptsLabel = setAttemptsLabel;
    // The pointer is captured by value, so the cloud object lives as long as this callback does.
    counting.blockAccount = [cloud] { cloud->BlockAccount(); };
    counting.onAttemptLimitReached = onAttemptLimitReached;
    return CountFailedAttempt(counting, messages).limitReached;
}

std::wstring AccountRefusedText(int code)
{
    // Code 5, for example, adds " (5)" to the text.
    return std::wstring(kAccountRefusedText) + L" (" + std::to_wstring(code) + L")";
}

bool IsAcceptingAuthCode(int code)
{
    // 2 and 8 are left out, so either one still standing after a password update counts as a
    // refusal.
    return code == 1 || code == 10 || code == 12 || code == 13 || code == 14 || code == 16;
}

std::shared_ptr<IUnlockCloud> MakeInstalledCloud()
{
    return std::make_shared<CInstalledCloud>();
}

CUnlockAttempt::Services CUnlockAttempt::ProgramServices(UIWindowId parent, bool hasMainWindow)
{
    Services services;
    services.prefs = std::make_shared<CProgramUnlockPrefs>();
    // Points to the program's single counter, which the attempt does not own.
    services.failures = &CFailedAttempts::GetInstance();
    services.vault = std::make_shared<CCurrentVault>();
    services.cloud = MakeInstalledCloud();
    // A person who went on offline at this start is not kept waiting again.
    services.isInternetConnected = [] {
        return CSessionState::GetInstance().continuedOffline == 0 && CAppUtility::GetInstance().IsInternetConnected();
    };
    // Read at the time of the call, so Check sees the state that an update dialog left behind.
    services.getAccountState = [] { return CAppPrefMgr::GetInstance()->m_signInStatus.load(); };
    services.setAccountState = [](int state) { CAppPrefMgr::GetInstance()->m_signInStatus = state; };
    services.onAttemptLimitReached = [] { CAppUtility::GetInstance().OnAttemptLimitReached(); };
    services.runUpdatePasswordDialog = [parent] { return RunUpdatePasswordDialog(parent); };
    services.hasMainWindow = hasMainWindow;
    return services;
}

void CUnlockAttempt::Run(UnlockPage page, std::wstring_view entry, UIWindowId okButton,
                         std::function<void(const UnlockOutcome&)> done) const
{
    // An empty entry is no attempt: the callback runs at once, with no countdown and nothing
    // counted.
    if (entry.empty()) {
        UnlockOutcome outcome;
        outcome.failures = m_services.failures->GetCount();
        done(outcome);
        return;
    }
    // Holds copies of all that Check needs, so the countdown's callback depends neither on the
    // caller's text nor on this object once Run has returned.
    auto pending = std::make_shared<PendingAttempt>();
    pending->services = m_services;
    pending->page = page;
    pending->entry = WideToAnsiSecret(entry);
    pending->failures = m_services.failures->GetCount();
    // The callback gets a reference into the pending attempt, which the captured pointer keeps
    // alive during the call; whatever is needed longer must be copied.
    CAppUtility::GetInstance().RunLockoutCountdown(pending->failures, okButton,
                                                   [pending, done = std::move(done)] { done(pending->Check()); });
}

void SetUpdatePasswordDialog(UpdatePasswordDialog dialog)
{
    UpdateDialogSlot() = std::move(dialog);
}

bool RunUpdatePasswordDialog(UIWindowId parent)
{
    // Called through a copy, so installing another dialog while this one is open does not destroy
    // the function being run.
    const UpdatePasswordDialog dialog = UpdateDialogSlot();
    if (!dialog) {
        LogPrintf("Unlock: no update-password dialog is installed");
        return false;
    }
    return dialog(parent);
}

namespace {

std::function<void()>& StartCheckUserSlot()
{
    static std::function<void()> start;
    return start;
}

} // namespace

void SetStartCheckUser(std::function<void()> start)
{
    StartCheckUserSlot() = std::move(start);
}

void StartCheckUser()
{
    // Does nothing until a start function is installed; the copy protects the call from a
    // replacement made during it.
    if (const std::function<void()> start = StartCheckUserSlot())
        start();
}

std::wstring LocalHintText(const std::wstring& hint)
{
    return std::wstring(kLocalHintIntro) + L"\n\n" + hint;
}

bool IsHintKeptHere(const CINIAppPrefs& prefs)
{
    // A local-only vault that has an account and no stored hint gives false, so its hint is asked
    // of the service.
    return prefs.IsLocalOnly() &&
           (!prefs.GetLocalPasswordHint().empty() || prefs.GetAccountUuid().empty() || prefs.IsWithoutAccount());
}

void RunForgotPassword(const CINIAppPrefs& prefs, ICloudClient& cloud, const std::function<bool()>& updateDialog)
{
    // No service holds the hint of a vault that never left this computer.
    if (IsHintKeptHere(prefs)) {
        if (const std::wstring hint = prefs.GetLocalPasswordHint(); !hint.empty())
            (void)GetUIServices()->ShowMessageText(LocalHintText(hint), kPasswordHintCaption, UIButtons::Ok);
        else
            ShowMessage(kMsgNoPasswordHint);
        return;
    }
    // Mailing the hint needs the service, so in offline mode the person must agree first; any
    // answer but Yes ends here.
    if (prefs.GetOfflineMode() != 0) {
        if (GetUIServices()->ShowMessageText(MessageText(kMsgHintQuestion), MessageText(kMsgOfflineModeEnabled),
                                             UIButtons::YesNo) != UIAnswer::Yes)
            return;
        bool resetPassword = false;
        int syncMethod = 0;
        (void)cloud.CheckUser(resetPassword, syncMethod);
        // Only the reset flag of the check matters, not its result. With the flag set, a missing
        // or cancelled update dialog stops the mail; otherwise the hint is requested even if the
        // check failed.
        if (resetPassword && !(updateDialog && updateDialog()))
            return;
    }
    (void)cloud.MailPwdHint();
}
