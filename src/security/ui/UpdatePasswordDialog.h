#pragma once

#include "controls/ui/TarnDialogEx.h"
#include "platform/UIServices.h"
#include "security/UpdatePasswordEngine.h"

class CColorBGButton;
class CPasswordEdit;
class wxStaticText;

// "Password Changed": the account's password was changed on another device.
// The current password opens the vault here, the new one is confirmed by the
// service, and the vault is then enciphered again under it. Ends with OK
// only then; wxID_ABORT when the attempt limit ends the program.
class CUpdatePasswordDialog : public CTarnDialogEx {
public:
    explicit CUpdatePasswordDialog(wxWindow* parent,
                                   CUpdatePasswordEngine::Services services = CUpdatePasswordEngine::ProgramServices());
    ~CUpdatePasswordDialog() override;

    void OnOK();
    bool IsBusy() const { return m_busy; }

    CPasswordEdit* GetCurrentEdit() const { return m_current; }
    CPasswordEdit* GetNewEdit() const { return m_new; }
    CColorBGButton* GetOkButton() const { return m_ok; }
    wxStaticText* GetAttemptsLabel() const { return m_attempts; }

private:
    void Finish(const UpdatePasswordOutcome& outcome);
    void SetBusy(bool busy);
    void End(int code);

    CUpdatePasswordEngine::Services m_services;
    UIWindowId m_okId = 0;
    CPasswordEdit* m_current = nullptr;
    CPasswordEdit* m_new = nullptr;
    wxStaticText* m_attempts = nullptr;
    CColorBGButton* m_ok = nullptr;
    CColorBGButton* m_cancel = nullptr;
    bool m_busy = false;
    bool m_limitReached = false;
};
