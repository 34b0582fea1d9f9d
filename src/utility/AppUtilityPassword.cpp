#include <mutex>
#include <optional>
#include <string>

#include "platform/CloudAccount.h"
#include "platform/FileLog.h"
#include "platform/MasterPasswordStore.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "utility/AppUtility.h"

namespace {

constexpr int kCloudSyncMethod = 1;
constexpr int kNoInternetMessage = 32792;

// A change that the account accepted but the vault did not take: the account
// already has the new password, so finishing it needs the vault's step only.
// Kept in memory for the session and never written anywhere.
struct PendingChange {
    CSecretText oldPassword;
    CSecretText newPassword;
};

std::mutex& ChangeMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<PendingChange>& Pending()
{
    static std::optional<PendingChange> pending;
    return pending;
}

void Tell(const wchar_t* text)
{
    GetUIServices()->ShowMessageText(text, kMasterPasswordCaption, UIButtons::Ok);
}

// A wide copy of a secret for the cloud request, wiped when it goes.
class CWideSecret {
public:
    explicit CWideSecret(std::wstring text) : m_text(std::move(text)) {}
    ~CWideSecret() { SecureClear(m_text); }
    CWideSecret(const CWideSecret&) = delete;
    CWideSecret& operator=(const CWideSecret&) = delete;
    const std::wstring& Text() const { return m_text; }

private:
    std::wstring m_text;
};

} // namespace

bool CAppUtility::ApplyNewMasterPassword(std::wstring_view newPassword, std::wstring_view hint) const
{
    if (newPassword.empty()) {
        Tell(kMasterPasswordEmptyText);
        return false;
    }
    // Two passwords that became the same 8-bit text would both open the vault.
    if (!IsRepresentableInAnsi(newPassword)) {
        Tell(kMasterPasswordCharactersText);
        return false;
    }
    const auto store = GetMasterPasswordStore();
    if (!store) {
        LogPrintf("Master password change: no vault to change");
        return false;
    }

    std::lock_guard lock(ChangeMutex());
    const CSecretText current = store->GetPasswordText();
    CSecretText next;
    {
        std::string ansi = WideToAnsi(newPassword);
        next.Assign(ansi);
        SecureClear(ansi);
    }
    auto& pending = Pending();
    const bool accountHasIt =
        pending && pending->newPassword.View() == next.View() && pending->oldPassword.View() == current.View();
    if (pending && !accountHasIt) {
        Tell(kMasterPasswordUnfinishedText);
        return false;
    }

    // The vault is the change's from its first receive to its commit: a sync
    // that comes meanwhile is skipped (the change ends with its own), so none
    // commits between the texts prepared and the tables rewritten.
    const auto vault = PeekCurrentDatabase();
    CLongStep step;
    if (vault && !(step = vault->BeginLongStep("a master password change"))) {
        Tell(kMasterPasswordBusyText);
        return false;
    }

    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const bool cloudSync = prefs->GetSyncMethod() == kCloudSyncMethod;
    // A vault kept on this computer alone tells no service of its password.
    const bool localOnly = prefs->IsLocalOnly();
    const auto cloud = localOnly ? nullptr : GetCloudAccount();
    // The service's rows are enciphered under the old password: merged now,
    // while it is known, they go back under the new one with everything
    // else. Rows merged after the change could never be read again.
    if (cloudSync && cloud && cloud->ReceiveSyncDiff() != 1) {
        LogPrintf("Master password change: the service's changes could not be received first");
        Tell(kMasterPasswordNotReceivedText);
        return false;
    }

    {
        CWaitCursorScope wait;
        if (!store->PrepareReencryption(next.View())) {
            LogPrintf("Master password change: the vault could not be re-enciphered");
            Tell(accountHasIt ? kMasterPasswordLocalFailureText : kMasterPasswordPrepareFailedText);
            return false;
        }
    }

    if (!accountHasIt && !localOnly) {
        if (!cloud) {
            LogPrintf("Master password change: no cloud client");
            store->DiscardReencryption();
            ShowMessage(kNoInternetMessage);
            return false;
        }
        const CWideSecret currentWide(AnsiToWide(current.View()));
        const CWideSecret newWide{std::wstring(newPassword)};
        const std::wstring hintText(hint);
        const bool accepted = cloudSync ? cloud->SavePassword(currentWide.Text(), newWide.Text(), hintText)
                                        : cloud->SavePasswordOffline(currentWide.Text(), newWide.Text(), hintText);
        if (!accepted) {
            // The client may have told an HTTP error or a missing connection;
            // a refusal or a lost reply it leaves silent.
            store->DiscardReencryption();
            LogPrintf("Master password change: the service did not confirm it");
            Tell(kMasterPasswordNotConfirmedText);
            return false;
        }
    }

    bool committed;
    {
        CWaitCursorScope wait;
        // With cloud sync every item goes to the service again, newer than
        // its copy there, which is enciphered under the old password.
        committed = store->CommitReencryption(cloudSync);
    }
    if (!committed) {
        store->DiscardReencryption();
        LogPrintf("Master password change: the account took the new password, the vault did not");
        PendingChange change;
        change.oldPassword.Assign(current.View());
        change.newPassword = std::move(next);
        pending = std::move(change);
        Tell(kMasterPasswordLocalFailureText);
        return false;
    }
    pending.reset();
    // A vault that no service knows keeps its hint for "Forgot Password?";
    // where the service took the new hint, an older one kept here is stale.
    if (localOnly || !prefs->GetLocalPasswordHint().empty())
        prefs->SetLocalPasswordHint(localOnly ? hint : std::wstring_view());

    if (cloudSync) {
        prefs->SetKey39(1);
        // Without a client, or until a receive completes, the flag stays,
        // so the next sync runs under it.
        if (cloud) {
            (void)cloud->SendChanges();
            if (cloud->ReceiveSyncDiff() == 1)
                prefs->SetKey39(0);
        }
    }
    return true;
}

bool CAppUtility::HasUnfinishedMasterPasswordChange() const
{
    std::lock_guard lock(ChangeMutex());
    return Pending().has_value();
}
