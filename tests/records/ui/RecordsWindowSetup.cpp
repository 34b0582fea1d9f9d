#include "records/ui/RecordsWindowSetup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/ProgramResources.h"
#include "app/ui/AppResources.h"
#include "app/ui/IconImageLists.h"
#include "app/ui/RecordsViews.h"
#include "items/Uid.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
#include "records/ui/RecordsViews.h"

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
