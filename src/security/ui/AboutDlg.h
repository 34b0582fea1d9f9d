#pragma once

#include <wx/dialog.h>

class wxStaticText;

// The about box: product name, version, copyright and the home-page link.
class CAboutDlg final : public wxDialog {
public:
    enum { kProductId = 1243, kVersionId = 1173, kCopyrightId = 1348, kHomeLinkId = 1244 };

    explicit CAboutDlg(wxWindow* parent);

    wxString GetVersionText() const;
    wxString GetCopyrightText() const;

private:
    wxStaticText* m_version = nullptr;
    wxStaticText* m_copyright = nullptr;
};
