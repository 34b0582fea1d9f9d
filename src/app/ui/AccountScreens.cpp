/*
 * Registers named windows for the screen registry, each as a function that builds its window when
 * called. The navigation screens open a full main window at one entry; the others make a dialog or
 * a bare frame round the sync strip.
 */
#include <wx/frame.h>
#include <wx/sizer.h>

#include "controls/MainCommands.h"
#include "app/ui/AnchorPane.h"
#include "app/ui/BackupScreens.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ScreenSyncMethod.h"
#include "controls/ui/ScreenRegistry.h"
#include "cloudsync/ui/ProgramCloudSyncViews.h"
#include "app/ui/SyncInfoView.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/ui/AboutDlg.h"
#include "app/ui/AccountWindows.h"
#include "security/ui/ActivateDlg.h"
#include "security/ui/SwitchToCloudDlg.h"

namespace {

const wxSize kAccountScreenSize(1024, 768);

// The main window showing the view of navigation entry `entry`, with cloud
// sync so that no switch-to-cloud question comes first.
wxTopLevelWindow* OpenMainWindowIn(int entry)
{
    // Made before the frame, because choosing an entry may depend on the sync method.
    CScreenSyncMethod cloud(1);
    // The backups entry shows the cached list, as the program's views would.
    auto* frame =
        new CMainFrame(CMainFrame::Options{}, std::make_shared<CProgramCloudSyncViews>(MakeScreenBackupService));
    frame->SetSize(kAccountScreenSize);
    frame->GetAnchorPane()->ChooseEntry(entry);
    frame->GetAnchorPane()->RefreshAccountInfo();
    // The frame goes through Keep because `cloud` ends with this function while the frame lives
    // on.
    return cloud.Keep(frame);
}

} // namespace

void RegisterAccountScreens()
{
    const char* const modes[] = {"nav-records",  "nav-dashboard",  "nav-backup",
                                 "nav-settings", "nav-categories", "nav-types"};
    // The position of a name is its navigation entry, so "nav-backup" opens entry 2; the order of
    // the names must follow the entries. `mode` is captured by value, as the function can run
    // after the loop has ended.
    for (int mode = 0; mode < 6; ++mode)
        RegisterScreen(modes[mode], [mode] { return OpenMainWindowIn(mode); });
    RegisterScreen("about", [] { return new CAboutDlg(nullptr); });
    RegisterScreen("activation", [] { return new CActivateDlg(nullptr, {}); });
    RegisterScreen("switch-to-cloud", [] { return new CSwitchToCloudDlg(nullptr); });
    for (const bool busy : {false, true})
        RegisterScreen(busy ? "sync-strip-busy" : "sync-strip-idle", [busy] {
            auto* frame = new wxFrame(nullptr, wxID_ANY, "Sync status");
            auto* strip = new CSyncInfoView(frame, {});
            if (busy)
                strip->ShowSyncInProgress(); // "Synchronizing..."
            auto* sizer = new wxBoxSizer(wxVERTICAL);
            sizer->Add(strip, 1, wxEXPAND);
            frame->SetSizer(sizer);
            // Measured after the busy text is set, so the height fits what the strip shows.
            frame->SetClientSize(wxSize(200, strip->GetBestSize().y));
            return frame;
        });
}
