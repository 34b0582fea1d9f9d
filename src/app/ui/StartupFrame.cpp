/*
 * Shows a plain window with the account e-mail and the record count of the current database. The
 * text is built once, in the constructor, so a database must be current by then, and later changes
 * to the records do not alter it. From construction to destruction the window is listed in the
 * window registry under the main frame's id.
 */
#include "app/ui/StartupFrame.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/WindowRegistry.h"
#include "prefs/AppPrefMgr.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

wxString Summary()
{
    const auto database = GetCurrentDatabase();
    int records = 0;
    {
        // Held for the count only and released before the text is formatted.
        const auto lock = database->Lock();
        records = database->GetRecordList().GetCount();
    }
    return wxString::Format(L"Vault of %s\n%d records\n\nThe main window with the navigation, the record list and "
                            L"the record details comes with the next builds of Tarnwick Vault.",
                            wxString(CAppPrefMgr::GetInstance()->GetAccountEmail()), records);
}

} // namespace

CStartupFrame::CStartupFrame()
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(CAppUtility::GetInstance().GetProductVersionText()))
{
    auto* panel = new wxPanel(this);
    panel->SetBackgroundColour(wxColour(225, 233, 241));
    m_summary = new wxStaticText(panel, wxID_ANY, Summary());
    const wxFont& font = CAppResources::Get().GetUIFont();
    // With no valid font the label keeps the toolkit's default.
    if (font.IsOk())
        m_summary->SetFont(font);
    m_summary->SetForegroundColour(wxColour(60, 60, 60));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_summary, wxSizerFlags(1).Expand().Border(wxALL, FromDIP(24)));
    panel->SetSizer(sizer);
    SetClientSize(FromDIP(wxSize(900, 600)));
    CentreOnScreen();
    CWindowRegistry::Get().Register(kMainFrameWindowId, this);
}

CStartupFrame::~CStartupFrame()
{
    CWindowRegistry::Get().Unregister(kMainFrameWindowId);
}

void CStartupFrame::ShowAndFocus()
{
    Show();
    // Paints now instead of waiting for the event loop to get to it.
    Update();
}

void CStartupFrame::StartCloudSync(bool) {}

void CStartupFrame::StartWiFiSync() {}

void CStartupFrame::ResetIdleTimer() {}

wxString CStartupFrame::GetSummaryText() const
{
    return m_summary->GetLabel();
}

IStartupFrame* MakeStartupFrame()
{
    // A closed wxFrame destroys itself by default, so it is made with new and the caller must not
    // delete it.
    return new CStartupFrame();
}
