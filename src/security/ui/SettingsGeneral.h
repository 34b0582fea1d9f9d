/*
 * A scrolled wxWidgets page that holds its settings model by value and keeps raw pointers to the
 * controls it must reach again later. Those pointers start null and own nothing, since wxWidgets
 * deletes child windows together with their parent. The host arrives as a shared pointer, the same
 * type the list pane and the Sync page take, so one host can serve them together.
 */
#pragma once

#include <memory>
#include <vector>

#include <wx/scrolwin.h>

#include "security/GeneralSettings.h"

class wxCheckBox;
class wxDirPickerCtrl;
class wxStaticText;
class wxTextCtrl;
class wxButton;

// The General settings page: every control stores its setting as it
// changes (a box on its click, an edit when it loses the focus).
class CSettingsGeneral final : public wxScrolledWindow {
public:
    // Unique within this page only: 1144 is also the settings list's id and 1167 the Sync page's
    // cloud radio, so a lookup by id has to start from this page. Ids 1155 to 1157 are taken
    // although they have no name here.
    enum {
        kRunAtStartupId = 1161,
        kPlaySoundId = 1162,
        kClearClipboardId = 1163,
        kClearFiltersId = 1164,
        kClearOnBlockId = 1171,
        kAutoFillId = 1165,
        kAutoSubmitId = 1166,
        kUpdatesId = 1175,
        kAutoLockId = 1340,
        kMinutesId = 1141,
        kFontTextId = 1293,
        kFontButtonId = 1098,
        kCompactId = 1304,
        kLengthId = 1142,
        kLowerId = 1154, // to 1157
        kAutoBackupId = 1167,
        kIntervalId = 1143,
        kMaxBackupsId = 1144,
        kRestoreTitleId = 1172,
        kRestoreId = 1349,
        kFullSyncId = 1350,
        kDatabaseFolderId = 1285,
        kBackupFolderId = 1286,
    };

    CSettingsGeneral(wxWindow* parent, std::shared_ptr<ISettingsHost> host);

    // The reference points into the page and ends with it, so a caller must not keep it longer.
    CGeneralSettingsModel& GetModel() { return m_model; }

private:
    wxStaticText* Section(wxSizer* sizer, int id, const wxString& title);
    wxCheckBox* Option(wxSizer* sizer, int id, const wxString& text, GeneralOption option);
    wxTextCtrl* DigitsEdit(int id, const wxString& value, int maxLength);
    void ReadClassBoxes(int mask);
    void OnClassClicked();
    void EnableAutoLock(bool on);
    void EnableBackups(bool on);
    void OnChooseFont();
    void OnDatabaseFolder();
    void OnBackupFolder();
    void OnRestore();

    CGeneralSettingsModel m_model;
    wxTextCtrl* m_minutes = nullptr;
    wxStaticText* m_autoLockLabel = nullptr;
    wxCheckBox* m_clearOnBlock = nullptr;
    wxTextCtrl* m_font = nullptr;
    wxCheckBox* m_classes[4] = {};
    wxTextCtrl* m_interval = nullptr;
    wxTextCtrl* m_maxBackups = nullptr;
    wxString m_previousMax;
    std::vector<wxWindow*> m_backupControls;
    wxDirPickerCtrl* m_databaseFolder = nullptr;
    wxDirPickerCtrl* m_backupFolder = nullptr;
};
