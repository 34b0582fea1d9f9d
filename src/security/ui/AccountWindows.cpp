#include "security/ui/AccountWindows.h"

#include "app/ui/AccountViews.h"
#include "security/ui/AboutDlg.h"
#include "security/ui/AccountInfoView.h"
#include "security/ui/ActivateDlg.h"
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

} // namespace

void InstallAccountWindows()
{
    InstallAccountViews(std::make_shared<CAccountViews>());
    InstallActivationDialog();
}
