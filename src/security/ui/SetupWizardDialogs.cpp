/*
 * The dialogs of the setup wizard: email, password, account type and completion, on one common
 * base. The base constructor makes the body sizer and the picture, a derived constructor adds its
 * controls to Body(), and Finish adds the forward button and fits the window. A press runs OnNext,
 * which calls the step's Confirm; that hands the input to SetupWizard, and the StepResult decides
 * whether the dialog stays, reports a missing connection or ends with a return code. Going on
 * without the cloud is settled in the email step and passed to the later dialogs through their
 * constructors.
 */
#include "security/ui/SetupWizardDialogs.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/ControlLook.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/Edits.h"
#include "controls/ui/ResourceImage.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "utility/AppUtility.h"
#include "security/ChangePassword.h"
#include "security/ui/StepBehaviour.h"
#include "storage/Version7Importer.h"

namespace {

constexpr int kPictureId = 418;
constexpr int kEdgeGap = 16;

wxStaticText* Centred(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
}

} // namespace

// A step that is not closable is made without wxCLOSE_BOX, and InstallStepBehaviour gets the same
// flag. The body sizer is attached to the window only in Finish, so a derived constructor has to
// call that.
CWizardStepDlg::CWizardStepDlg(wxWindow* parent, const wxString& title, bool closable)
    : CTarnDialogEx(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                    closable ? wxDEFAULT_DIALOG_STYLE : wxCAPTION | wxSYSTEM_MENU)
{
    // Set before children are created, because a wxWidgets control takes its parent's font when it
    // is made.
    const wxFont& font = CAppResources::Get().GetFont(10);
    if (font.IsOk())
        SetFont(font);
    m_body = new wxBoxSizer(wxVERTICAL);
    CResourceImage picture;
    if (picture.LoadFromResource(kPictureId, kPictureId, 64) && picture.GetBitmap() != nullptr)
        m_body->Add(new wxStaticBitmap(this, wxID_ANY, *picture.GetBitmap()), 0, wxALIGN_CENTER | wxTOP, kEdgeGap);
    // Neither callback may run during construction: OnNext needs the button made in Finish and the
    // Confirm of the finished derived class.
    InstallStepBehaviour(
        *this, closable, [this] { OnNext(); }, [this] { End(wxID_CANCEL); });
}

// Call it once the step's visible controls are in the body, because the window is fitted to what
// the sizer holds at that moment. Controls added later need their own WhitenControls call, as in
// the email step.
void CWizardStepDlg::Finish(const wxString& nextCaption)
{
    m_next = new CColorBGButton(this, wxID_OK, nextCaption, wxDefaultPosition, wxSize(320, 36));
    // The handler does not skip the event, so wxDialog's own treatment of wxID_OK, which would
    // close the dialog, does not run before Confirm has decided.
    m_next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNext(); });
    m_body->Add(m_next, 0, wxEXPAND | wxALL, kEdgeGap);
    SetSizerAndFit(m_body);
    WhitenControls();
}

void CWizardStepDlg::OnNext()
{
    // One request at a time.
    m_next->Enable(false);
    const SetupWizard::StepResult result = Confirm();
    // Enabled again before the result is looked at, so a step that stays open has a working
    // button.
    m_next->Enable(true);
    if (result == SetupWizard::StepResult::Stay)
        return;
    // Kept apart from the closing results: the step's own hook takes over, and neither the
    // placement nor a return code is set here.
    if (result == SetupWizard::StepResult::Unreachable) {
        OnUnreachable();
        return;
    }
    SaveDialogPlacement(this);
    // Stay and Unreachable have returned by now, so a result other than Next means giving up: the
    // caller sees wxID_ABORT, while leaving through the cancel callback gives wxID_CANCEL.
    End(result == SetupWizard::StepResult::Next ? wxID_OK : wxID_ABORT);
}

// EndModal is allowed only while a modal loop runs. Otherwise just the return code is set, and the
// window stays as it is.
void CWizardStepDlg::End(int code)
{
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}

CEnterEmailDialog::CEnterEmailDialog(wxWindow* parent) : CWizardStepDlg(parent, L"Enter Your Email", true)
{
    CAppUtility& utility = CAppUtility::GetInstance();
    SetTitle(utility.Utf8ToWide(utility.GetProductVersionText()));
    m_intro = Centred(this, SetupWizard::kEmailIntro);
    m_intro->Wrap(340);
    Body()->Add(m_intro, 0, wxEXPAND | wxALL, kEdgeGap);
    m_email = new wxTextCtrl(this, wxID_ANY);
    m_email->SetHint(L"Enter your email");
    Body()->Add(m_email, 0, wxEXPAND | wxLEFT | wxRIGHT, kEdgeGap);
    // After the previous generation: its user's address, fixed.
    if (utility.HasLegacyDataFolder()) {
        const std::wstring previous = CVersion7Importer().ReadCurrentUser();
        m_services.prefs->SetAccountEmail(previous);
        // Only an address that was really found locks the field; with an empty one the user types
        // it as in a new setup. Confirm can still read the field when it is disabled.
        if (!previous.empty()) {
            m_email->SetValue(previous);
            m_email->Disable();
            m_intro->SetLabel(SetupWizard::kUpgradeIntro);
            // SetLabel replaces the text together with its line breaks, so the new text has to be
            // wrapped again.
            m_intro->Wrap(340);
        }
    }
    m_noConnection = Centred(this, SetupWizard::kNoConnectionText);
    m_noConnection->Wrap(340);
    Body()->Add(m_noConnection, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kEdgeGap);
    // Hidden only after it was added, since a sizer can hide just what it contains. Being hidden
    // before Finish, it takes no room in the first fit.
    Body()->Hide(m_noConnection);
    Finish(L"NEXT");
    // The two ways on from there, in the place of NEXT.
    m_noConnectionButtons = new wxBoxSizer(wxHORIZONTAL);
    m_tryAgain = new CColorBGButton(this, wxID_ANY, L"Try Again", wxDefaultPosition, wxSize(152, 36));
    // The same path as NEXT, so the address is read from the field again and goes through Confirm
    // once more.
    m_tryAgain->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNext(); });
    // Both are ways on, alike: the quiet grey of Cancel read as disabled.
    m_withoutCloudButton =
        new CColorBGButton(this, wxID_ANY, L"Continue without cloud", wxDefaultPosition, wxSize(152, 36));
    m_withoutCloudButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ContinueWithoutCloud(); });
    m_noConnectionButtons->Add(m_tryAgain, 1, wxRIGHT, kEdgeGap / 2);
    m_noConnectionButtons->Add(m_withoutCloudButton, 1);
    // Added after Finish and so placed below NEXT; when NEXT is hidden, this row moves up into its
    // place. Hiding the inner sizer hides both buttons.
    Body()->Add(m_noConnectionButtons, 0, wxEXPAND | wxALL, kEdgeGap);
    Body()->Hide(m_noConnectionButtons);
    // The call inside Finish came before these two buttons existed.
    WhitenControls();
    m_email->SetFocus();
}

SetupWizard::StepResult CEnterEmailDialog::Confirm()
{
    return SetupWizard::SubmitEmail(m_services, m_email->GetValue().ToStdWstring());
}

// Each call sets a state and toggles nothing, so a repeated failure leaves the dialog looking the
// same.
void CEnterEmailDialog::ShowNoConnection()
{
    Body()->Show(m_noConnection);
    Body()->Hide(GetNextButton());
    Body()->Show(m_noConnectionButtons);
    // Grown to the new text; a placement restored later cannot cut it off.
    Body()->SetSizeHints(this);
    Layout();
    // NEXT, which may have had the focus, is hidden now, so the keyboard needs a new starting
    // point.
    m_tryAgain->SetFocus();
}

bool CEnterEmailDialog::ShowsNoConnection() const
{
    // IsShown reads the label's own flag, so the answer does not depend on the dialog being on
    // screen.
    return m_noConnection->IsShown();
}

// Bypasses OnNext and Confirm. A result other than Next leaves the dialog open and the flag unset.
void CEnterEmailDialog::ContinueWithoutCloud()
{
    if (SetupWizard::ContinueWithoutCloud(m_services, m_email->GetValue().ToStdWstring()) !=
        SetupWizard::StepResult::Next)
        return;
    // Set before the dialog ends: the return code is wxID_OK here as after NEXT, and only this
    // flag tells the two apart.
    m_withoutCloud = true;
    SaveDialogPlacement(this);
    End(wxID_OK);
}

// The mode shapes the step. SignUpOnly shows an intro, locks both password fields and leaves only
// the hint to fill in; the other modes ask for a new password and show its rule. WithoutCloud
// looks like a normal step but is passed on to the services.
CSetPasswordDialog::CSetPasswordDialog(wxWindow* parent, bool upgrade, PasswordStepMode mode)
    : CWizardStepDlg(parent, L"Set Password", true), m_upgrade(upgrade), m_mode(mode)
{
    m_services.withoutCloud = mode == PasswordStepMode::WithoutCloud;
    Body()->Add(Centred(this, CAppPrefMgr::GetInstance()->GetAccountEmail()), 0, wxEXPAND | wxALL, kEdgeGap);
    if (mode == PasswordStepMode::SignUpOnly) {
        auto* intro = Centred(this, SetupWizard::kSignUpIntro);
        intro->Wrap(340);
        Body()->Add(intro, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, kEdgeGap);
    }
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    m_password = new CPasswordEdit(this, wxID_ANY, wxDefaultPosition, wxSize(240, 30));
    m_password->GetTextCtrl()->SetHint(L"At least 8 characters");
    m_confirm = new CPasswordEdit(this, wxID_ANY, wxDefaultPosition, wxSize(240, 30));
    m_confirm->GetTextCtrl()->SetHint(L"Confirm Password");
    m_hint = new wxTextCtrl(this, wxID_ANY);
    m_hint->SetHint(L"Optional Hint");
    // The first entry spells out the pair type because the other two are bare brace lists, which
    // have no type of their own and are converted to it.
    for (const auto& [label, control] : {std::pair<const wchar_t*, wxWindow*>{L"New Password:", m_password},
                                         {L"Confirm Password:", m_confirm},
                                         {L"Hint:", m_hint}}) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
    }
    Body()->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, kEdgeGap);
    // The rule is told before the first refusal, not only by it.
    if (mode != PasswordStepMode::SignUpOnly) {
        m_rule = new wxStaticText(this, wxID_ANY, ChangePassword::TextPasswordRule());
        m_rule->SetForegroundColour(look::kSecondaryText);
        m_rule->Wrap(340);
        Body()->Add(m_rule, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kEdgeGap);
    }
    Finish(L"NEXT");
    if (mode == PasswordStepMode::SignUpOnly) {
        // The vault's master password, shown as filled in; the control never
        // holds it.
        for (CPasswordEdit* edit : {m_password, m_confirm}) {
            // Twelve characters whatever the real length, so the display does not reveal it.
            edit->GetTextCtrl()->SetValue(wxString(L'*', 12));
            edit->Disable();
        }
        m_hint->SetFocus();
    } else {
        m_password->GetTextCtrl()->SetFocus();
    }
}

SetupWizard::StepResult CSetPasswordDialog::Confirm()
{
    // Returns before the password fields are read, so the asterisks placed there are never
    // submitted as a password.
    if (m_mode == PasswordStepMode::SignUpOnly)
        return SetupWizard::SubmitSignUp(m_services, m_hint->GetValue().ToStdWstring());
    // Plain copies that have to live until SubmitPassword returns; both are wiped right after it,
    // whatever the result.
    std::wstring password = m_password->GetTextCtrl()->GetValue().ToStdWstring();
    std::wstring confirmation = m_confirm->GetTextCtrl()->GetValue().ToStdWstring();
    const SetupWizard::StepResult result =
        SetupWizard::SubmitPassword(m_services, password, confirmation, m_hint->GetValue().ToStdWstring(), m_upgrade);
    SecureClear(password);
    SecureClear(confirmation);
    // On Stay the fields keep their text so that the user can correct it. The other results,
    // Unreachable included, empty both.
    if (result != SetupWizard::StepResult::Stay) {
        m_password->GetTextCtrl()->Clear();
        m_confirm->GetTextCtrl()->Clear();
    }
    return result;
}

CSetAccountTypeDialog::CSetAccountTypeDialog(wxWindow* parent, bool withoutCloud)
    : CWizardStepDlg(parent, L"Select Account Type", false)
{
    m_services.withoutCloud = withoutCloud;
    Body()->Add(Centred(this, CAppPrefMgr::GetInstance()->GetAccountEmail()), 0, wxEXPAND | wxALL, kEdgeGap);
    struct Option {
        int picture;
        const wchar_t* title;
        const wchar_t* description;
    };
    // The position decides the method number: Confirm submits index + 1, the same order as on the
    // Sync settings page. The picture ids do not follow that order.
    const Option options[] = {
        {415, L"Tarnwick Cloud Services",
         L"(Recommended) Keep your Tarnwick Vault records automatically updated. Instant access to all Tarnwick "
         L"Vault apps. Visit our web site for more services."},
        {417, L"Local Wi-Fi sync only",
         L"Select this option only if you will manually sync Tarnwick Vault records between devices using your "
         L"local Wi-Fi network"},
        {416, L"No Sync enabled", L"Select this option only if you don't want to sync your records"},
    };
    const wxFont& titleFont = CAppResources::Get().GetFont(12);
    for (int i = 0; i < 3; ++i) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        // The font comes before the window: set afterwards, the toolkit keeps
        // the smaller font's size and squeezes the caption.
        m_choices[i] = new wxRadioButton;
        if (titleFont.IsOk())
            m_choices[i]->SetFont(titleFont);
        // The first radio opens the group and the next two join it, so choosing one clears the
        // others.
        m_choices[i]->Create(this, wxID_ANY, options[i].title, wxDefaultPosition, wxDefaultSize,
                             i == 0 ? wxRB_GROUP : 0);
        CResourceImage picture;
        if (picture.LoadFromResource(options[i].picture, options[i].picture, 32) && picture.GetBitmap() != nullptr)
            row->Add(new wxStaticBitmap(this, wxID_ANY, *picture.GetBitmap()), 0, wxRIGHT, 8);
        auto* texts = new wxBoxSizer(wxVERTICAL);
        texts->Add(m_choices[i]);
        // Without the service, cloud sync says why it cannot be chosen.
        const bool disabled = withoutCloud && i == 0;
        auto* description =
            new wxStaticText(this, wxID_ANY, disabled ? SetupWizard::kCloudDisabledText : options[i].description);
        m_choices[i]->Enable(!disabled);
        description->SetForegroundColour(look::kSecondaryText);
        description->Wrap(300);
        texts->Add(description, 0, wxLEFT, 20);
        row->Add(texts, 1);
        Body()->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kEdgeGap);
    }
    // With the cloud radio disabled the choice starts at index 2, No Sync, which Confirm submits
    // as method 3; otherwise it starts at index 0, submitted as 1.
    m_choices[withoutCloud ? 2 : 0]->SetValue(true);
    Finish(L"NEXT");
}

SetupWizard::StepResult CSetAccountTypeDialog::Confirm()
{
    // Stays 0 only if no radio is checked, which the preselection in the constructor prevents.
    // With the second radio checked, i is 1 and the method becomes 2.
    int method = 0;
    for (int i = 0; i < 3; ++i)
        if (m_choices[i]->GetValue())
            method = i + 1;
    return SetupWizard::SubmitAccountType(m_services, method);
}

// Made without a close box, and its Confirm gives Next each time, so the forward button ends it
// with wxID_OK.
CSetupCompleteDialog::CSetupCompleteDialog(wxWindow* parent) : CWizardStepDlg(parent, L"Setup Complete", false)
{
    auto* text = Centred(this, L"Congratulations! You have successfully created your Tarnwick Vault account.");
    text->Wrap(320);
    Body()->Add(text, 0, wxEXPAND | wxALL, kEdgeGap);
    m_samples = new wxCheckBox(this, wxID_ANY, L"Install sample records");
    m_samples->SetValue(true);
    Body()->Add(m_samples, 0, wxLEFT | wxRIGHT, kEdgeGap);
    Finish(L"Start Using Tarnwick Vault");
}

SetupWizard::StepResult CSetupCompleteDialog::Confirm()
{
    SetupWizard::CompleteSetup(m_services);
    // Copied into a member so that the choice can be read without the check box. CompleteSetup
    // above does not receive it, so acting on it is left to whoever reads the flag.
    m_wantsSamples = m_samples->GetValue();
    return SetupWizard::StepResult::Next;
}
