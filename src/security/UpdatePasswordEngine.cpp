/*
 * Moves the vault to a master password that the service already accepts. Run turns away an empty
 * new password; otherwise it copies both entries and the services into one shared PendingUpdate
 * and hands that to the lock-out countdown, whose callback runs Check. Check tests the current
 * password against the vault, logs in with the new one, enciphers the vault again and then writes
 * the preferences, leaving at the first step that fails. What happened on the way gathers in one
 * outcome, which the caller receives through done.
 */
#include "security/UpdatePasswordEngine.h"

#include "controls/StringTable.h"
#include "session/SessionState.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "utility/FailedAttempts.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kMsgEmptyPassword = 238;
constexpr int kMsgNewPasswordRefused = 37;
constexpr int kMsgReencryptFailed = 38;

class CProgramUpdatePrefs final : public IUpdatePasswordPrefs {
public:
    CProgramUpdatePrefs() : m_prefs(CAppPrefMgr::GetInstance()->GetPrefs()) {}
    int GetSyncMethod() override { return m_prefs->GetSyncMethod(); }
    void SetPasswordChanged(bool changed) override { m_prefs->SetKey39(changed ? 1 : 0); }
    void StorePasswordTime() override
    {
        // Loaded once, so both keys get the same time even if the session's value changes between
        // the two writes.
        const int time = CSessionState::GetInstance().serverPasswordTime.load();
        m_prefs->SetPasswordTime(false, time);
        m_prefs->SetPasswordTime(true, time);
    }

private:
    std::shared_ptr<CINIAppPrefs> m_prefs;
};

// Looks up the current database on each call and keeps no pointer to it, unlike
// CProgramUpdatePrefs, which stays with the preferences object it got when built.
class CCurrentUpdateVault final : public IUpdatePasswordVault {
public:
    bool CheckPassword(std::string_view current) override { return GetCurrentDatabase()->CheckPassword(current); }
    bool StorePasswordCheckValue(std::string_view current) override
    {
        return GetCurrentDatabase()->StorePasswordCheckValue(current);
    }
    bool ReencryptAll(std::string_view newPassword, bool resendAll) override
    {
        return GetCurrentDatabase()->ReencryptAll(newPassword, resendAll);
    }
};

// What one attempt needs after Run has returned. The entries are held as copies because Run
// receives only views, whose text may be gone when the countdown ends.
struct PendingUpdate {
    CUpdatePasswordEngine::Services services;
    CSecretText current;
    CSecretText newPassword;
    UpdatePasswordOutcome outcome;

    void Show(int id)
    {
        outcome.messages.push_back(id);
        (void)ShowTableMessage(id);
    }
    UpdatePasswordOutcome& Check();
};

UpdatePasswordOutcome& PendingUpdate::Check()
{
    outcome.attempted = true;
    IUpdatePasswordVault& vault = *services.vault;
    if (!vault.CheckPassword(current.View())) {
        outcome.counted = true;
        // A wrong current password sets counted each time, but quit and disableOk only when this
        // failure reaches the limit.
        if (CountFailedPassword(services.failures, services.setAttemptsLabel, services.cloud,
                                services.onAttemptLimitReached, outcome.messages))
            outcome.quit = outcome.disableOk = true;
        return outcome;
    }

    LoginResult reply;
    {
        // The scope closes right after Login, so the wait cursor ends before a message can show.
        CWaitCursorScope wait;
        reply = services.cloud->Login(newPassword.View());
    }
    // HTTP statuses arrive in the same field as auth codes, so they are sorted out first. A 503
    // ends here with the vault, the fields and the failure count left as they were.
    if (reply.code >= 400 && reply.code <= 599) {
        services.cloud->ShowHttpError(reply.code);
        outcome.httpError = reply.code;
        return outcome;
    }
    // Only the service's own reply confirms the new password.
    if (!reply.fromServer || reply.code == kAuthOffline || reply.code < 1) {
        Show(kMsgServerCommunicationError);
        return outcome;
    }
    // Here the vault has confirmed the current password and the service itself has replied, so the
    // count is reset even if the new password is refused just below.
    services.failures->Reset();
    outcome.clearFields = true;
    if (!IsAcceptingAuthCode(reply.code)) {
        Show(kMsgNewPasswordRefused);
        return outcome;
    }
    // The current password opens every text; then all go under the new one.
    bool reenciphered = vault.StorePasswordCheckValue(current.View());
    services.setAccountState(reply.code);
    // ReencryptAll is skipped when the check value could not be stored. Only cloud sync asks for
    // every item to be sent again.
    reenciphered =
        reenciphered && vault.ReencryptAll(newPassword.View(), services.prefs->GetSyncMethod() == kSyncMethodCloud);
    if (!reenciphered) {
        LogPrintf("Password update: the vault was not enciphered again");
        Show(kMsgReencryptFailed);
        return outcome;
    }
    if (services.prefs->GetSyncMethod() != kSyncMethodCloud)
        services.prefs->SetPasswordChanged(false);
    // Written only after the vault was enciphered again, so a failed update leaves the stored
    // times as they were.
    services.prefs->StorePasswordTime();
    outcome.updated = true;
    return outcome;
}

} // namespace

// setAttemptsLabel stays empty here. The engine keeps its services private, so a caller with a
// label has to fill it in before passing the struct to the constructor.
CUpdatePasswordEngine::Services CUpdatePasswordEngine::ProgramServices()
{
    Services services;
    services.prefs = std::make_shared<CProgramUpdatePrefs>();
    services.failures = &CFailedAttempts::GetInstance();
    services.vault = std::make_shared<CCurrentUpdateVault>();
    services.cloud = MakeInstalledCloud();
    services.setAccountState = [](int state) { CAppPrefMgr::GetInstance()->m_signInStatus = state; };
    services.onAttemptLimitReached = [] { CAppUtility::GetInstance().OnAttemptLimitReached(); };
    return services;
}

void CUpdatePasswordEngine::Run(std::wstring_view current, std::wstring_view newPassword, UIWindowId okButton,
                                std::function<void(const UpdatePasswordOutcome&)> done) const
{
    // Refused before anything is asked: an empty password would key nothing.
    if (newPassword.empty()) {
        // attempted stays false, no failure is counted, and done is called before Run returns.
        UpdatePasswordOutcome outcome;
        outcome.messages.push_back(kMsgEmptyPassword);
        (void)ShowTableMessage(kMsgEmptyPassword);
        done(outcome);
        return;
    }
    auto pending = std::make_shared<PendingUpdate>();
    pending->services = m_services;
    pending->current = WideToAnsiSecret(current);
    pending->newPassword = WideToAnsiSecret(newPassword);
    // The callback owns pending and done and does not use the engine, which may be gone by then.
    // The failures pointer is not owned and must outlive the wait.
    CAppUtility::GetInstance().RunLockoutCountdown(m_services.failures->GetCount(), okButton,
                                                   [pending, done = std::move(done)] { done(pending->Check()); });
}
