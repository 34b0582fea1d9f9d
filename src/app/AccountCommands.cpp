/*
 * Carries out the two commands that wipe local data, logout and reset. Both ask first, may export
 * the records, and end in EraseLocalDataAndQuit, the one place here that deletes anything; a
 * refusal or failure before that returns false with the data still in place. Logout also sends
 * pending changes and counts what would be lost before asking again, while reset relies on an
 * unlock check instead. AccountEraseServices lets a caller replace the worker registry, the
 * sending and the counting.
 */
#include "app/AccountCommands.h"

#include "controls/StringTable.h"
#include "controls/WorkerRegistry.h"
#include "session/SessionState.h"
#include "phonesync/WiFiSync.h"
#include "platform/CloudAccount.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

constexpr int kMsgLogoutQuestion = 17;

// The function-local static is built on first use, so a prompt can be set even during static
// initialisation.
std::function<bool()>& ResetUnlockPrompt()
{
    static std::function<bool()> prompt;
    return prompt;
}

} // namespace

void SetResetUnlockPrompt(std::function<bool()> prompt)
{
    ResetUnlockPrompt() = std::move(prompt);
}

bool ConfirmResetWithUnlock()
{
    const auto& prompt = ResetUnlockPrompt();
    // With no prompt set the answer is a refusal; calling an empty std::function would throw.
    return prompt ? prompt() : false;
}

std::wstring EraseIncompleteText(const std::vector<std::filesystem::path>& remaining)
{
    std::wstring text(kEraseIncompleteText);
    for (const auto& path : remaining)
        text += L"\n" + PathToWide(path);
    return text;
}

// Returns false only while nothing has been deleted. Once the workers have stopped it runs through
// to Quit and returns true, even if some paths could not be removed.
bool EraseLocalDataAndQuit(IAccountCommandHost& host, const AccountEraseServices& services)
{
    CWorkerRegistry& workers = services.workers != nullptr ? *services.workers : GetWorkerRegistry();
    // A worker could write the vault back after the erase.
    if (!workers.StopAll(services.workerWait)) {
        LogPrintf("Erase: a worker did not stop; nothing erased");
        GetUIServices()->ShowMessageText(std::wstring(kEraseBusyText), {}, UIButtons::Ok);
        return false;
    }
    if (const auto sync = GetWiFiSync())
        sync->StopServers();
    // From here on the way out writes nothing.
    CSessionState::GetInstance().localDataErased = 1;
    std::vector<std::filesystem::path> remaining;
    {
        // The block ends the wait cursor's scope before a message is shown.
        const CWaitCursorScope wait;
        remaining = CAppPrefMgr::GetInstance()->DeleteLocalData();
    }
    if (!remaining.empty())
        GetUIServices()->ShowMessageText(EraseIncompleteText(remaining), {}, UIButtons::Ok);
    host.Quit();
    return true;
}

// Sorts each record into at most one count. With cloud sync on, a local-only record, an unsynced
// edit and an unsynced deletion give 1 local-only record and 2 pending changes, since a deletion
// must be sent too. With it off, the same three give 2 and 0: the deleted record is no loss, and
// nothing is waiting to be sent.
UnsentData CountUnsentData(CDatabaseObj& database, bool cloudSync)
{
    // Whatever workers handed over counts too.
    const auto lock = database.LockCurrent();
    UnsentData unsent;
    for (const auto* item : database.GetRecordList().Items()) {
        // Without cloud sync no record is kept anywhere else.
        if (!item->IsDeleted() && (!cloudSync || item->IsLocalOnly()))
            ++unsent.localOnlyRecords;
        else if (cloudSync && !item->IsSynced() && !item->IsLocalOnly())
            ++unsent.pendingChanges;
    }
    if (cloudSync) {
        for (const auto* item : database.GetTypesList().Items())
            unsent.pendingChanges += !item->IsSynced() && !item->IsLocalOnly();
        for (const auto* item : database.GetCategoryList().Items())
            unsent.pendingChanges += !item->IsSynced() && !item->IsLocalOnly();
    }
    return unsent;
}

// A count of zero gets no line, and 1 takes the singular. The closing sentences explain the Yes,
// No and Cancel buttons, so they must match the switch in RunLogout.
std::wstring LogoutLossText(const UnsentData& unsent)
{
    const auto count = [](int n, const wchar_t* one, const wchar_t* many) {
        return std::to_wstring(n) + L" " + (n == 1 ? one : many);
    };
    std::wstring text = L"Logging out erases Tarnwick Vault's data on this computer, and with it what is nowhere else:";
    if (unsent.localOnlyRecords > 0)
        text += L"\n- " + count(unsent.localOnlyRecords, L"record kept only on this computer",
                                 L"records kept only on this computer");
    if (unsent.pendingChanges > 0)
        text += L"\n- " + count(unsent.pendingChanges, L"change not yet sent to the Tarnwick server",
                                 L"changes not yet sent to the Tarnwick server");
    text += L"\n\nYes: export your records first, then log out.\nNo: log out and lose them.\nCancel: stay logged in.";
    return text;
}

namespace {

constexpr int kCloudSyncMethod = 1;

// Best effort: a failure is only logged, because RunLogout counts afterwards and shows what is
// still unsent.
void SendPendingChanges()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    if (prefs->GetSyncMethod() != kCloudSyncMethod || prefs->GetOfflineMode() != 0)
        return;
    if (const auto cloud = GetCloudAccount()) {
        const CWaitCursorScope wait;
        if (const int sent = cloud->SendChanges(); sent != 1)
            LogPrintf("Logout: the pending changes were not sent (%d)", sent);
    }
}

UnsentData CountUnsentInVault()
{
    // Offline mode is not looked at here, so changes that SendPendingChanges skipped for that
    // reason are still counted.
    return CountUnsentData(*GetCurrentDatabase(),
                           CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() == kCloudSyncMethod);
}

// The export before an erase: written, and not where the erase goes.
bool ExportBeforeErase(IAccountCommandHost& host)
{
    host.ClearSelectMode();
    const std::optional<std::filesystem::path> written = host.ExportAllRecords();
    if (!written)
        return false;
    // An export in there would be deleted along with the data it was meant to save.
    if (CAppPrefMgr::GetInstance()->IsErasedWithLocalData(*written)) {
        LogPrintf("Erase: the export lies in what the erase removes; nothing erased");
        GetUIServices()->ShowMessageText(std::wstring(kExportInsideLocalDataText), {}, UIButtons::Ok);
        return false;
    }
    return true;
}

} // namespace

// The order matters: workers stop before the sending, and the sending comes before the count, so
// the question covers only what is still unsent. If nothing is, the erase follows without a second
// question.
bool RunLogout(IAccountCommandHost& host, const AccountEraseServices& services)
{
    if (ShowTableMessage(kMsgLogoutQuestion) != UIAnswer::Yes || !host.CanLeaveCurrentView())
        return false;
    // A sync running meanwhile would change what is counted below.
    CWorkerRegistry& workers = services.workers != nullptr ? *services.workers : GetWorkerRegistry();
    if (!workers.StopAll(services.workerWait, false)) {
        LogPrintf("Logout: a worker did not stop; nothing erased");
        GetUIServices()->ShowMessageText(std::wstring(kEraseBusyText), {}, UIButtons::Ok);
        return false;
    }
    if (services.sendPending)
        services.sendPending();
    else
        SendPendingChanges();
    const UnsentData unsent = services.countUnsent ? services.countUnsent() : CountUnsentInVault();
    if (unsent.Any()) {
        switch (GetUIServices()->ShowMessageText(LogoutLossText(unsent), std::wstring(kLogoutCaption),
                                                 UIButtons::YesNoCancel)) {
        case UIAnswer::Yes:
            if (!ExportBeforeErase(host))
                return false;
            break;
        case UIAnswer::No:
            LogPrintf("Logout: the person chose to lose %d unsent changes and %d local records",
                      unsent.pendingChanges, unsent.localOnlyRecords);
            break;
        // Cancel, or any other answer, keeps the data, though changes may already have been sent.
        default:
            return false;
        }
    }
    return EraseLocalDataAndQuit(host, services);
}

bool RunReset(IAccountCommandHost& host, const AccountEraseServices& services)
{
    switch (host.AskResetQuestion()) {
    case UIAnswer::Yes:
        if (!host.ConfirmWithUnlock() || !host.CanLeaveCurrentView())
            return false;
        // A cancelled or failed export leaves everything in place.
        if (!ExportBeforeErase(host))
            return false;
        return EraseLocalDataAndQuit(host, services);
    case UIAnswer::No:
        // No means erase without an export, so the unlock check is the last step that can still
        // refuse before the erase begins.
        if (!host.ConfirmWithUnlock())
            return false;
        return EraseLocalDataAndQuit(host, services);
    default:
        return false;
    }
}
