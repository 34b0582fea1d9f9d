#pragma once

#include "controls/ui/TarnDialogEx.h"
#include "security/SetupWizard.h"

class CColorBGButton;
class CPasswordEdit;
class wxBoxSizer;
class wxCheckBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

// A step of the set-up: picture 418 at the top, its controls, and a blue
// confirming button. Every step opens where the last one was left. Steps
// that may be left end with Cancel on Esc or close; the others ignore both.
class CWizardStepDlg : public CTarnDialogEx {
public:
    CColorBGButton* GetNextButton() const { return m_next; }
    // The confirming button's work; the step ends when it returns Next.
    void OnNext();

protected:
    CWizardStepDlg(wxWindow* parent, const wxString& title, bool closable);
    // Adds the confirming button and lays the step out.
    void Finish(const wxString& nextCaption);
    virtual SetupWizard::StepResult Confirm() = 0;
    // The service could not be reached (the e-mail step's account check).
    virtual void OnUnreachable() {}
    wxBoxSizer* Body() const { return m_body; }
    void End(int code);

    SetupWizard::Services m_services = SetupWizard::Services::Program();

private:
    wxBoxSizer* m_body = nullptr;
    CColorBGButton* m_next = nullptr;
};

// "Enter Your Email". When the account check cannot reach the service it
// says so and offers "Try Again" and "Continue without cloud".
class CEnterEmailDialog : public CWizardStepDlg {
public:
    explicit CEnterEmailDialog(wxWindow* parent);
    wxTextCtrl* GetEmailEdit() const { return m_email; }
    wxStaticText* GetIntro() const { return m_intro; }
    // The "no connection" state.
    void ShowNoConnection();
    bool ShowsNoConnection() const;
    CColorBGButton* GetTryAgainButton() const { return m_tryAgain; }
    CColorBGButton* GetWithoutCloudButton() const { return m_withoutCloudButton; }
    // True once the person chose to go on without the service.
    bool GoesOnWithoutCloud() const { return m_withoutCloud; }

private:
    SetupWizard::StepResult Confirm() override;
    void OnUnreachable() override { ShowNoConnection(); }
    void ContinueWithoutCloud();
    wxTextCtrl* m_email = nullptr;
    wxStaticText* m_intro = nullptr;
    wxStaticText* m_noConnection = nullptr;
    wxBoxSizer* m_noConnectionButtons = nullptr;
    CColorBGButton* m_tryAgain = nullptr;
    CColorBGButton* m_withoutCloudButton = nullptr;
    bool m_withoutCloud = false;
};

// What the password step is for.
enum class PasswordStepMode {
    NewAccount,   // the account is created with the master password
    WithoutCloud, // the vault alone takes the master password
    SignUpOnly    // the vault's master password makes the account; only the
                  // hint is asked
};

// "Set Password": the master password, its confirmation and hint.
class CSetPasswordDialog : public CWizardStepDlg {
public:
    CSetPasswordDialog(wxWindow* parent, bool upgrade, PasswordStepMode mode = PasswordStepMode::NewAccount);
    CPasswordEdit* GetPasswordEdit() const { return m_password; }
    CPasswordEdit* GetConfirmEdit() const { return m_confirm; }
    wxTextCtrl* GetHintEdit() const { return m_hint; }
    // The length rule, shown from the start; null when no password is typed.
    wxStaticText* GetRuleText() const { return m_rule; }

private:
    SetupWizard::StepResult Confirm() override;
    wxStaticText* m_rule = nullptr;
    bool m_upgrade = false;
    PasswordStepMode m_mode = PasswordStepMode::NewAccount;
    CPasswordEdit* m_password = nullptr;
    CPasswordEdit* m_confirm = nullptr;
    wxTextCtrl* m_hint = nullptr;
};

// "Select Account Type": cloud, local Wi-Fi or no sync; without the
// service, cloud sync is shown disabled.
class CSetAccountTypeDialog : public CWizardStepDlg {
public:
    explicit CSetAccountTypeDialog(wxWindow* parent, bool withoutCloud = false);
    wxRadioButton* GetChoice(int method) const { return m_choices[method - 1]; }

private:
    SetupWizard::StepResult Confirm() override;
    wxRadioButton* m_choices[3] = {};
};

// "Setup Complete", with the choice of sample records.
class CSetupCompleteDialog : public CWizardStepDlg {
public:
    explicit CSetupCompleteDialog(wxWindow* parent);
    bool WantsSamples() const { return m_wantsSamples; }
    wxCheckBox* GetSamplesBox() const { return m_samples; }

private:
    SetupWizard::StepResult Confirm() override;
    wxCheckBox* m_samples = nullptr;
    bool m_wantsSamples = true;
};
