#include <memory>

#include <wx/app.h>

#include "app/DefaultServices.h"
#include "app/ui/WindowServices.h"
#include "cloudsync/ui/PlaceholderCloudSyncViews.h"
#include "platform/UIServices.h"

namespace {

// Until the main window exists the program installs its services and says
// what it holds.
class CTarnwickVaultApp final : public wxApp {
public:
    bool OnInit() override
    {
        InstallDefaultServices();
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

wxIMPLEMENT_APP(CTarnwickVaultApp);
