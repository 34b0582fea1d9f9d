/*
 * Checks what the sync strip shows and does: the text for the last sync time, the change between
 * busy and idle, and when a click starts a sync. The tests work on shared preferences and session
 * state, which the fixture puts back after each test. A separate test checks where a separator
 * draws its two lines.
 */
#include <gtest/gtest.h>

#include "controls/SeparatorGeometry.h"
#include "app/SyncStatus.h"
#include "session/SessionState.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeTime.h"

namespace {

class SyncStatusTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        prefs->SetSyncMethod(0);
        prefs->SetPasswordTime(true, 0);
        CSessionState::GetInstance().refreshCloudViews = 0;
    }
    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
};

TEST_F(SyncStatusTest, LastSyncTextInLocalTime)
{
    const CScopedTzEnv utc("UTC");
    EXPECT_EQ(LastSyncText(0), L"Not Sync'd Yet");
    EXPECT_EQ(LastSyncText(1700000000), L"Nov 14, 2023 at 10:13 PM");
    EXPECT_EQ(LastSyncText(1704067200), L"Jan 01, 2024 at 12:00 AM");
    EXPECT_EQ(LastSyncText(1704110400), L"Jan 01, 2024 at 12:00 PM");
    // This zone replaces UTC for the rest of the test: 22:13 plus nine hours is 07:13 on the next
    // day, so the date moves as well as the hour.
    const CScopedTzEnv tokyo("Asia/Tokyo");
    EXPECT_EQ(LastSyncText(1700000000), L"Nov 15, 2023 at 07:13 AM");
}

TEST_F(SyncStatusTest, BusyAndIdleTwiceEach)
{
    const CScopedTzEnv utc("UTC");
    CSyncStripModel strip;
    EXPECT_FALSE(strip.IsBusy());
    EXPECT_EQ(strip.GetText(), L"Not Sync'd Yet");
    for (int i = 0; i < 2; ++i) {
        strip.ShowSyncInProgress();
        EXPECT_TRUE(strip.IsBusy());
        EXPECT_EQ(strip.GetText(), L"Synchronizing...");
    }
    // The strip gets no time as an argument; ShowLastSyncTime takes it from this preference.
    prefs->SetPasswordTime(true, 1700000000);
    for (int i = 0; i < 2; ++i) {
        strip.ShowLastSyncTime();
        EXPECT_FALSE(strip.IsBusy());
        EXPECT_EQ(strip.GetText(), L"Nov 14, 2023 at 10:13 PM");
    }
}

TEST_F(SyncStatusTest, AClickSyncsOnlyWithCloudSync)
{
    auto& session = CSessionState::GetInstance();
    for (const int method : {0, 2, 3, 7}) {
        prefs->SetSyncMethod(method);
        int syncs = 0;
        EXPECT_FALSE(CSyncStripModel::TakesClicks()) << method;
        EXPECT_FALSE(CSyncStripModel::OnClick([&] { ++syncs; })) << method;
        EXPECT_EQ(syncs, 0);
        EXPECT_EQ(session.refreshCloudViews.load(), 0);
    }
    prefs->SetSyncMethod(1);
    int syncs = 0;
    EXPECT_TRUE(CSyncStripModel::TakesClicks());
    EXPECT_TRUE(CSyncStripModel::OnClick([&] { ++syncs; }));
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(session.refreshCloudViews.load(), 1);
}

TEST(SeparatorGeometryTest, LinesByShape)
{
    struct Case {
        int left, top, width, height;
        bool horizontal;
        SeparatorLine shadow, light;
    };
    // First row: x is 10 + 2 = 12 and the length 200 - 4 = 196, with the light line one below the
    // shadow. A square counts as horizontal. In the last row 3 - 4 would be negative, so the
    // length stops at 0.
    const Case cases[] = {
        {10, 20, 200, 3, true, {12, 21, 196}, {12, 22, 196}},
        {0, 0, 16, 16, true, {2, 7, 12}, {2, 8, 12}},
        {5, 5, 3, 100, false, {6, 7, 96}, {7, 7, 96}},
        {0, 0, 3, 3, true, {2, 1, 0}, {2, 2, 0}},
    };
    for (const Case& c : cases) {
        const SeparatorLines lines = SeparatorGeometry(c.left, c.top, c.width, c.height);
        EXPECT_EQ(lines.horizontal, c.horizontal) << c.width << "x" << c.height;
        for (const auto& [got, want] : {std::pair{lines.shadow, c.shadow}, std::pair{lines.light, c.light}}) {
            EXPECT_EQ(got.x, want.x) << c.width << "x" << c.height;
            EXPECT_EQ(got.y, want.y) << c.width << "x" << c.height;
            EXPECT_EQ(got.length, want.length) << c.width << "x" << c.height;
        }
    }
}

} // namespace
