#pragma once

#include <memory>

class IBackupService;
class wxWindow;

// The main window showing the cloud backups view, with the sync strip idle
// and busy.
void RegisterBackupScreens();
// The backups view's requests for pictures: the cached list as it stands,
// nothing sent.
std::shared_ptr<IBackupService> MakeScreenBackupService(wxWindow* dialogParent);
