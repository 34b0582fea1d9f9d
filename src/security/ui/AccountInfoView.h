#pragma once

#include <functional>

#include <wx/panel.h>

#include "security/ui/AccountViews.h"

class wxStaticText;

// The account panel under the navigation entries: the account e-mail and the
// sync method. A click anywhere opens the Account settings page.
class CAccountInfoView final : public wxPanel, public IAccountPanel {
public:
    enum { kEmailId = 1009, kSyncLabelId = 1008, kSyncMethodId = 1007 };

    // `showAccountSettings` runs on a click.
    CAccountInfoView(wxWindow* parent, std::function<void()> showAccountSettings);

    void RefreshAccountInfo() override;

    wxString GetEmailText() const;
    wxString GetSyncMethodText() const;
    // What a left click does (tests call it as the mouse would).
    void OnClick();

private:
    std::function<void()> m_showAccountSettings;
    wxStaticText* m_email = nullptr;
    wxStaticText* m_syncMethod = nullptr;
};
