#pragma once

#include <functional>

#include "cloudsync/SyncDriver.h"
#include "items/AttachmentCipher.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

// A receive or a send as one installation of a test: its attachment folder,
// and its own last sync time and password-changed flag in the preferences
// for the run, read back afterwards.
template <typename Installation>
int RunSyncAs(Installation& at, bool send, const std::function<void(CCloudSyncDriver&)>& prepare = {})
{
    const auto files = at.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetPasswordTime(true, at.lastSync);
    prefs->SetKey39(at.passwordChanged);
    CCloudSyncDriver driver(*at.vault.db, at.folders);
    if (prepare)
        prepare(driver);
    const int result = send ? driver.SendChanges() : driver.ReceiveSyncDiff();
    at.lastSync = prefs->GetPasswordTime(true);
    at.passwordChanged = prefs->GetKey39();
    return result;
}
