#pragma once

#include "controls/ui/TarnDialogEx.h"

class CColorBGButton;
class wxGenericHyperlinkCtrl;
class wxTextCtrl;

// Asks for the code the service mailed for a two-factor sign-in. It cannot
// be dismissed: no close box, Esc and closing do nothing; it ends with OK
// only for a code the service accepted, or with Quit, which ends the program.
class CTwoFactorCodeDlg : public CTarnDialogEx {
public:
    explicit CTwoFactorCodeDlg(wxWindow* parent);

    // SIGN IN: sends the code; ends the dialog when it was accepted.
    void OnSignIn();

    wxTextCtrl* GetCodeEdit() const { return m_code; }
    CColorBGButton* GetSignInButton() const { return m_signIn; }
    wxGenericHyperlinkCtrl* GetResendLink() const { return m_resend; }
    wxGenericHyperlinkCtrl* GetQuitLink() const { return m_quit; }

private:
    void End(int code);

    wxTextCtrl* m_code = nullptr;
    CColorBGButton* m_signIn = nullptr;
    wxGenericHyperlinkCtrl* m_resend = nullptr;
    wxGenericHyperlinkCtrl* m_quit = nullptr;
};
