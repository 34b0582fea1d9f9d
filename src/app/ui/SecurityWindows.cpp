#include "app/ui/SecurityWindows.h"

#include "app/AccountCommands.h"
#include "app/ui/MainFrame.h"
#include "controls/PasswordUpdate.h"
#include "controls/ui/WindowRegistry.h"
#include "security/UnlockAttempt.h"
#include "security/ui/UnlockDlg.h"
#include "security/ui/UpdatePasswordDialog.h"

void InstallSecurityWindows()
{
    SetUpdatePasswordDialog([](UIWindowId parent) {
        CUpdatePasswordDialog dialog(CWindowRegistry::Get().Find(parent));
        return dialog.ShowModal() == wxID_OK;
    });
    // The main window's callers (close, switch to cloud sync) ask through the
    // app layer's hook; the dialog centres on the top window.
    SetPasswordUpdateDialog([] { return RunUpdatePasswordDialog(0); });
    // The lock of the main window, and the account check after it.
    CMainFrame::SetLockSheet([](wxWindow* owner) {
        const UnlockSheetResult result = RunUnlockSheet(owner, false);
        // An attempt that ends the program (data erased, account blocked)
        // leaves no edit to ask about, unlike a Cancel.
        if (auto* frame = dynamic_cast<CMainFrame*>(owner); frame != nullptr && result == UnlockSheetResult::Quit)
            frame->CloseDiscardingEdits();
        return result == UnlockSheetResult::Ok;
    });
    SetStartCheckUser([] {
        if (auto* frame = CWindowRegistry::Get().FindAs<CMainFrame>(kMainFrameWindowId))
            frame->StartCheckUser();
    });
    // Reset asks for the master password on the unlock sheet, over the main window.
    SetResetUnlockPrompt(
        [] { return RunUnlockSheet(CWindowRegistry::Get().Find(kMainFrameWindowId), true) == UnlockSheetResult::Ok; });
}
