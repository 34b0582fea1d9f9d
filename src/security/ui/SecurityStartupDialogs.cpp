/*
 * Runs each start-up step as a modal dialog on the stack and reduces its result to what the
 * start-up needs, so a step that returns bool gives false when its dialog is cancelled.
 */
#include "security/ui/SecurityStartupDialogs.h"

#include "security/ui/SetupWizardDialogs.h"
#include "security/ui/TwoFactorCodeDlg.h"
#include "security/ui/UnlockDlg.h"

bool CSecurityStartupDialogs::EnterEmail()
{
    CEnterEmailDialog dialog(nullptr);
    return dialog.ShowModal() == wxID_OK;
}

bool CSecurityStartupDialogs::SetPassword(bool hasPreviousGeneration)
{
    CSetPasswordDialog dialog(nullptr, hasPreviousGeneration);
    return dialog.ShowModal() == wxID_OK;
}

void CSecurityStartupDialogs::SetAccountType()
{
    // The result is dropped: this step cannot stop the start-up.
    CSetAccountTypeDialog dialog(nullptr);
    dialog.ShowModal();
}

bool CSecurityStartupDialogs::SetupComplete()
{
    CSetupCompleteDialog dialog(nullptr);
    dialog.ShowModal();
    // The answer is read from the dialog after it has closed, whatever button ended it.
    return dialog.WantsSamples();
}

bool CSecurityStartupDialogs::Unlock()
{
    return RunUnlockSheet(nullptr, false) == UnlockSheetResult::Ok;
}

bool CSecurityStartupDialogs::TwoFactor()
{
    CTwoFactorCodeDlg dialog(nullptr);
    return dialog.ShowModal() == wxID_OK;
}
