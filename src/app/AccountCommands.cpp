#include "app/AccountCommands.h"

#include "app/StringTable.h"
#include "app/WorkerRegistry.h"
#include "cloud/session/SessionState.h"
#include "phonesync/WiFiSync.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "platform/prefs/AppPrefMgr.h"

namespace {

constexpr int kMsgLogoutQuestion = 17;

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
    return prompt ? prompt() : false;
}

std::wstring EraseIncompleteText(const std::vector<std::filesystem::path>& remaining)
{
    std::wstring text(kEraseIncompleteText);
    for (const auto& path : remaining)
        text += L"\n" + PathToWide(path);
    return text;
}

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
        const CWaitCursorScope wait;
        remaining = CAppPrefMgr::GetInstance()->DeleteLocalData();
    }
    if (!remaining.empty())
        GetUIServices()->ShowMessageText(EraseIncompleteText(remaining), {}, UIButtons::Ok);
    host.Quit();
    return true;
}

bool RunLogout(IAccountCommandHost& host, const AccountEraseServices& services)
{
    if (ShowTableMessage(kMsgLogoutQuestion) != UIAnswer::Yes || !host.CanLeaveCurrentView())
        return false;
    return EraseLocalDataAndQuit(host, services);
}

bool RunReset(IAccountCommandHost& host, const AccountEraseServices& services)
{
    switch (host.AskResetQuestion()) {
    case UIAnswer::Yes:
        if (!host.ConfirmWithUnlock() || !host.CanLeaveCurrentView())
            return false;
        host.ClearSelectMode();
        // A cancelled or failed export leaves everything in place.
        if (!host.ExportAllRecords())
            return false;
        return EraseLocalDataAndQuit(host, services);
    case UIAnswer::No:
        if (!host.ConfirmWithUnlock())
            return false;
        return EraseLocalDataAndQuit(host, services);
    default:
        return false;
    }
}
