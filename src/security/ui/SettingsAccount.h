#pragma once

#include <functional>
#include <memory>

#include <wx/panel.h>

class ISettingsHost;
enum class UnlockSheetResult;
class wxHyperlinkCtrl;
class wxStaticText;

// The Account settings page: the account e-mail and sync method, the
// account commands and, without cloud sync, offline mode.
class CSettingsAccount final : public wxPanel {
public:
    enum {
        kLogoutId = 1098,
        kEmailId = 1177,
        kSyncId = 1178,
        kChangeEmailId = 1173,
        kChangePasswordId = 1174,
        kChangeSyncId = 1175,
        kOfflineLabelId = 1321,
        kOfflineStateId = 1322,
        kOfflineLinkId = 1323,
    };

    CSettingsAccount(wxWindow* parent, std::shared_ptr<ISettingsHost> host);

    // The unlock and change-password sheets, replaced by tests.
    struct Sheets {
        std::function<UnlockSheetResult(wxWindow* owner)> unlock;
        std::function<void(wxWindow* owner)> changePassword;
    };
    static void SetSheets(Sheets sheets);

    void OnLogout();
    void OnChangePassword();
    void OnToggleOffline();

private:
    void UpdateOfflineModeRow();

    std::shared_ptr<ISettingsHost> m_host;
    wxStaticText* m_offlineLabel = nullptr;
    wxStaticText* m_offlineState = nullptr;
    wxHyperlinkCtrl* m_offlineLink = nullptr;
};
