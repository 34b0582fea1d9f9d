#pragma once

#include <functional>
#include <memory>

#include "controls/StartupProgress.h"
#include "cloudsync/BackupViewModel.h"
#include "cloudsync/ui/CloudSyncViews.h"

// The program's cloud sync views: the backups view, the sharing dialogs and
// the sharing payload, over the cloud client and the current vault.
class CProgramCloudSyncViews final : public ICloudSyncViews {
public:
    using BackupServiceMaker = std::function<std::shared_ptr<IBackupService>(wxWindow* dialogParent)>;
    // The backups view's requests, the cloud client's by default; the
    // progress window of its downloads and restores, none by default.
    explicit CProgramCloudSyncViews(BackupServiceMaker makeService = {}, StartupProgressFactory makeProgress = {});

    wxWindow* CreateBackupView(wxWindow* parent) override;
    // Without a view to report to the refresh asks nothing.
    void StartBackupListRefresh(UIWindowId) override {}
    std::optional<ShareDialogResult> ShowShareDialog(bool single, wxWindow* parent) override;
    std::string BuildShareRequest(std::string_view email, std::string_view password, bool sendPassword,
                                  const std::vector<std::vector<const CRecord*>>& groups,
                                  const std::vector<const CTypeItem*>& types) override;
    // Shares stored earlier whose removal from the service failed are left
    // out, and their removal is asked again.
    bool ParseReceivedShares(const std::string& reply, std::vector<ReceivedShare>& shares) override;
    bool ShowSharedRecordsAlert(wxWindow* parent) override;
    bool ShowReceivedShares(wxWindow* parent, const std::vector<ReceivedShare>& shares) override;
    // The real upload: it needs no window.
    int UploadCustomIcons() override;

private:
    BackupServiceMaker m_makeService;
    StartupProgressFactory m_makeProgress;
};
