/*
 * Shows the account e-mail and the sync method in a panel that acts as one large button. The
 * constructor creates both value labels empty and ends with RefreshAccountInfo, which reads the
 * preferences afresh on each call and so can be repeated after a change. A click on the panel or
 * one of its children is deferred to OnClick, which runs the callback given at construction.
 */
#include "security/ui/AccountInfoView.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ui/ControlLook.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Separator.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/AccountTexts.h"

CAccountInfoView::CAccountInfoView(wxWindow* parent, std::function<void()> showAccountSettings)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      m_showAccountSettings(std::move(showAccountSettings))
{
    SetBackgroundColour(*wxWHITE);
    const int scale = CAppResources::Get().GetScaleY();
    const wxFont& font = CAppResources::Get().GetFont(8);
    auto* separator = new CSeparator(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 3));
    m_email = new wxStaticText(this, kEmailId, "", wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    auto* label = new wxStaticText(this, kSyncLabelId, "Sync:");
    m_syncMethod = new wxStaticText(this, kSyncMethodId, "", wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    m_syncMethod->SetForegroundColour(look::kSecondaryText);
    for (wxStaticText* text : {m_email, label})
        text->SetForegroundColour(wxColour(60, 60, 60));
    // Without a usable font the three labels keep the default one.
    if (font.IsOk())
        for (wxStaticText* text : {m_email, label, m_syncMethod})
            text->SetFont(font);

    auto* syncRow = new wxBoxSizer(wxHORIZONTAL);
    syncRow->Add(label, 0, wxRIGHT, 4 * scale);
    // Proportion 1 gives the value the width left beside its label; a longer text ends in an
    // ellipsis.
    syncRow->Add(m_syncMethod, 1);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(separator, 0, wxEXPAND);
    sizer->Add(m_email, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8 * scale);
    sizer->Add(syncRow, 0, wxEXPAND | wxALL, 8 * scale);
    SetSizer(sizer);

    // The whole panel is one button: the hand and the click everywhere.
    for (wxWindow* window :
         {static_cast<wxWindow*>(this), static_cast<wxWindow*>(separator), static_cast<wxWindow*>(m_email),
          static_cast<wxWindow*>(label), static_cast<wxWindow*>(m_syncMethod)}) {
        window->SetCursor(wxCursor(wxCURSOR_HAND));
        // wxWidgets does not pass mouse events from a child up to its parent, so each window needs
        // its own binding. CallAfter lets the mouse handler finish before the callback runs, which
        // may open or change windows.
        window->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { CallAfter([this] { OnClick(); }); });
    }
    RefreshAccountInfo();
}

void CAccountInfoView::RefreshAccountInfo()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    m_email->SetLabel(wxString(prefs->GetAccountEmail()));
    m_syncMethod->SetLabel(wxString(SyncMethodText(prefs->GetSyncMethod())));
    // The new texts may differ in length, so the sizer has to place the labels again.
    Layout();
}

wxString CAccountInfoView::GetEmailText() const
{
    return m_email->GetLabel();
}

wxString CAccountInfoView::GetSyncMethodText() const
{
    return m_syncMethod->GetLabel();
}

void CAccountInfoView::OnClick()
{
    // Calling an empty std::function would throw, so without a callback a click does nothing.
    if (m_showAccountSettings)
        m_showAccountSettings();
}
