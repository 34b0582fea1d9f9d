/*
 * Registers named factories that build the security dialogs in fixed states, so that each state
 * can be shown without going through the steps that lead to it. A factory runs when its screen is
 * asked for, makes a new dialog without a parent and returns it unshown. The unlock screens share
 * Sheet, which chooses the page and pretends a number of failed attempts; the others call the
 * dialog's constructor directly and, where needed, fill in its controls.
 */
#include "security/ui/SecurityScreens.h"

#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "controls/ui/Buttons.h"
#include "controls/ui/Edits.h"
#include "controls/ui/ScreenRegistry.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/ui/ChangePwdDialog.h"
#include "security/ui/SetupWizardDialogs.h"
#include "security/ui/TwoFactorCodeDlg.h"
#include "security/ui/UnlockDlg.h"
#include "security/ui/UpdatePasswordDialog.h"

namespace {

// The sheet as it opens after `failures` wrong passwords.
CUnlockDlg* Sheet(UnlockPage page, bool resetMode = false, int failures = 0)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // The count lives in the shared preferences, so it is changed only around the constructor and
    // then put back. With 2 stored and 5 asked for, it goes from 2 to 5 and back to 2.
    const int before = prefs->GetFailedAttempts();
    prefs->SetFailedAttempts(failures);
    auto* sheet = new CUnlockDlg(nullptr, resetMode);
    prefs->SetFailedAttempts(before);
    // The value of UnlockPage is the notebook's page index.
    sheet->GetNotebook()->SetSelection(static_cast<int>(page));
    return sheet;
}

} // namespace

void RegisterSecurityScreens()
{
    RegisterScreen("unlock-text", [] { return Sheet(UnlockPage::Text); });
    RegisterScreen("unlock-pattern", [] { return Sheet(UnlockPage::Pattern); });
    RegisterScreen("unlock-attempts", [] {
        // The count shows from the fifth failure on.
        CUnlockDlg* sheet = Sheet(UnlockPage::Text, false, 5);
        sheet->GetPasswordEdit()->GetTextCtrl()->SetValue(L"not the password");
        sheet->SetAttemptsLabel(AttemptsLeftText(5), true);
        return sheet;
    });
    RegisterScreen("unlock-wait", [] {
        CUnlockDlg* sheet = Sheet(UnlockPage::Text, false, 3);
        sheet->GetPasswordEdit()->GetTextCtrl()->SetValue(L"typed again");
        // The waiting state is set by hand on the button, so the picture does not depend on a
        // running countdown.
        sheet->GetOkButton()->SetLabel(L"Wait (5 sec)");
        sheet->GetOkButton()->Enable(false);
        return sheet;
    });
    RegisterScreen("unlock-reset", [] { return Sheet(UnlockPage::Text, true); });
    // What an idle or Ctrl+L lock shows while the main window is hidden.
    RegisterScreen("lock-sheet", [] { return Sheet(UnlockPage::Text); });
    RegisterScreen("two-factor", [] { return new CTwoFactorCodeDlg(nullptr); });
    RegisterScreen("setup-email", [] { return new CEnterEmailDialog(nullptr); });
    RegisterScreen("setup-email-no-connection", [] {
        auto* dialog = new CEnterEmailDialog(nullptr);
        dialog->GetEmailEdit()->SetValue(L"ann@example.org");
        // Puts the dialog in its no-connection state directly, with an address already in the
        // edit.
        dialog->ShowNoConnection();
        return dialog;
    });
    RegisterScreen("setup-password", [] { return new CSetPasswordDialog(nullptr, false); });
    RegisterScreen("setup-account-type", [] { return new CSetAccountTypeDialog(nullptr); });
    RegisterScreen("setup-complete", [] { return new CSetupCompleteDialog(nullptr); });
    RegisterScreen("update-password", [] { return new CUpdatePasswordDialog(nullptr); });
    RegisterScreen("change-password-text", [] { return new CChangePwdDialog(nullptr, UnlockPage::Text); });
    RegisterScreen("change-password-pattern", [] { return new CChangePwdDialog(nullptr, UnlockPage::Pattern); });
}
