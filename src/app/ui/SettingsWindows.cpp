/*
 * Lets the settings pages act on the main frame through an interface, without knowing the frame's
 * class. Calls are passed on to the frame, except that the host itself combines the data-in-use
 * test, reloads the icon lists and opens the progress window.
 */
#include "app/ui/SettingsWindows.h"

#include "controls/WorkerRegistry.h"
#include "controls/ui/AppResources.h"
#include "app/ui/MainFrame.h"
#include "controls/ui/ProgressDlg.h"
#include "security/SettingsHost.h"

namespace {

class CFrameSettingsHost final : public ISettingsHost {
public:
    explicit CFrameSettingsHost(CMainFrame& frame) : m_frame(frame) {}

    void ShowSettingsPage(int page) override { m_frame.ShowSettingsPage(page); }
    void RefreshNavigationPane() override { m_frame.RefreshNavigationPane(); }
    CloudSwitch SwitchToCloudSync() override { return m_frame.SwitchToCloudSync(); }
    void StartCloudSync(bool full) override { m_frame.StartCloudSync(full); }
    void StartWiFiSync() override { m_frame.StartWiFiSync(); }
    // Until the backup commands bring their worker, the frame's backup.
    void StartBackgroundBackup() override { CMainFrame::StartBackgroundBackup(); }
    void AddBackupRestoreButtons() override { m_frame.AddBackupRestoreButtons(); }
    bool IsCloudSyncRunning() override { return m_frame.IsCloudSyncRunning(); }
    bool IsDataInUse() override
    {
        // A busy frame or any one of the five workers is enough. The answer holds for the moment
        // of the call, since nothing is locked here.
        auto& workers = GetWorkerRegistry();
        return m_frame.IsBusy() || workers.IsRunning(WorkerKind::CloudSync) ||
               workers.IsRunning(WorkerKind::SendChanges) || workers.IsRunning(WorkerKind::Import) ||
               workers.IsRunning(WorkerKind::Backup) || workers.IsRunning(WorkerKind::Dedupe);
    }
    void ReloadIconLists() override
    {
        auto& resources = CAppResources::Get();
        // The old lists are freed first; the result of the loading is dropped, so the caller is
        // not told of it.
        resources.FreeIconImageLists();
        (void)resources.LoadIconImageLists();
    }
    std::unique_ptr<IStartupProgress> OpenProgress() override { return std::make_unique<CProgressHandle>(false); }
    void Logout() override { m_frame.Logout(); }
    void ResetApplication() override { m_frame.ResetApplication(); }
    void CloseDiscardingEdits() override { m_frame.CloseDiscardingEdits(); }

private:
    // Borrowed, not owned: the frame must outlive every shared pointer to this host.
    CMainFrame& m_frame;
};

} // namespace

std::shared_ptr<ISettingsHost> MakeFrameSettingsHost(CMainFrame& frame)
{
    return std::make_shared<CFrameSettingsHost>(frame);
}
