/*
 * Runs the update check of a real main window against a local server and looks at the headings of
 * the windows it would open. A test scripts the feed's answer, starts a check by command or by
 * showing the frame, then waits for the worker and for its answer to reach the window. A modal
 * hook notes each heading and cancels the dialog, so nothing blocks the test.
 */
#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/modalhook.h>

#include "LocalCloudServer.h"
#include "controls/ProgramResources.h"
#include "app/UpdateCheck.h"
#include "controls/WorkerRegistry.h"
#include "app/ui/MainFrame.h"
#include "app/ui/UpdateDlg.h"
#include "platform/Resources.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/ui/EventPump.h"

namespace {

// Takes the heading of every update window instead of showing it.
class CUpdateWindowSpy final : public wxModalDialogHook {
public:
    CUpdateWindowSpy() { Register(); }
    ~CUpdateWindowSpy() override { Unregister(); }
    std::vector<std::wstring> headings;

protected:
    // A dialog without the heading control is not noted but is cancelled all the same. Any result
    // other than wxID_NONE keeps the dialog from being shown and becomes the return value of
    // ShowModal().
    int Enter(wxDialog* dialog) override
    {
        if (wxWindow* heading = dialog->FindWindow(CUpdateDlg::kHeadingId))
            headings.push_back(heading->GetLabel().ToStdWstring());
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class MainFrameUpdateTest : public CloudServerTest {
protected:
    void SetUp() override
    {
        InstallResources(GetProgramResources());
        wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
        // The feed address points to the local server before the frame exists, so no check can go
        // elsewhere.
        settings.Change([&](ProgramSettings& s) { s.updateFeedUrl = Utf8ToWide(server.EndpointUrl("releases.xml")); });
        m_frame = new CMainFrame(CMainFrame::Options{.scaleX = 1, .scaleY = 1, .recordsView = false});
        m_frame->SetSize(1024, 768);
    }
    void TearDown() override
    {
        // A worker still running could deliver its answer to a destroyed window, so the workers
        // end first and queued events are handled next.
        EXPECT_TRUE(PumpUntil([] { return !GetWorkerRegistry().IsAnyRunning(); }));
        PumpPending();
        m_frame->Destroy();
        PumpPending();
        // These preferences are shared with later tests, which expect the automatic check to be
        // off and no check recorded.
        prefs->SetAutomaticUpdateCheck(false);
        prefs->SetLastUpdateCheck(0);
        InstallResources({});
    }
    void ServeVersion(const std::string& version)
    {
        server.Script("releases.xml",
                      {{"session", false},
                       {"body", "<rss><channel><item><version>" + version +
                                    "</version><enclosure url=\"https://example.org/tv.deb\"/></item></channel></rss>"}});
    }
    // The worker's answer has reached the window.
    void WaitForTheAnswer()
    {
        // The worker may have finished while its answer still waits in the event queue; the
        // pumping delivers it.
        EXPECT_TRUE(PumpUntil([] { return !GetWorkerRegistry().IsRunning(WorkerKind::UpdateCheck); }));
        PumpPending();
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CMainFrame* m_frame = nullptr;
    CUpdateWindowSpy spy;
};

TEST_F(MainFrameUpdateTest, CheckForUpdateShowsEveryAnswer)
{
    ServeVersion(ProgramVersion());
    m_frame->CheckForUpdate(false);
    WaitForTheAnswer();
    ServeVersion("999.0");
    m_frame->CheckForUpdate(false);
    WaitForTheAnswer();
    // The third answer is not XML at all, so the check has to report a failure.
    server.Script("releases.xml", {{"session", false}, {"body", "not a feed"}});
    m_frame->CheckForUpdate(false);
    WaitForTheAnswer();
    ASSERT_EQ(spy.headings.size(), 3u);
    // rfind() with position 0 looks only at the start, so a result of 0 means the heading begins
    // with this text.
    EXPECT_EQ(spy.headings[0].rfind(L"You have the latest version", 0), 0u);
    EXPECT_EQ(spy.headings[1].rfind(L"Tarnwick Vault 999.0 is available", 0), 0u);
    EXPECT_EQ(spy.headings[2], kUpdateFailedText);
}

TEST_F(MainFrameUpdateTest, AutomaticCheckShowsOnlyANewerVersionOnceADay)
{
    ServeVersion("999.0");
    m_frame->ShowAndFocus();
    WaitForTheAnswer();
    EXPECT_TRUE(spy.headings.empty()) << "the automatic check is off until turned on";

    prefs->SetAutomaticUpdateCheck(true);
    ServeVersion(ProgramVersion());
    m_frame->ShowAndFocus();
    WaitForTheAnswer();
    EXPECT_TRUE(spy.headings.empty()) << "the same version shows nothing";

    // The check just made was recorded as today's. Without this reset the next one would be
    // skipped and the newer version never seen.
    prefs->SetLastUpdateCheck(0);
    ServeVersion("999.0");
    m_frame->ShowAndFocus();
    WaitForTheAnswer();
    ASSERT_EQ(spy.headings.size(), 1u);
    EXPECT_EQ(spy.headings[0].rfind(L"Tarnwick Vault 999.0 is available", 0), 0u);

    // Checked today: no second check.
    const std::size_t requests = server.Requests().size();
    // Counting requests shows that the server was not even asked, which a missing window alone
    // would not prove.
    m_frame->ShowAndFocus();
    WaitForTheAnswer();
    EXPECT_EQ(server.Requests().size(), requests);
}

} // namespace
