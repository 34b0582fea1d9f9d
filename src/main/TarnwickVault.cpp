#include <wx/app.h>

#include "app/ui/WindowServices.h"
#include "platform/UIServices.h"

namespace {

// Until the main window exists the program installs its services and says
// what it holds.
class CTarnwickVaultApp final : public wxApp {
public:
    bool OnInit() override
    {
        InstallWindowServices();
        GetUIServices()->ShowMessageText(
            L"Tarnwick Vault\n\nThe main window is not built yet. This build holds the vault, "
            L"its file, the preferences and the services the windows will use.",
            {}, UIButtons::Ok);
        // OnExit does not run after a failed OnInit.
        ShutDownWindowServices();
        return false;
    }
};

} // namespace

wxIMPLEMENT_APP(CTarnwickVaultApp);
