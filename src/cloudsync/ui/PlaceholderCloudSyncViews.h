#pragma once

#include "cloudsync/ui/CloudSyncViews.h"

// Cloud sync views of a program that has no cloud sync yet: the backups view
// is a panel saying what will be there, the dialogs say they are not
// available, and nothing is sent.
class CPlaceholderCloudSyncViews final : public ICloudSyncViews {
public:
    wxWindow* CreateBackupView(wxWindow* parent) override;
    void StartBackupListRefresh(UIWindowId) override {}
    std::optional<ShareDialogResult> ShowShareDialog(bool single, wxWindow* parent) override;
    std::string BuildShareRequest(std::string_view, std::string_view, bool,
                                  const std::vector<std::vector<const CRecord*>>&,
                                  const std::vector<const CTypeItem*>&) override
    {
        return {};
    }
    bool ParseReceivedShares(const std::string&, std::vector<ReceivedShare>& shares) override;
    bool ShowSharedRecordsAlert(wxWindow* parent) override;
    bool ShowReceivedShares(wxWindow* parent, const std::vector<ReceivedShare>& shares) override;
    // The real upload: it needs no window.
    int UploadCustomIcons() override;
};

inline constexpr wchar_t kBackupViewPlaceholderText[] =
    L"Cloud backups will be listed here once cloud sync is part of Tarnwick Vault.";
inline constexpr wchar_t kSharingNotAvailableText[] = L"Sharing records is not available yet.";
