#pragma once

#include <wx/panel.h>

#include "app/ui/AccountViews.h"

class CMainFrame;
class wxStaticText;

// The account panel under the navigation entries: the account e-mail and the
// sync method. A click anywhere opens the Account settings page.
class CAccountInfoView final : public wxPanel, public IAccountPanel {
public:
    enum { kEmailId = 1009, kSyncLabelId = 1008, kSyncMethodId = 1007 };

    CAccountInfoView(wxWindow* parent, CMainFrame& frame);

    void RefreshAccountInfo() override;

    wxString GetEmailText() const;
    wxString GetSyncMethodText() const;
    // What a left click does (tests call it as the mouse would).
    void OnClick();

private:
    CMainFrame& m_frame;
    wxStaticText* m_email = nullptr;
    wxStaticText* m_syncMethod = nullptr;
};
