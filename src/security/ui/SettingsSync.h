#pragma once

#include <memory>

#include <wx/panel.h>

#include "platform/UIServices.h"
#include "security/SyncSettings.h"

class wxRadioButton;
class wxStaticText;

// The Sync settings page: the sync method (changed only when the cloud
// service accepts it), the phone sync modes and the desktop's address for
// the phones.
class CSettingsSync final : public wxPanel {
public:
    enum {
        kCloudId = 1167,
        kWiFiId = 1168,
        kNoSyncId = 1169,
        kOfflineNoticeId = 1320,
        kAddressId = 1255,
        kFirstNextModeId = 1248,    // 1248 to 1250: key16
        kFirstDefaultModeId = 1252, // 1252 to 1254: key15
    };

    CSettingsSync(wxWindow* parent, std::shared_ptr<ISettingsHost> host);
    ~CSettingsSync() override;

    void UpdateSyncMethodRadios();
    void UpdateSyncModeRadios();
    // Looks the address up on a worker; the text follows while the page
    // is still shown.
    void ShowDesktopAddress();
    void OnMethodClicked(int id);
    wxString GetAddressText() const;

private:
    void EnableSyncModeRadios(bool on);

    CSyncSettingsModel m_model;
    wxRadioButton* m_methods[3] = {};
    wxRadioButton* m_noMethod = nullptr;
    wxRadioButton* m_nextModes[3] = {};
    wxRadioButton* m_defaultModes[3] = {};
    wxStaticText* m_offlineNotice = nullptr;
    wxStaticText* m_address = nullptr;
    UIWindowId m_windowId = 0;
};
