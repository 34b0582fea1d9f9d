#include <memory>

#include <wx/app.h>

#include "app/DefaultServices.h"
#include "app/ui/MainFrame.h"
#include "app/ui/WindowServices.h"
#include "cloudsync/ui/PlaceholderCloudSyncViews.h"

namespace {

// Until the start-up sequence exists the program installs its services and
// opens the main window.
class CTarnwickVaultApp final : public wxApp {
public:
    bool OnInit() override
    {
        InstallDefaultServices();
        InstallWindowServices();
        InstallCloudSyncViews(std::make_shared<CPlaceholderCloudSyncViews>());
        auto* frame = new CMainFrame();
        SetTopWindow(frame);
        frame->Show();
        return true;
    }

    int OnExit() override
    {
        InstallCloudSyncViews(nullptr);
        ShutDownWindowServices();
        return wxApp::OnExit();
    }
};

} // namespace

wxIMPLEMENT_APP(CTarnwickVaultApp);
