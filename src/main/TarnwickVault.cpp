#include <cstdio>
#include <memory>
#include <string_view>

#include <wx/app.h>

#include "app/DefaultServices.h"
#include "app/ui/WindowServices.h"
#include "cloud/CloudProbe.h"
#include "cloud/CloudService.h"
#include "cloudsync/ui/PlaceholderCloudSyncViews.h"
#include "platform/ProgramSettings.h"
#include "platform/UIServices.h"

namespace {

// Until the main window exists the program installs its services and says
// what it holds.
class CTarnwickVaultApp final : public wxApp {
public:
    bool OnInit() override
    {
        LoadProgramSettingsFile();
        InstallDefaultServices();
        InstallCloudClient(CCloudClient::GetShared());
        InstallWindowServices();
        InstallCloudSyncViews(std::make_shared<CPlaceholderCloudSyncViews>());
        GetUIServices()->ShowMessageText(L"The main window is not built yet. This build holds the vault, its file, "
                                         L"the preferences and the services the windows will use.",
                                         {}, UIButtons::Ok);
        // OnExit does not run after a failed OnInit.
        InstallCloudSyncViews(nullptr);
        ShutDownWindowServices();
        return false;
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(CTarnwickVaultApp);

// "--cloud-check": whether the program reaches the cloud service with its
// settings, told on the terminal without a window.
int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--cloud-check") {
        LoadProgramSettingsFile();
        const CloudProbeResult probe = ProbeCloudService();
        std::puts(DescribeProbe(probe).c_str());
        return probe.reached ? 0 : 1;
    }
    return wxEntry(argc, argv);
}
