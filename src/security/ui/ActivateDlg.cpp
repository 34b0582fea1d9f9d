/*
 * Asks the user to verify the account's address: the constructor lays out the explanation and
 * three buttons and binds each button to its action. Two of them call the cloud client or the
 * shell and leave the dialog open. The third runs OnActivated, which asks the service again and,
 * once the address is verified, runs the stored sync callback before it ends the dialog.
 */
#include "security/ui/ActivateDlg.h"

#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/stattext.h>

#include "security/Activation.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/WindowRegistry.h"
#include "cloud/CloudClient.h"
#include "platform/ProgramSettings.h"
#include "platform/ShellOpen.h"
#include "prefs/AppPrefMgr.h"
#include "security/AccountTexts.h"

CActivateDlg::CActivateDlg(wxWindow* parent, std::function<void()> startCloudSync)
    : CTarnDialogEx(parent, wxID_ANY, "Tarnwick Vault"), m_startCloudSync(std::move(startCloudSync))
{
    const int scale = CAppResources::Get().GetScaleX();
    // Kept apart from the label, since Wrap puts line breaks into the label's text; GetExplanation
    // returns it without those breaks.
    m_explanation = wxString(ActivationExplanation(CAppPrefMgr::GetInstance()->GetAccountEmail()));
    m_text = new wxStaticText(this, kTextId, m_explanation);
    m_text->Wrap(380 * scale);
    const wxFont& font = CAppResources::Get().GetFont(10);
    if (font.IsOk())
        m_text->SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_text, 0, wxALL, 16 * scale);
    const wxSize buttonSize(380 * scale, 32 * scale);
    const std::pair<int, const char*> buttons[] = {
        {kActivatedId, "OK, I have activated"},
        {kResendId, "Resend activation link"},
        {kChangeEmailId, "Change email and resend activation link"},
    };
    for (const auto& [id, label] : buttons) {
        auto* button = new CColorBGButton(this, id, label, wxDefaultPosition, buttonSize);
        sizer->Add(button, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTRE, 8 * scale);
    }
    sizer->AddSpacer(8 * scale);
    SetSizerAndFit(sizer);
    WhitenControls();
    // wxDialog would end itself on its affirmative button; the handler bound below does not skip
    // the event, so for this button OnActivated decides whether the dialog ends.
    SetAffirmativeId(kActivatedId);
    CentreOnParent();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { (void)OnActivated(); }, kActivatedId);
    Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) { (void)GetCloudClient()->ResendActivationMail(); }, kResendId);
    Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) { (void)OpenWithShell(GetProgramSettings()->webClientUrl); }, kChangeEmailId);
}

wxString CActivateDlg::GetExplanation() const
{
    return m_explanation;
}

bool CActivateDlg::OnActivated()
{
    // Hidden, a modal dialog would end; it stays, unusable, while the service
    // is asked.
    ActivationCheck check = ActivationCheck::Failed;
    {
        // Both objects go at the end of this block, so the windows and the cursor are restored
        // before the callback runs.
        const wxWindowDisabler disabled(this);
        const wxBusyCursor busy;
        check = RecheckActivation();
    }
    if (check != ActivationCheck::Activated)
        return false;
    if (m_startCloudSync)
        m_startCloudSync();
    // EndModal is valid only while ShowModal runs. Shown in another way, the dialog stays, and
    // true is still returned.
    if (IsModal())
        EndModal(wxID_OK);
    return true;
}
