/*
 * Runs each start-up step as a modal dialog and reduces its outcome to the plain result the
 * start-up expects. The dialogs are local objects, so choices are read from them after ShowModal
 * and before the method returns.
 */
#include "app/ui/SecurityStartupDialogs.h"

#include "security/ui/SetupWizardDialogs.h"
#include "security/ui/TwoFactorCodeDlg.h"
#include "security/ui/UnlockDlg.h"

EmailStepResult CSecurityStartupDialogs::EnterEmail()
{
    CEnterEmailDialog dialog(nullptr);
    // Anything but OK counts as closed, and the cloud choice is then not looked at.
    if (dialog.ShowModal() != wxID_OK)
        return EmailStepResult::Closed;
    return dialog.GoesOnWithoutCloud() ? EmailStepResult::WithoutCloud : EmailStepResult::Checked;
}

bool CSecurityStartupDialogs::SetPassword(bool hasPreviousGeneration, bool withoutCloud)
{
    CSetPasswordDialog dialog(nullptr, hasPreviousGeneration,
                              withoutCloud ? PasswordStepMode::WithoutCloud : PasswordStepMode::NewAccount);
    return dialog.ShowModal() == wxID_OK;
}

void CSecurityStartupDialogs::SetAccountType(bool withoutCloud)
{
    CSetAccountTypeDialog dialog(nullptr, withoutCloud);
    // The return code is ignored: closing this step does not stop the set-up.
    dialog.ShowModal();
}

bool CSecurityStartupDialogs::SetupComplete()
{
    CSetupCompleteDialog dialog(nullptr);
    dialog.ShowModal();
    // Read however the dialog was closed, since this step has no way to fail.
    return dialog.WantsSamples();
}

bool CSecurityStartupDialogs::Unlock()
{
    // Every result other than Ok, Quit included, becomes false.
    return RunUnlockSheet(nullptr, false) == UnlockSheetResult::Ok;
}

bool CSecurityStartupDialogs::TwoFactor()
{
    CTwoFactorCodeDlg dialog(nullptr);
    return dialog.ShowModal() == wxID_OK;
}
