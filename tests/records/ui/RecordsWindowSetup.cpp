#include "records/ui/RecordsWindowSetup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/ProgramResources.h"
#include "app/ui/AppResources.h"
#include "app/ui/IconImageLists.h"
#include "app/ui/MainFrame.h"
#include "app/ui/RecordsViews.h"
#include "items/Uid.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
#include "records/ui/RecordsViews.h"
#include "support/ui/EventPump.h"

void PrepareRecordsWindows()
{
    InstallResources(GetProgramResources());
    CAppResources& resources = CAppResources::Get();
    resources.CreateUIFonts();
    EXPECT_TRUE(resources.CreateAppFonts());
    // Loaded once per process: the details form shows record icons.
    CIconImageLists& icons = resources.GetIconLists();
    if (icons.GetIconList64().GetCount() == 0) {
        EXPECT_TRUE(LoadIconImageLists(icons, std::filesystem::path(TW_RESOURCES_DIR) / "icons", {}));
    }
    InstallRecordsWindows();
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetKey76(L"");
    prefs->SetCategoryFilter(kNoFilterUid);
    prefs->SetTypeFilter(kNoFilterUid);
}

void ForgetRecordsWindows()
{
    InstallRecordsViews(nullptr);
    InstallResources({});
}

void ShowRecordsFrame(CMainFrame& frame)
{
    frame.SetSize(1024, 768);
    frame.Move(0, 0);
    frame.Show();
    EXPECT_TRUE(PumpUntil([&] { return frame.IsShownOnScreen(); }));
    for (int i = 0; i < 10; ++i)
        PumpPending();
}

CMainFrame* OpenRecordsFrame()
{
    auto* frame = new CMainFrame(CMainFrame::Options{1, 1});
    ShowRecordsFrame(*frame);
    return frame;
}
