/*
 * Builds the code prompt and passes what is typed to the cloud client. The button and Enter share
 * OnSignIn, which ends the dialog with wxID_OK on acceptance and otherwise leaves it open for
 * another try; the Quit link ends it with wxID_ABORT. The caller has to act on that result, as
 * nothing here stops the program.
 */
#include "security/ui/TwoFactorCodeDlg.h"

#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ResourceImage.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "security/TwoFactorCode.h"
#include "security/ui/StepBehaviour.h"

namespace {

constexpr int kCodePictureId = 418;

} // namespace

CTwoFactorCodeDlg::CTwoFactorCodeDlg(wxWindow* parent)
    : CTarnDialogEx(parent, wxID_ANY, kTwoFactorCaption, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU)
{
    // Set before the children are created, so that they inherit it.
    const wxFont& font = CAppResources::Get().GetFont(10);
    if (font.IsOk())
        SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    CResourceImage picture;
    // The picture is optional: if it fails to load, the layout starts with the e-mail address.
    if (picture.LoadFromResource(kCodePictureId, kCodePictureId, 64) && picture.GetBitmap() != nullptr)
        sizer->Add(new wxStaticBitmap(this, wxID_ANY, *picture.GetBitmap()), 0, wxALIGN_CENTER | wxTOP, 16);
    auto* email = new wxStaticText(this, wxID_ANY, CAppPrefMgr::GetInstance()->GetAccountEmail(), wxDefaultPosition,
                                   wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL | wxST_ELLIPSIZE_END);
    sizer->Add(email, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16);
    sizer->Add(new wxStaticText(this, wxID_ANY, kTwoFactorNotice), 0, wxALL, 16);
    m_code = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
    m_code->SetHint(kTwoFactorCue);
    sizer->Add(m_code, 0, wxEXPAND | wxLEFT | wxRIGHT, 16);
    m_resend = new wxGenericHyperlinkCtrl(this, wxID_ANY, L"Resend Code", wxEmptyString);
    m_resend->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent&) { GetCloudClient()->Recreate2Factor(); });
    m_quit = new wxGenericHyperlinkCtrl(this, wxID_ANY, L"Quit", wxEmptyString);
    m_quit->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { End(wxID_ABORT); });
    auto* links = new wxBoxSizer(wxHORIZONTAL);
    links->Add(m_resend, 0);
    links->AddStretchSpacer();
    links->Add(m_quit, 0);
    sizer->Add(links, 0, wxEXPAND | wxALL, 16);
    m_signIn = new CColorBGButton(this, wxID_OK, L"SIGN IN", wxDefaultPosition, wxSize(300, 36));
    // The event is not skipped, which keeps wxDialog's own wxID_OK handling from closing the
    // dialog on a refused code.
    m_signIn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSignIn(); });
    sizer->Add(m_signIn, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 16);
    SetSizerAndFit(sizer);
    WhitenControls();

    // Esc and the window manager's close never end it.
    InstallStepBehaviour(
        *this, false, [this] { OnSignIn(); }, [] {});
    m_code->SetFocus();
}

void CTwoFactorCodeDlg::OnSignIn()
{
    std::wstring code = m_code->GetValue().ToStdWstring();
    const bool accepted = SubmitTwoFactorCode(*GetCloudClient(), code);
    // Wipes the local copy as soon as the client has answered, whether or not the code was
    // accepted.
    SecureClear(code);
    // Saved after a refusal too; InstallStepBehaviour restores the placement when the dialog is
    // next shown.
    SaveDialogPlacement(this);
    if (accepted)
        End(wxID_OK);
}

void CTwoFactorCodeDlg::End(int code)
{
    // EndModal is valid only while ShowModal runs; otherwise the code is just recorded and the
    // dialog stays on screen.
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}
