#include "security/ui/SecurityStartupDialogs.h"

#include "security/ui/TwoFactorCodeDlg.h"
#include "security/ui/UnlockDlg.h"

bool CSecurityStartupDialogs::Unlock()
{
    return RunUnlockSheet(nullptr, false) == UnlockSheetResult::Ok;
}

bool CSecurityStartupDialogs::TwoFactor()
{
    CTwoFactorCodeDlg dialog(nullptr);
    return dialog.ShowModal() == wxID_OK;
}
