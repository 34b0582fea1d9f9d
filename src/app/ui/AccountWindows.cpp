#include "app/ui/AccountWindows.h"

#include "security/CloudAccountPreparation.h"
#include "app/ui/MainFrame.h"
#include "controls/ui/WindowRegistry.h"
#include "security/Activation.h"
#include "security/CloudAccountSetup.h"
#include "security/ui/ActivateDlg.h"
#include "security/ui/SetupWizardDialogs.h"

namespace {

// The account check before a switch to cloud sync, with the password step
// as the sign-up of a vault that has no account yet.
bool PrepareProgramCloudAccount()
{
    CloudAccountServices services;
    services.cloud = GetCloudClient();
    services.runSignUpDialog = [] {
        CSetPasswordDialog dialog(CWindowRegistry::Get().Find(kMainFrameWindowId), false, PasswordStepMode::SignUpOnly);
        return dialog.ShowModal() == wxID_OK;
    };
    return PrepareCloudAccount(services);
}

} // namespace

void InstallActivationDialog()
{
    SetActivationDialog([] {
        CActivateDlg dialog(CWindowRegistry::Get().Find(kMainFrameWindowId), [] {
            if (auto* frame = CWindowRegistry::Get().FindAs<CMainFrame>(kMainFrameWindowId))
                frame->StartCloudSync(true);
        });
        (void)dialog.ShowModal();
    });
}

void InstallAccountWindows()
{
    InstallActivationDialog();
    SetCloudAccountPreparation(PrepareProgramCloudAccount);
}
