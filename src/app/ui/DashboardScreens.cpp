#include "app/ui/DashboardScreens.h"

#include <chrono>

#include <wx/app.h>
#include <wx/stattext.h>

#include "controls/MainCommands.h"
#include "app/ui/AnchorPane.h"
#include "controls/ui/ColumnSplitter.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ScreenSyncMethod.h"
#include "controls/ui/ScreenRegistry.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "session/SessionState.h"
#include "records/DashboardTexts.h"
#include "records/DashboardWork.h"
#include "records/ui/Dashboard.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

const wxSize kDashboardScreenSize(1024, 768);

// A main window showing a dashboard made while `flag` of the session is set,
// for a person whose sync method is `syncMethod`.
CMainFrame* OpenDashboardFrame(std::atomic<std::uint8_t>* flag, bool settle, int syncMethod = 1)
{
    // The vault as its file holds it: other pictures change records in
    // memory only.
    (void)GetCurrentDatabase()->LoadAndApplySort();
    CScreenSyncMethod method(syncMethod);
    auto* frame = method.Keep(new CMainFrame());
    frame->SetSize(kDashboardScreenSize);
    // With cloud sync its navigation entry is chosen, as a person opens it;
    // without, the entry would first ask to switch to cloud, and the person
    // who chose to go on without it sees the entry selected.
    if (syncMethod == 1)
        frame->GetAnchorPane()->ChooseEntry(static_cast<int>(NavMode::Dashboard));
    // The view is made again with the session flag that the picture needs.
    if (flag != nullptr)
        *flag = 1;
    CDashboard* dashboard = PlaceDashboard(*frame);
    if (flag != nullptr)
        *flag = 0;
    if (syncMethod != 1)
        frame->GetAnchorPane()->SelectCurrentMode();
    if (dashboard != nullptr && settle)
        SettleDashboard(*dashboard);
    return frame;
}

} // namespace

CDashboard* PlaceDashboard(CMainFrame& frame, DashboardLinks links)
{
    CColumnSplitter& splitter = frame.GetSplitterB();
    frame.SetNavMode(static_cast<int>(NavMode::Dashboard));
    auto* dashboard = new CDashboard(&splitter, std::move(links));
    if (!frame.ReplacePane(splitter, 0, dashboard))
        return nullptr;
    if (!splitter.IsColumnHidden(1))
        splitter.HideColumn(1);
    return dashboard;
}

void SettleDashboard(CDashboard& dashboard)
{
    const auto delivered = [&dashboard] { return dashboard.GetResult(2)->GetLabel() != kCalculatingText; };
    for (int round = 0; round < 100 && !delivered(); ++round) {
        (void)WaitForDashboardWorkers(std::chrono::milliseconds(100));
        wxTheApp->ProcessPendingEvents();
    }
}

void RegisterDashboardScreens()
{
    RegisterScreen("dashboard", [] { return OpenDashboardFrame(nullptr, true); });
    // No statistics yet: a switch to cloud waits for its first sync.
    RegisterScreen("dashboard-loading",
                   [] { return OpenDashboardFrame(&CSessionState::GetInstance().cloudSwitchPending, false); });
    // A person without cloud sync who went on to the dashboard without it.
    RegisterScreen("dashboard-local",
                   [] { return OpenDashboardFrame(&CSessionState::GetInstance().localDashboard, true, 3); });
}
