#include <gtest/gtest.h>

#include <filesystem>

#include <wx/confbase.h>

#include "controls/ui/AppResources.h"
#include "platform/FileLog.h"
#include "platform/KnownFolders.h"
#include "prefs/AppPrefMgr.h"

// Logout and Reset erase the placements with the rest of the local data; the
// store's copy in memory must not write them back when the program closes it.
TEST(PlacementStore, ErasingTheLocalDataLeavesNoPlacementBehind)
{
    const std::filesystem::path store = GetPlacementStorePath();
    InstallProfileStore();
    SaveMainWindowPlacement(wxRect(10, 20, 300, 200), 0, 1);
    ASSERT_TRUE(std::filesystem::exists(store));
    wxRect rect;
    int flags = 0;
    int showCmd = 0;
    ASSERT_TRUE(LoadMainWindowPlacement(rect, flags, showCmd));

    const auto manager = CAppPrefMgr::GetInstance();
    EXPECT_TRUE(manager->DeleteLocalData().empty());
    CFileLog::Reopen();
    manager->CreateFolders();
    EXPECT_FALSE(std::filesystem::exists(store));
    EXPECT_FALSE(std::filesystem::exists(store.parent_path()));
    EXPECT_FALSE(LoadMainWindowPlacement(rect, flags, showCmd));

    // The program's close deletes the store object, which flushes.
    delete wxConfigBase::Set(nullptr);
    EXPECT_FALSE(std::filesystem::exists(store));
}
