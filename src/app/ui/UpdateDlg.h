#pragma once

#include <functional>
#include <string_view>

#include "app/UpdateWindowModel.h"
#include "controls/ui/TarnDialogEx.h"

class wxButton;
class wxTextCtrl;

// The answer of an update check: the latest version, a newer one with its
// release notes (plain text) and the way to its download, or why the check
// failed. Ends with wxID_OK when the download page was opened.
class CUpdateDlg final : public CTarnDialogEx {
public:
    CUpdateDlg(wxWindow* parent, CUpdateWindowModel model, std::function<bool()> exportBackup,
               std::function<bool(std::wstring_view)> open);

    wxButton* GetDownloadButton() const { return m_download; }
    wxTextCtrl* GetNotes() const { return m_notes; }

    enum { kHeadingId = 1401, kNotesId = 1402, kDownloadId = 1403 };

private:
    void OnDownload();

    CUpdateWindowModel m_model;
    std::function<bool()> m_exportBackup;
    std::function<bool(std::wstring_view)> m_open;
    wxButton* m_download = nullptr;
    wxTextCtrl* m_notes = nullptr;
};
