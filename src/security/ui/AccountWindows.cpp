/*
 * Connects the account windows to the program through installed hooks, so callers work with
 * interfaces and functions instead of dialog classes. InstallAccountWindows sets up the view
 * factory, the activation dialog, the settings windows and the account check for cloud sync. The
 * check itself runs later, when the installed function is called.
 */
#include "security/ui/AccountWindows.h"

#include "security/CloudAccountPreparation.h"
#include "app/ui/AccountViews.h"
#include "controls/ui/WindowRegistry.h"
#include "security/CloudAccountSetup.h"
#include "security/ui/AboutDlg.h"
#include "security/ui/AccountInfoView.h"
#include "security/ui/SettingsWindows.h"
#include "security/ui/ActivateDlg.h"
#include "security/ui/SetupWizardDialogs.h"
#include "security/ui/SwitchToCloudDlg.h"

namespace {

class CAccountViews final : public IAccountViews {
public:
    wxWindow* CreateAccountPanel(wxWindow* parent, CMainFrame& frame) override
    {
        return new CAccountInfoView(parent, frame);
    }
    void ShowAbout(wxWindow* parent) override
    {
        CAboutDlg dialog(parent);
        (void)dialog.ShowModal();
    }
    int ShowSwitchToCloud(wxWindow* parent) override
    {
        CSwitchToCloudDlg dialog(parent);
        return dialog.ShowModal();
    }
};

// The account check before a switch to cloud sync, with the password step
// as the sign-up of a vault that has no account yet.
bool PrepareProgramCloudAccount()
{
    CloudAccountServices services;
    services.cloud = GetCloudClient();
    // Runs only if PrepareCloudAccount calls it, and finds the main window at that moment. Closing
    // the dialog with anything but OK counts as no sign-up.
    services.runSignUpDialog = [] {
        CSetPasswordDialog dialog(CWindowRegistry::Get().Find(kMainFrameWindowId), false, PasswordStepMode::SignUpOnly);
        return dialog.ShowModal() == wxID_OK;
    };
    return PrepareCloudAccount(services);
}

} // namespace

void InstallAccountWindows()
{
    InstallAccountViews(std::make_shared<CAccountViews>());
    InstallActivationDialog();
    InstallSettingsWindows();
    SetCloudAccountPreparation(PrepareProgramCloudAccount);
}
