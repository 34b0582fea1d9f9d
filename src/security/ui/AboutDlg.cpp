#include "security/ui/AboutDlg.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/ResourceImage.h"
#include "platform/ProgramSettings.h"
#include "platform/ShellOpen.h"
#include "utility/AppUtility.h"
#include "security/AccountTexts.h"

namespace {

constexpr int kLogoId = 418;

// The parent window owns the label and deletes it, so callers keep plain pointers. A font that is
// not usable leaves the label with its default one.
wxStaticText* CentredText(wxWindow* parent, int id, const wxString& text, const wxFont& font)
{
    auto* label = new wxStaticText(parent, id, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    if (font.IsOk())
        label->SetFont(font);
    label->SetForegroundColour(wxColour(60, 60, 60));
    return label;
}

} // namespace

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, "About Tarnwick")
{
    SetBackgroundColour(*wxWHITE);
    const CAppResources& resources = CAppResources::Get();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    CResourceImage logo;
    // If the logo cannot be loaded it is left out and the box starts with the product name.
    if (logo.LoadFromResource(kLogoId, kLogoId, 64) && logo.GetBitmap() != nullptr)
        sizer->Add(new wxStaticBitmap(this, wxID_ANY, *logo.GetBitmap()), 0, wxALIGN_CENTRE | wxTOP, 16);
    sizer->Add(CentredText(this, kProductId, "Tarnwick Vault", resources.GetFont(12)), 0,
               wxALIGN_CENTRE | wxTOP | wxLEFT | wxRIGHT, 12);
    m_version =
        CentredText(this, kVersionId, wxString(CAppUtility::GetInstance().GetVersionString()), resources.GetFont(10));
    sizer->Add(m_version, 0, wxALIGN_CENTRE | wxTOP, 4);
    m_copyright = CentredText(this, kCopyrightId, wxString(CopyrightNotice()), resources.GetFont(8));
    sizer->Add(m_copyright, 0, wxALIGN_CENTRE | wxTOP | wxLEFT | wxRIGHT, 12);
    // The handler bound below does not call Skip, which keeps wxWidgets from opening the page by
    // itself as well.
    auto* link = new wxHyperlinkCtrl(this, kHomeLinkId, "Tarnwick Home", wxString(GetProgramSettings()->homePageUrl));
    // The browser opens through the program's own opener.
    link->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent&) { (void)OpenWithShell(GetProgramSettings()->homePageUrl); });
    sizer->Add(link, 0, wxALIGN_CENTRE | wxTOP, 8);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    sizer->Add(ok, 0, wxALIGN_CENTRE | wxALL, 16);
    SetSizerAndFit(sizer);
    // Set after SetSizerAndFit, which would otherwise put the sizer's own minimum in its place.
    SetMinSize(wxSize(320, -1));
    Fit();
    // Centring comes last because it works from the dialog's final size.
    CentreOnParent();
}

wxString CAboutDlg::GetVersionText() const
{
    return m_version->GetLabel();
}

wxString CAboutDlg::GetCopyrightText() const
{
    return m_copyright->GetLabel();
}
