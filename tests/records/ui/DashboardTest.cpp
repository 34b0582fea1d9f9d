/*
 * Runs the dashboard inside a real, visible main frame, over a fixture vault and a fake cloud
 * client, and checks labels, rings, layout and painted pixels. Most tests go through Open, which
 * places the dashboard and waits for its results; the loading test places it directly to see the
 * state before that. Session flags live in a singleton that outlasts a test, so what a test sets
 * has to be put back. The last test paints a graph on its own into a bitmap.
 */
#include <gtest/gtest.h>

#include <string>

#include <wx/dcmemory.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ColumnSplitter.h"
#include "app/ui/MainFrame.h"
#include "controls/ui/PercentIndicator.h"
#include "records/ui/RecordsViews.h"
#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/DashboardTexts.h"
#include "records/DashboardWork.h"
#include "records/GraphLayout.h"
#include "records/ui/Dashboard.h"
#include "app/ui/DashboardScreens.h"
#include "records/ui/GraphCtrl.h"
#include "records/ui/RecordListPane.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "records/ui/RecordsWindowSetup.h"
#include "support/ui/EventPump.h"

namespace {

class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        PrepareRecordsWindows();
        m_frame = new CMainFrame(CMainFrame::Options{1, 1});
        m_frame->SetSize(1024, 768);
        m_frame->Move(0, 0);
        m_frame->Show();
        // Click aims the real pointer at screen coordinates, so no test may start before the frame
        // is on screen.
        ASSERT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
    }
    void TearDown() override
    {
        // Workers have to finish before the frame goes. On a timeout the assertion returns from
        // TearDown at once, so the frame is not destroyed under a running worker.
        ASSERT_TRUE(WaitForDashboardWorkers(std::chrono::seconds(20)));
        // Destroy on a top-level window only schedules the deletion; the pump after it lets that
        // happen while the database is still open.
        m_frame->Destroy();
        PumpPending();
        CSessionState::GetInstance().localDashboard = 0;
        InstallResources({});
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // The dashboard with its results in; "View & Fix" puts the record list
    // in its place in the review mode asked for, as the frame will.
    CDashboard* Open()
    {
        DashboardLinks links;
        // The pane is created as a child of the splitter and has to be in place before the audit
        // starts. A refused replacement returns false and leaves the navigation mode alone.
        links.showRecordsView = [this](int mode) {
            CColumnSplitter& splitter = m_frame->GetSplitterB();
            auto* pane = new CRecordListPane(&splitter, *m_frame);
            if (!m_frame->ReplacePane(splitter, 0, pane))
                return false;
            splitter.ShowColumn();
            m_frame->SetNavMode(0);
            pane->ShowPasswordAudit(mode);
            return true;
        };
        CDashboard* dashboard = PlaceDashboard(*m_frame, std::move(links));
        if (dashboard != nullptr) {
            // Placing can give null, which callers assert on. Otherwise the results are in and
            // pending events handled before the dashboard is returned.
            SettleDashboard(*dashboard);
            PumpPending();
        }
        return dashboard;
    }

    void Click(wxWindow* window)
    {
        wxUIActionSimulator mouse;
        // Half the size added to the top left corner gives the middle: a window of 80 by 24 at
        // (100, 200) is clicked at (140, 212).
        mouse.MouseMove(window->GetScreenRect().GetPosition() + window->GetSize() / 2);
        PumpPending();
        mouse.MouseClick();
        // Handling one event may queue another, so a single pump might stop before the click has
        // had its full effect.
        for (int i = 0; i < 5; ++i)
            PumpPending();
    }

    // As a member it exists before SetUp and goes after TearDown, so the fake client outlives the
    // frame and the workers.
    CScopedFakeCloudClient m_cloud;
    CMainFrame* m_frame = nullptr;
};

TEST_F(DashboardTest, ShowsTheFixtureAndViewAndFixOpensTheWeakReview)
{
    CDashboard* dashboard = Open();
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->GetGraph()->GetLabels().size(), 12u);
    // The cached statistics are those of the fixture's own vault.
    EXPECT_EQ(dashboard->GetCount(2)->GetLabel(), std::to_string(GetCurrentDatabase()->GetRecordList().GetCount()));
    EXPECT_EQ(dashboard->GetResult(1)->GetLabel(), "1 out of 5 Web Logins");
    // One weak login out of five is 1 * 100 / 5 = 20 percent, matching the text of the same row.
    EXPECT_EQ(dashboard->GetRing(1)->GetPercent(), 20);
    EXPECT_EQ(dashboard->GetRing(2)->GetValue(), 4);
    EXPECT_EQ(dashboard->GetBackupHeading()->GetLabel(), "Last 3 Backups");

    wxWindow* weakFix = dashboard->FindWindow(CDashboard::kWeakFixId);
    ASSERT_NE(weakFix, nullptr);
    Click(weakFix);
    CRecordListPane* pane = nullptr;
    // The cast gives null as long as another kind of pane is in the middle, so this waits until
    // the link has swapped in the record list.
    ASSERT_TRUE(PumpUntil([&] {
        pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
        return pane != nullptr;
    }));
    // The mode handed to showRecordsView arrives in the list's model, and the single record shown
    // is the one counted in row 1.
    EXPECT_EQ(pane->GetModel()->GetAuditMode(), 2);
    ASSERT_EQ(pane->GetModel()->Shown().size(), 1u);
    EXPECT_EQ(pane->GetModel()->Shown()[0]->GetFieldValue(2).GetText(), L"letmein");
}

TEST_F(DashboardTest, WhileLoadingItSaysSoRatherThanShowingZeros)
{
    // Open would wait for the results, and the loading texts would be gone. No events are pumped
    // before they are read.
    CDashboard* dashboard = PlaceDashboard(*m_frame, {});
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(dashboard->GetCount(0)->GetLabel(), "...");
    EXPECT_EQ(dashboard->GetBackupHeading()->GetLabel(), "Loading backups...");
    SettleDashboard(*dashboard);
    EXPECT_TRUE(PumpUntil([&] { return dashboard->GetCount(0)->GetLabel() == "2"; }));
}

TEST_F(DashboardTest, AdvancedAnalysisHidesItselfAndResetsTheRows)
{
    CDashboard* dashboard = Open();
    ASSERT_NE(dashboard, nullptr);
    // The click itself, without running events: the analysis may be quicker
    // than a pump.
    wxCommandEvent click(wxEVT_BUTTON, CDashboard::kAdvancedId);
    click.SetEventObject(dashboard->GetAdvancedButton());
    // ProcessWindowEvent runs the handlers before it returns, so the rows can be read in their
    // reset state, ahead of any result.
    dashboard->GetAdvancedButton()->ProcessWindowEvent(click);
    EXPECT_FALSE(dashboard->GetAdvancedButton()->IsShown());
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(dashboard->GetResult(row)->GetLabel(), kCalculatingText);
        EXPECT_EQ(dashboard->GetRing(row)->GetPercent(), 0);
    }
    SettleDashboard(*dashboard);
    EXPECT_EQ(dashboard->GetResult(0)->GetLabel(), "2 out of 5 Web Logins");
    EXPECT_EQ(CSessionState::GetInstance().checkWeakPasswords, 1);
    // TearDown puts back only localDashboard, so this flag is cleared here to keep later tests
    // from starting with it set.
    CSessionState::GetInstance().checkWeakPasswords = 0;
}

TEST_F(DashboardTest, WithoutCloudTheReviewIsLaidOutAlone)
{
    // Set before Open, so that the dashboard is built and laid out with the flag already on.
    CSessionState::GetInstance().localDashboard = 1;
    CDashboard* dashboard = Open();
    ASSERT_NE(dashboard, nullptr);
    PumpPending();
    EXPECT_FALSE(dashboard->GetStatsBlock()->IsShown());
    EXPECT_FALSE(dashboard->GetBackupBlock()->IsShown());
    // The review is all there is: no heading over it, at the top, as wide as
    // the pane less its margins.
    const wxWindow* title = dashboard->FindWindow(CDashboard::kStatsHeadingId);
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->IsShown());
    const int margin = 20 * CAppResources::Get().GetScaleX();
    const wxRect health = dashboard->GetHealthBlock()->GetRect();
    EXPECT_EQ(health.y, margin);
    // One margin on either side: at scale 1 a client width of 800 leaves 760.
    EXPECT_EQ(health.width, dashboard->GetClientSize().x - 2 * margin);
    EXPECT_EQ(dashboard->GetResult(1)->GetLabel(), "1 out of 5 Web Logins");
    EXPECT_EQ(m_cloud->script.Count("GetDashboardRecords"), 0);
}

TEST_F(DashboardTest, GraphProbeFindsTheAxisAndTheLine)
{
    auto* graph = new CGraphCtrl(m_frame, wxID_ANY, wxDefaultPosition, wxSize(400, 250));
    EXPECT_EQ(graph->GetMessage(), kGraphLoadingText);
    // Two equal values: the line between them runs level.
    graph->SetData({"Jan", "Feb", "Mar"}, {20, 20, 35});
    wxBitmap bitmap(400, 250, 24);
    {
        // The inner block ends the DC's life, which releases the bitmap before it is converted to
        // an image.
        wxMemoryDC dc(bitmap);
        graph->PaintTo(dc);
    }
    const wxImage image = bitmap.ConvertToImage();
    const auto colourAt = [&image](int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    const int scale = CAppResources::Get().GetScaleX();
    const int left = 30 * CAppResources::Get().GetScaleY();
    const int axis = 250 - 20 * scale;
    EXPECT_EQ(colourAt(left, axis), wxColour(200, 200, 200));
    // At scale 1, left is 30 and axis 230, and the step is (400 - 60) / 3 = 113. The line is
    // probed at x = 30 + 56 = 86, halfway between the first two points.
    const int step = (400 - 2 * left) / 3;
    GraphInput input;
    input.client = {0, 0, 400, 250};
    input.scaleX = scale;
    input.scaleY = CAppResources::Get().GetScaleY();
    const std::vector<int> values{20, 20, 35};
    input.values = values;
    input.labelCount = 3;
    // The height comes from the layout function, given the same size, scales and values as the
    // painted graph. Since the first two points are level, the first one's y also holds at the
    // midpoint.
    const int y = LayoutGraph(input).points[0].y;
    EXPECT_EQ(colourAt(left + step / 2, y), wxColour(0, 127, 255));
    graph->Destroy();
}

} // namespace
