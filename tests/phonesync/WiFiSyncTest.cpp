/*
 * Covers three pieces around the phone sync: the mode used for the next sync, the relay that
 * carries session reports from a sync thread to the window thread, and the offline sync whose
 * start only shows a message. The mode lives in preferences shared by the whole process, so a test
 * that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "phonesync/OfflineWiFiSync.h"
#include "phonesync/WiFiSync.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeDispatchLoop.h"
#include "support/RecordingUIServices.h"

namespace {

TEST(WiFiSyncModeTest, TheNextModeReturnsToTheDefault)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    EXPECT_EQ(GetWiFiSyncMode(), 2); // synchronize when nothing is stored
    prefs->SetSyncMode(false, 0);
    // True addresses the next sync and false the default: with 1 and 0 stored, 1 applies until the
    // reset, then 0.
    prefs->SetSyncMode(true, 1);
    EXPECT_EQ(GetWiFiSyncMode(), 1);
    ResetWiFiSyncMode();
    EXPECT_EQ(GetWiFiSyncMode(), 0);
    EXPECT_EQ(prefs->GetSyncMode(false), 0);
    prefs->SetSyncMode(false, 2);
    ResetWiFiSyncMode();
}

TEST(PhoneSyncEventsTest, SessionsReportOnTheWindowThreadInOrder)
{
    CScopedFakeDispatcher dispatcher;
    CPhoneSyncEvents events;
    std::vector<std::pair<int, int>> heard; // (session, 1 started / 2 ended well / 3 ended badly)
    events.SetHandlers({[&](int session) {
                            EXPECT_TRUE(dispatcher.Loop().IsWindowThread());
                            heard.emplace_back(session, 1);
                        },
                        [&](int session, bool success) { heard.emplace_back(session, success ? 2 : 3); }});

    std::thread syncThread([&] {
        events.NotifyStarted(7);
        events.NotifyEnded(7, true);
        events.NotifyStarted(8);
        events.NotifyEnded(8, false);
    });
    syncThread.join();
    EXPECT_TRUE(heard.empty()); // nothing reaches the windows from the sync thread itself

    // The handlers run here, on this thread and after the join, so the vector needs no lock.
    dispatcher.Loop().RunPending();
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{7, 1}, {7, 2}, {8, 1}, {8, 3}}));
}

TEST(OfflineWiFiSyncTest, StartingSaysItIsNotAvailable)
{
    CScopedRecordingUI ui;
    InstallWiFiSync(nullptr);
    const auto sync = GetWiFiSync();
    sync->StartServers();
    EXPECT_FALSE(sync->IsRunning());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), kPhoneSyncNotAvailableText);
}

} // namespace
