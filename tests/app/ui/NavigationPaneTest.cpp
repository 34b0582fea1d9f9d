/*
 * Works the navigation column of a real main window: its entries, the guard for unsaved edits and
 * running imports, and the sync strip. Choosing an entry either switches the view, replacing the
 * middle pane and storing the mode, or carries out an action and leaves the view alone. Small
 * fakes take the part of an editor with changes, a running import and the cloud client, and a
 * recorder answers the message boxes.
 */
#include <gtest/gtest.h>

#include <wx/activityindicator.h>
#include <wx/config.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "controls/BackgroundWork.h"
#include "controls/StringTable.h"
#include "controls/ProgramResources.h"
#include "app/ui/AnchorPane.h"
#include "controls/ui/ColumnSplitter.h"
#include "controls/ui/IconListBox.h"
#include "app/ui/MainFrame.h"
#include "records/ui/RecordsViews.h"
#include "app/ui/SyncInfoView.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeCloudClient.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace {

// A right-column editor that is always editing and asks as the editors do.
class CEditingPane final : public wxPanel, public IItemEditorView {
public:
    explicit CEditingPane(wxWindow* parent) : wxPanel(parent) {}
    bool IsEditing() const override { return true; }
    // Only Cancel holds the caller back; with any other answer the switch or the close may go on.
    bool PromptSaveChanges(bool) override { return ShowTableMessage(26) != UIAnswer::Cancel; }
};

// Reports an import that never ends, so a window asked to close must refuse for as long as this is
// installed.
class CImportRunning final : public IBackgroundWork {
public:
    bool IsImportRunning() const override { return true; }
    bool StopCloudSync(std::chrono::milliseconds) override { return true; }
};

class NavigationPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallResources(GetProgramResources());
        wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
        // Preferences are set before the frame is built, and TearDown puts back the sync method
        // and the stored mode for the tests that follow.
        prefs->SetPaneWidths(180, 320, 500);
        prefs->SetSyncMethod(1);
        m_frame = new CMainFrame(CMainFrame::Options{.scaleX = 1, .scaleY = 1, .recordsView = false});
        m_frame->SetSize(wxSize(1024, 768));
        m_frame->Move(0, 0);
        m_frame->Show();
        EXPECT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
        PumpPending();
    }
    void TearDown() override
    {
        // The installed background work is global, so it is removed before the window goes and
        // cannot hold up a later test's window.
        InstallBackgroundWork(nullptr);
        if (m_frame != nullptr)
            m_frame->Destroy();
        PumpPending();
        prefs->SetSyncMethod(0);
        prefs->SetKey65(0);
        InstallResources({});
    }
    CAnchorPane& Anchor() { return *m_frame->GetAnchorPane(); }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CMainFrame* m_frame = nullptr;
};

TEST_F(NavigationPaneTest, EveryEntrySwitchesTheColumnsOrActsAndKeepsTheModesEntry)
{
    // The support entries go to this fake, which records each operation by name.
    CScopedFakeCloudClient cloud;
    CIconListBox& entries = *Anchor().GetEntryList();
    ASSERT_EQ(entries.GetCount(), 11);
    EXPECT_EQ(entries.GetItemText(2), "Tarnwick Backup");
    EXPECT_EQ(entries.GetSelection(), 0);
    EXPECT_EQ(m_frame->GetNavigationPane(), &Anchor());
    EXPECT_GE(Anchor().GetMinimumHeight(), 11 * 52);

    struct Case {
        int entry;
        int mode;
        bool rightColumn;
        bool toolbarRow;
    };
    // The order matters. The list starts at 1 because the window opens in mode 0, so each of the
    // view entries brings a real change. Entries 6 to 10 follow 4 and must leave mode 4 and its
    // selection in place; 5 and 0 then switch again.
    const Case cases[] = {{1, 1, false, true}, {3, 3, true, false}, {2, 2, false, false}, {4, 4, true, true},
                          {6, 4, true, true},  {7, 4, true, true},  {8, 4, true, true},   {9, 4, true, true},
                          {10, 4, true, true}, {5, 5, true, true},  {0, 0, true, true}};
    for (const Case& c : cases) {
        const wxWindow* middle = m_frame->GetMiddlePane();
        Anchor().ChooseEntry(c.entry);
        PumpPending();
        EXPECT_EQ(m_frame->GetNavMode(), c.mode) << c.entry;
        EXPECT_EQ(prefs->GetKey65(), c.mode) << c.entry;
        // After an action the selection goes back to the entry of the current mode: choosing 7 in
        // mode 4 leaves 4 selected.
        EXPECT_EQ(entries.GetSelection(), c.mode) << c.entry;
        EXPECT_EQ(!m_frame->GetSplitterB().IsColumnHidden(1), c.rightColumn) << c.entry;
        // The toolbar row lies inside the right column, so its state is compared only while that
        // column is visible.
        if (c.rightColumn) {
            EXPECT_EQ(m_frame->GetToolbarRow()->IsShown(), c.toolbarRow) << c.entry;
        }
        // A view switch puts a new middle pane; an action leaves it.
        EXPECT_EQ(m_frame->GetMiddlePane() != middle, c.entry <= 5) << c.entry;
        EXPECT_TRUE(m_frame->GetMiddlePane()->IsShownOnScreen()) << c.entry;
    }
    // Of the five actions three reach the cloud client, in the order in which they were chosen.
    EXPECT_EQ(cloud->script.Operations(),
              (std::vector<std::string>{"OpenSupportPage", "OpenAssistantPage", "OpenFeedbackPage"}));

    // A real click on an entry goes the same way.
    const wxRect row(entries.GetScreenPosition() + wxPoint(20, 3 * entries.GetRowHeight() + 10), wxSize(1, 1));
    wxUIActionSimulator mouse;
    mouse.MouseMove(row.GetPosition());
    mouse.MouseClick();
    EXPECT_TRUE(PumpUntil([&] { return m_frame->GetNavMode() == 3; }));
}

TEST_F(NavigationPaneTest, UnsavedEditsAnsweredCancelKeepTheViewAndTheWindow)
{
    ASSERT_TRUE(m_frame->ReplaceRightPane(new CEditingPane(m_frame->GetRightColumn())));
    CModalRecorder modals;
    // One Cancel is for the change of view and one for the first attempt to close.
    modals.answers = {{wxID_CANCEL, {}}, {wxID_CANCEL, {}}};
    Anchor().ChooseEntry(5);
    EXPECT_EQ(m_frame->GetNavMode(), 0);
    EXPECT_EQ(Anchor().GetEntryList()->GetSelection(), 0);
    EXPECT_TRUE(m_frame->IsEditing());

    // Close() returns false when the window turns the request down, and the window must then still
    // be there.
    EXPECT_FALSE(m_frame->Close());
    PumpPending();
    EXPECT_TRUE(m_frame->IsShown());
    ASSERT_EQ(modals.shown.size(), 2u);
    EXPECT_EQ(modals.shown[1].text, L"Would you like to save your changes?");

    // While an import runs the window stays too, without asking about edits.
    InstallBackgroundWork(std::make_shared<CImportRunning>());
    EXPECT_FALSE(m_frame->Close());
    PumpPending();
    EXPECT_TRUE(m_frame->IsShown());
    // Just one message more than before: the import is checked ahead of the edits, so the question
    // about saving is not asked.
    ASSERT_EQ(modals.shown.size(), 3u);
    EXPECT_EQ(modals.shown[2].text, L"Please wait until the import has finished.");
}

TEST_F(NavigationPaneTest, TheStripIsDisabledWhileBusyAndShowsTheLastSyncAfter)
{
    CSyncInfoView& strip = *Anchor().GetSyncStrip();
    // With a stored time of 0 the strip has no last sync to show, which gives the text expected at
    // the end.
    prefs->SetPasswordTime(true, 0);
    // Both calls are repeated to show that they are not counted. After two starts the first finish
    // already enables the strip, and a second one changes nothing.
    for (int i = 0; i < 2; ++i) {
        Anchor().ShowSyncInProgress();
        EXPECT_FALSE(strip.IsEnabled());
        EXPECT_TRUE(strip.GetIndicator()->IsRunning());
        EXPECT_EQ(strip.GetStatusText()->GetLabel(), "Synchronizing...");
    }
    for (int i = 0; i < 2; ++i) {
        Anchor().ShowSyncFinished();
        EXPECT_TRUE(strip.IsEnabled());
        EXPECT_FALSE(strip.GetIndicator()->IsRunning());
        EXPECT_EQ(strip.GetStatusText()->GetLabel(), "Not Sync'd Yet");
    }
}

} // namespace
