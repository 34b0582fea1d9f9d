#pragma once

#include <memory>

#include "controls/StartupProgress.h"
#include "security/SyncSettings.h"

// What the settings pages ask of the main window. The program's frame
// implements it; tests record the calls.
class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;

    // Replaces the page shown by page `page` (0 general, 1 sync, 2 account)
    // and selects its row of the settings list.
    virtual void ShowSettingsPage(int page) = 0;
    // The account panel shows the account and sync method again.
    virtual void RefreshNavigationPane() = 0;
    // Asks the service, stores cloud sync and starts the first full sync.
    virtual CloudSwitch SwitchToCloudSync() = 0;
    virtual void StartCloudSync(bool full) = 0;
    // The phone sync servers.
    virtual void StartWiFiSync() = 0;
    // A local backup on its worker.
    virtual void StartBackgroundBackup() = 0;
    virtual void AddBackupRestoreButtons() = 0;
    virtual bool IsCloudSyncRunning() = 0;
    // A cloud sync, an import or a phone sync works on the vault's files.
    virtual bool IsDataInUse() = 0;
    // The icon lists read the custom icons folder again.
    virtual void ReloadIconLists() = 0;
    // A progress window for work on a worker; closed from any thread.
    virtual std::unique_ptr<IStartupProgress> OpenProgress() = 0;
    // The account commands: each asks first and ends the program.
    virtual void Logout() = 0;
    virtual void ResetApplication() = 0;
    // The unlock sheet ended the session (too many failures): the program
    // closes without asking about edits.
    virtual void CloseDiscardingEdits() = 0;
};
