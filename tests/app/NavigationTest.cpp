/*
 * Checks how CNavigationModel turns a chosen navigation entry into an action and which mode it
 * keeps afterwards. A recording target stands in for the main window: it notes the call and,
 * unless told to refuse, sets the mode on the same model, which then reports it as the entry to
 * select. Entries that open a page or lock leave the mode alone. The mode is also stored in the
 * preferences, so the tests read it from both places. The last test covers the entry list, the
 * width rule and the minimum height.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Navigation.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeCloudClient.h"

namespace {

// Records what the entries call; a view switch sets the mode unless refused.
class CRecordingTarget final : public INavigationTarget {
public:
    explicit CRecordingTarget(CNavigationModel& navigation) : m_navigation(navigation) {}

    bool ShowRecordsView(int auditMode) override { return Switch("records " + std::to_string(auditMode), 0); }
    void ShowDashboardView() override { Switch("dashboard", 1); }
    void ShowBackupView(bool selectRow) override { Switch(selectRow ? "backup select" : "backup", 2); }
    void ShowSettingsView(int page) override { Switch("settings " + std::to_string(page), 3); }
    void ShowCategoriesView() override { Switch("categories", 4); }
    void ShowTypesView() override { Switch("types", 5); }
    void PostLock() override { calls.push_back("lock"); }

    std::vector<std::string> calls;
    bool refuse = false;

private:
    // The call is recorded before the refusal is looked at, so a test can see that the switch was
    // tried and still not made.
    bool Switch(const std::string& call, int mode)
    {
        calls.push_back(call);
        if (refuse)
            return false;
        m_navigation.SetNavMode(mode);
        return true;
    }
    CNavigationModel& m_navigation;
};

class NavigationTest : public ::testing::Test {
protected:
    void TearDown() override { prefs->SetKey65(0); }
    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScopedFakeCloudClient cloud;
    CNavigationModel navigation;
    CRecordingTarget target{navigation};
};

TEST_F(NavigationTest, EachEntryRunsItsActionAndTheModesEntryIsSelectedAfterwards)
{
    struct Case {
        int entry;
        std::string call;      // of the main window, or empty
        std::string cloudCall; // of the cloud client, or empty
        int modeAfter;
    };
    // From the settings view, so that the action entries are seen to keep it.
    const Case cases[] = {
        {3, "settings 0", "", 3},
        {6, "", "OpenSupportPage", 3},
        {7, "", "OpenAssistantPage", 3},
        {8, "", "OpenFeedbackPage", 3},
        {9, "lock", "", 3},
        {10, "", "", 3},
        {1, "dashboard", "", 1},
        {2, "backup select", "", 2},
        {4, "categories", "", 4},
        {5, "types", "", 5},
        {0, "records 0", "", 0},
        {11, "", "", 0},
        {-1, "", "", 0},
    };
    // Rows build on one another: entry 3 brings the model to settings, and the last rows show that
    // 11 and -1, outside the entries 0 to 10, keep mode 0.
    for (const Case& c : cases) {
        target.calls.clear();
        // The fake's calls pile up over the rows, so each row is measured against the count before
        // it.
        const int callsBefore = static_cast<int>(cloud->script.Calls().size());
        EXPECT_EQ(navigation.OnEntryChosen(c.entry, target), c.modeAfter) << c.entry;
        EXPECT_EQ(target.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
            << c.entry;
        const auto cloudCalls = cloud->script.Calls();
        if (c.cloudCall.empty()) {
            EXPECT_EQ(static_cast<int>(cloudCalls.size()), callsBefore) << c.entry;
        } else {
            ASSERT_EQ(static_cast<int>(cloudCalls.size()), callsBefore + 1) << c.entry;
            EXPECT_EQ(cloudCalls.back().operation, c.cloudCall);
        }
        EXPECT_EQ(navigation.GetNavMode(), c.modeAfter) << c.entry;
        EXPECT_EQ(prefs->GetKey65(), c.modeAfter) << c.entry;
    }
}

TEST_F(NavigationTest, ARefusedSwitchKeepsTheOldEntryAndModeAndOnlyTheSixModesAreStored)
{
    target.refuse = true;
    EXPECT_EQ(navigation.OnEntryChosen(5, target), 0);
    EXPECT_EQ(target.calls, std::vector<std::string>{"types"});
    EXPECT_EQ(prefs->GetKey65(), 0);

    navigation.SetNavMode(4);
    // The values sit just outside the modes 0 to 5, or are entries that act without being a view,
    // such as 9.
    for (const int bad : {-1, 6, 9, 10}) {
        navigation.SetNavMode(bad);
        EXPECT_EQ(navigation.GetNavMode(), 4) << bad;
        EXPECT_EQ(prefs->GetKey65(), 4) << bad;
    }
}

TEST_F(NavigationTest, EntriesWidthRuleAndMinimumHeight)
{
    const auto entries = NavigationEntries();
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[0].text, L"Tarnwick Vault");
    EXPECT_EQ(entries[9].text, L"Lock Now");
    EXPECT_EQ(entries[9].imageId, entries[0].imageId);
    EXPECT_TRUE(entries[10].text.empty());

    EXPECT_FALSE(ShouldKeepNavigationWidth(180));
    // 179 and 181 show that 180 is matched exactly and is not a threshold.
    for (const int width : {0, 52, 179, 181, 360})
        EXPECT_TRUE(ShouldKeepNavigationWidth(width)) << width;

    // 11 entries of 32 + 2 × 10 pixels, then the two panels below them.
    EXPECT_EQ(NavigationMinimumHeight(11, 32, 10, 1, 60, 30), 11 * 52 + 90);
    // At scale 2 the 52 pixels of an entry become 104, but the panel heights are added as given:
    // 1144 + 180 = 1324.
    EXPECT_EQ(NavigationMinimumHeight(11, 32, 10, 2, 120, 60), 11 * 104 + 180);
}

} // namespace
