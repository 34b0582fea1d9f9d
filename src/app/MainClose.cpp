#include "app/MainClose.h"

#include <string>

#include "controls/BackgroundWork.h"
#include "controls/StringTable.h"
#include "phonesync/WiFiSync.h"
#include "platform/FileLog.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"

CloseOutcome RunMainWindowClose(ICloseHost& host, CloseKind kind, std::chrono::milliseconds syncWait)
{
    const auto work = GetBackgroundWork();
    const bool importing = work != nullptr && work->IsImportRunning();
    if (kind == CloseKind::Asked) {
        // The import writes the vault; the person waits for it.
        if (importing) {
            GetUIServices()->ShowMessageText(std::wstring(kImportRunningText), std::wstring(kApplicationTitle),
                                             UIButtons::Ok);
            return CloseOutcome::Refused;
        }
        if (!host.CanLeaveCurrentView())
            return CloseOutcome::Refused;
    }
    // Every worker, not only the sync: none may outlive the windows and the
    // vault they post to.
    const bool syncStopped = work == nullptr || work->StopAllWork(syncWait);
    // Nor may a phone sync write the vault while the backup copies it.
    if (const auto phones = GetWiFiSync(); phones && phones->IsRunning())
        phones->StopServers();
    host.SavePaneWidths();
    host.HideWindow();
    if (!syncStopped || importing) {
        // A worker still uses the vault and the windows' objects: nothing of
        // theirs may be destroyed, and a backup now could copy half a change.
        LogPrintf("Close: background work still runs; ending without a backup");
        host.EndProcessNow();
        return CloseOutcome::Abandoned;
    }
    const auto prefMgr = CAppPrefMgr::GetInstance();
    if (prefMgr->GetPrefs()->GetAutoLocalBackup() != 0 &&
        CAppUtility::GetInstance().FileExists(prefMgr->GetDataFolder()))
        host.MakeBackup();
    host.DestroyWindow();
    return CloseOutcome::Closed;
}
