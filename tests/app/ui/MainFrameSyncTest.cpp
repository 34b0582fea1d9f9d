/*
 * Checks what the main window tells the person when a sync cannot reach its service. The fixture
 * installs the shared cloud client and a known last sync time before creating the window, then
 * puts the previous client back once the window is gone. SyncNow starts the sync and waits it out,
 * after which the test reads the recorded message and the text of the status strip.
 */
#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/stattext.h>

#include "LocalCloudServer.h"
#include "app/SyncStatus.h"
#include "app/ui/AnchorPane.h"
#include "app/ui/MainFrame.h"
#include "app/ui/SyncInfoView.h"
#include "cloud/CloudService.h"
#include "controls/ProgramResources.h"
#include "controls/StringTable.h"
#include "controls/WorkerRegistry.h"
#include "platform/Resources.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "session/SessionState.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace {

class MainFrameSyncTest : public CloudServerTest {
protected:
    void SetUp() override
    {
        InstallResources(GetProgramResources());
        wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
        // Kept so that TearDown can restore it; the installed client is global and outlives this
        // fixture.
        m_previous = GetCloudClient();
        InstallCloudClient(CCloudClient::GetShared());
        prefs->SetSyncMethod(1);
        prefs->SetOfflineMode(0);
        prefs->SetPasswordTime(true, 1'700'000'000);
        m_frame = new CMainFrame(CMainFrame::Options{.scaleX = 1, .scaleY = 1, .recordsView = false});
        m_frame->SetSize(1024, 768);
        m_frame->Show();
        EXPECT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
        PumpPending();
    }
    void TearDown() override
    {
        // Workers must end while the window still exists, since they report to it.
        EXPECT_TRUE(PumpUntil([] { return !GetWorkerRegistry().IsAnyRunning(); }));
        PumpPending();
        m_frame->Destroy();
        PumpPending();
        InstallCloudClient(m_previous);
        // Session state is a singleton, so a failure recorded here would otherwise carry over into
        // later tests.
        CSessionState::GetInstance().lastSyncFailed = 0;
        prefs->SetSyncMethod(0);
        prefs->SetPasswordTime(true, 0);
        InstallResources({});
    }
    // F5, then every worker it started has reported to the window.
    void SyncNow()
    {
        m_frame->OnSyncNow();
        // Handling a finished worker's report may start another worker, so a single idle moment is
        // not proof of the end. Every round waits for idle and then pumps the reports, and the
        // next round catches whatever those started.
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(PumpUntil(
                [&] { return !GetWorkerRegistry().IsAnyRunning() && !m_frame->IsCloudSyncRunning(); }));
            for (int i = 0; i < 5; ++i)
                PumpPending();
        }
    }
    std::wstring Strip() const
    {
        return m_frame->GetAnchorPane()->GetSyncStrip()->GetStatusText()->GetLabel().ToStdWstring();
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    std::shared_ptr<ICloudClient> m_previous;
    CMainFrame* m_frame = nullptr;
};

// Sync Now while the service does not answer: the person is told, and the
// strip does not give the last good time as if the vault were synced now.
TEST_F(MainFrameSyncTest, ASyncNowTheServiceNeverAnsweredSaysSo)
{
    // The same time SetUp stored, so the strip must show exactly this text before the sync and
    // still contain it afterwards.
    const std::wstring lastGood = LastSyncText(1'700'000'000);
    EXPECT_EQ(Strip(), lastGood);
    // Nothing listens on port 1 of this machine.
    settings.Change([](ProgramSettings& s) { s.webClientUrl = L"https://127.0.0.1:1/personal/webclient/"; });
    CModalRecorder recorder;
    SyncNow();
    // Stops the test on a wrong count, as the next line reads the first entry.
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].text, MessageText(kMsgServerCommunicationError));
    // The failure text comes in front of the old time, which stays visible but no longer stands
    // alone.
    EXPECT_EQ(Strip(), kSyncFailedText + lastGood);
}

} // namespace
