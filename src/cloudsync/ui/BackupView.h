#pragma once

#include <memory>

#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/vlbox.h>

#include "controls/StartupProgress.h"
#include "controls/ui/Buttons.h"
#include "cloudsync/BackupViewModel.h"

// The backups' list: a title line (the date, " - Master" for the master)
// over a smaller grey line (the record count), with a separator.
class CBackupListBox : public wxVListBox {
public:
    CBackupListBox(wxWindow* parent, const CBackupViewModel& model);

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

private:
    const CBackupViewModel& m_model;
    wxFont m_titleFont;
    wxFont m_detailFont;
};

// The cloud backups view of the middle column over its model.
class CBackupView : public wxPanel {
public:
    enum {
        kStatusId = 1277,
        kMakeMasterBackupId = 1220,
        kHeadingId = 1219,
        kListId = 1217,
        kDownloadId = 1098,
        kToggleMasterId = 1218,
        kRestoreId = 1096,
    };

    // `makeProgress` opens the progress window of a download or a restore.
    CBackupView(wxWindow* parent, std::shared_ptr<IBackupService> service, StartupProgressFactory makeProgress = {});

    ~CBackupView() override;

    CBackupViewModel& Model() { return *m_model; }
    // The progress window while a download or a restore runs.
    IStartupProgress* Progress() const { return m_progress.get(); }
    // Shows what the model holds. (Not wxWindow::Update: the toolkit calls
    // that to repaint.)
    void ShowModel();

private:
    void OnSelect(wxCommandEvent& event);
    CColorBGButton* MakeButton(int id, const wxString& label, const wxColour& background, const wxColour& text);

    std::shared_ptr<CBackupViewModel> m_model;
    StartupProgressFactory m_makeProgress;
    std::unique_ptr<IStartupProgress> m_progress;
    wxStaticText* m_status = nullptr;
    CColorBGButton* m_makeMasterBackup = nullptr;
    wxStaticText* m_heading = nullptr;
    CBackupListBox* m_list = nullptr;
    CColorBGButton* m_download = nullptr;
    CColorBGButton* m_toggleMaster = nullptr;
    CColorBGButton* m_restore = nullptr;
};

// The service of the program: the cloud client, the current vault and the
// folder dialog.
std::shared_ptr<IBackupService> MakeCloudBackupService(wxWindow* dialogParent);
