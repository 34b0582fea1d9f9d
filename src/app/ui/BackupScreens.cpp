/*
 * Registers the backups view in an idle and a syncing state, and supplies the stand-alone service
 * behind it. Each registered function builds a main window whose cloud sync views get their
 * service from MakeScreenBackupService.
 */
#include "app/ui/BackupScreens.h"

#include "app/ui/AnchorPane.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ScreenSyncMethod.h"
#include "controls/ui/ScreenRegistry.h"
#include "cloudsync/BackupViewModel.h"
#include "cloudsync/ui/ProgramCloudSyncViews.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

namespace {

const wxSize kScreenSize(1024, 768);

// Answers each request at once with a fixed value: nothing is sent, no file is written and no
// folder dialog opens.
class CCachedBackupService final : public IBackupService {
public:
    int GetBackupList() override { return 1; }
    int BackupRecords() override { return 0; }
    int LockBackup(const std::string&, int) override { return 0; }
    int DownloadBackup(const std::string&, const std::filesystem::path&) override { return 0; }
    std::function<bool()> RestoreBackup(const std::string&) override
    {
        // Callers still get a function they can call; it reports that nothing was restored.
        return [] { return false; };
    }
    std::optional<std::filesystem::path> ChooseFolder(const std::wstring&, const std::filesystem::path&) override
    {
        return std::nullopt;
    }
};

CMainFrame* OpenBackups(bool syncing)
{
    // The backups entry belongs to cloud sync; the fixture syncs with none.
    CScreenSyncMethod cloud(1);
    // Built while `cloud` is in force, then passed through Keep, as `cloud` itself ends with this
    // function.
    auto* frame =
        new CMainFrame(CMainFrame::Options{}, std::make_shared<CProgramCloudSyncViews>(MakeScreenBackupService));
    frame->SetSize(kScreenSize);
    frame->ShowBackupView(false);
    if (syncing) {
        if (CAnchorPane* anchor = frame->GetAnchorPane())
            anchor->ShowSyncInProgress();
    }
    return cloud.Keep(frame);
}

} // namespace

// The dialog parent is ignored because this service opens no dialogs.
std::shared_ptr<IBackupService> MakeScreenBackupService(wxWindow*)
{
    return std::make_shared<CCachedBackupService>();
}

void RegisterBackupScreens()
{
    RegisterScreen("backups-view", [] { return OpenBackups(false); });
    RegisterScreen("backups-view-syncing", [] { return OpenBackups(true); });
}
