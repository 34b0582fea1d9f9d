#include "app/ui/MainFrame.h"
#include "app/ui/ScreenSyncMethod.h"
#include "controls/ui/ScreenRegistry.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "app/ui/SettingsWindows.h"

namespace {

// The main window on a settings page while the account has the sync
// method; the pages read it as they are made.
wxTopLevelWindow* OpenSettingsPage(int page, int syncMethod)
{
    CScreenSyncMethod method(syncMethod);
    auto* frame = new CMainFrame();
    frame->SetSize(wxSize(1024, 768));
    frame->ShowSettingsView(page);
    return method.Keep(frame);
}

} // namespace

void RegisterSettingsScreens()
{
    RegisterScreen("settings-general", [] { return OpenSettingsPage(0, 3); });
    RegisterScreen("settings-sync-cloud", [] { return OpenSettingsPage(1, 1); });
    RegisterScreen("settings-sync-wifi", [] { return OpenSettingsPage(1, 2); });
    RegisterScreen("settings-account-cloud", [] { return OpenSettingsPage(2, 1); });
    RegisterScreen("settings-account-nosync", [] { return OpenSettingsPage(2, 3); });
}
