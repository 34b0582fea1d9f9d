#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/html/htmprint.h>
#include <wx/menu.h>
#include <wx/print.h>
#include <wx/uiaction.h>

#include "controls/MainCommands.h"
#include "app/ui/MainFrame.h"
#include "app/ui/TopBar.h"
#include "session/SessionState.h"
#include "cloudsync/ui/CloudSyncViews.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/PrintPage.h"
#include "records/ui/RecordListCtrl.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordsWindowSetup.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/RecordingUIServices.h"
#include "support/ui/EventPump.h"

namespace {

// A closed top-level window stays in wxTopLevelWindows until the event loop deletes it, so frames
// already on their way out are left off.
std::vector<wxPreviewFrame*> PreviewFrames()
{
    std::vector<wxPreviewFrame*> frames;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* frame = dynamic_cast<wxPreviewFrame*>(window); frame != nullptr && !frame->IsBeingDeleted())
            frames.push_back(frame);
    return frames;
}

// The pages wxHTML lays `page` out on, on a letter-size memory page.
int CountPages(const std::wstring& page)
{
    wxHtmlPrintout printout;
    printout.SetHtmlText(wxString(page));
    // Letter size at 96 pixels an inch: 8.5 by 11 inches gives 816 by 1056, the same sheet as the
    // 216 by 279 millimetres below. The pixel and millimetre sizes have to agree, or the text
    // would be scaled and the page count would change.
    wxBitmap bitmap(816, 1056);
    wxMemoryDC dc(bitmap);
    printout.SetDC(&dc);
    printout.SetPPIScreen(96, 96);
    printout.SetPPIPrinter(96, 96);
    printout.SetPageSizePixels(816, 1056);
    printout.SetPageSizeMM(216, 279);
    printout.SetPaperRectPixels(wxRect(0, 0, 816, 1056));
    // Does the page breaking, so it must follow the sizes and come before GetPageInfo, whose last
    // page is then the count.
    printout.OnPreparePrinting();
    int first = 0, last = 0, from = 0, to = 0;
    printout.GetPageInfo(&first, &last, &from, &to);
    return last;
}

// Received shares as the test scripts them.
class CFakeSyncViews final : public ICloudSyncViews {
public:
    wxWindow* CreateBackupView(wxWindow*) override { return nullptr; }
    void StartBackupListRefresh(UIWindowId) override {}
    std::optional<ShareDialogResult> ShowShareDialog(bool, wxWindow*) override { return std::nullopt; }
    std::string BuildShareRequest(std::string_view, std::string_view, bool,
                                  const std::vector<std::vector<const CRecord*>>&,
                                  const std::vector<const CTypeItem*>&) override
    {
        return {};
    }
    // Keeps the reply for the test but does not read it: the result is whatever the test put in
    // shares, and an empty list is reported as false.
    bool ParseReceivedShares(const std::string& reply, std::vector<ReceivedShare>& parsed) override
    {
        replies.push_back(reply);
        parsed = shares;
        return !shares.empty();
    }
    bool ShowSharedRecordsAlert(wxWindow*) override { return false; }
    bool ShowReceivedShares(wxWindow* parent, const std::vector<ReceivedShare>& list) override
    {
        shownOver = parent;
        // Adds up over calls, so it stays 0 as long as the dialog has not been asked for.
        shown += static_cast<int>(list.size());
        return imported;
    }
    int UploadCustomIcons() override { return 0; }

    std::vector<ReceivedShare> shares;
    std::vector<std::string> replies;
    // The answer ShowReceivedShares gives; true stands for the user having imported something.
    bool imported = false;
    int shown = 0;
    wxWindow* shownOver = nullptr;
};

class CSyncCountingFrame final : public CMainFrame {
public:
    // Notes the request instead of starting a sync, so the test can tell a full one from a partial
    // one and no network is needed.
    void StartCloudSync(bool full) override { syncs.push_back(full); }
    std::vector<bool> syncs;
};

class PrintAndToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        PrepareRecordsWindows();
        m_frame = new CSyncCountingFrame();
        ShowRecordsFrame(*m_frame);
        m_pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
        ASSERT_NE(m_pane, nullptr);
    }
    void TearDown() override
    {
        // Closed, not destroyed: the close gives back what the preview took.
        for (wxPreviewFrame* preview : PreviewFrames())
            preview->Close(true);
        m_frame->Destroy();
        PumpPending();
        ForgetRecordsWindows();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // Takes the same way as a menu choice, and the handler has finished when this returns.
    void Command(int command)
    {
        wxCommandEvent event(wxEVT_MENU, WindowIdOfCommand(command));
        m_frame->ProcessWindowEvent(event);
    }

    CSyncCountingFrame* m_frame = nullptr;
    CRecordListPane* m_pane = nullptr;
};

TEST_F(PrintAndToolsTest, CtrlPPreviewsTheCheckedRecordsAndClosingDestroysThePreview)
{
    // Rows 0 and 2 are checked and row 1 is left out, so the choice is not one unbroken block.
    m_pane->ToggleSelectMode();
    m_pane->CheckRow(0);
    m_pane->CheckRow(2);
    wxUIActionSimulator keys;
    // Without a window manager the keyboard follows the pointer.
    wxWindow* list = m_pane->GetList();
    ASSERT_TRUE(keys.MouseMove(list->GetScreenRect().GetPosition() + wxPoint(20, 20)));
    list->SetFocus();
    PumpUntil([&] { return wxWindow::FindFocus() == list; }, std::chrono::seconds(5));
    ASSERT_TRUE(keys.Char('P', wxMOD_CONTROL));
    ASSERT_TRUE(PumpUntil([] { return PreviewFrames().size() == 1; }));
    // The checked records were taken: select mode is over.
    EXPECT_FALSE(m_pane->IsSelectMode());
    wxPreviewFrame* preview = PreviewFrames().front();
    EXPECT_TRUE(preview->IsShown());
    // Turns null by itself when the window is destroyed, which proves that closing deletes the
    // preview and does not merely hide it.
    wxWeakRef<wxWindow> alive(preview);
    preview->Close();
    EXPECT_TRUE(PumpUntil([&] { return !alive; }));
    EXPECT_TRUE(PreviewFrames().empty());

    // Nothing checked: the current record; outside the records view nothing.
    Command(cmd::kPrintOnePerPage);
    // The command ran synchronously, so the preview exists already and no wait is needed.
    EXPECT_EQ(PreviewFrames().size(), 1u);
    PreviewFrames().front()->Close(true);
    PumpPending();
    m_frame->SetNavMode(static_cast<int>(NavMode::Dashboard));
    Command(cmd::kPrint);
    EXPECT_TRUE(PreviewFrames().empty());
    m_frame->SetNavMode(static_cast<int>(NavMode::Records));
}

TEST_F(PrintAndToolsTest, OnePerPagePrintsEachRecordOnAPageOfItsOwn)
{
    const CRecordList& list = GetCurrentDatabase()->GetRecordList();
    // Three records are read below, so a smaller fixture has to stop the test here.
    ASSERT_GE(list.GetCount(), 3);
    const std::vector<const CRecord*> records{list.GetRecordAt(0), list.GetRecordAt(1), list.GetRecordAt(2)};
    EXPECT_EQ(CountPages(BuildPrintPage(records, true)), 3);
    // Several a page share them.
    EXPECT_LT(CountPages(BuildPrintPage(records, false)), 3);
}

TEST_F(PrintAndToolsTest, CtrlHFlipsTheSwitchAndItsMenuTextInEveryView)
{
    wxMenu* menu = m_frame->GetTopBar().GetMenu();
    wxMenuItem* showAll = menu->FindItem(WindowIdOfCommand(cmd::kShowAllPasswords));
    ASSERT_NE(showAll, nullptr);
    // A reference to the session's own switch, so each read sees what the command has just done.
    auto& shown = CSessionState::GetInstance().showAllPasswords;
    shown = 0;
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        m_frame->SetNavMode(mode);
        // The state carries over from one view to the next. In mode 0 the switch goes from off to
        // on and the item reads "Hide All Passwords"; in mode 1 it goes back to off and reads
        // "Show All Passwords".
        const bool before = shown.load() != 0;
        Command(cmd::kShowAllPasswords);
        EXPECT_EQ(shown.load() != 0, !before);
        // The label is set by the update handler, which would otherwise run when the menu opens.
        menu->UpdateUI(m_frame);
        EXPECT_EQ(showAll->GetItemLabelText(), before ? "Show All Passwords" : "Hide All Passwords");
    }
    // The session state outlives this test, so the switch is put back to off.
    shown = 0;
    m_frame->SetNavMode(static_cast<int>(NavMode::Records));
}

TEST_F(PrintAndToolsTest, ReceivedRecordsAsksOfflineAndTellsWhenThereAreNone)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient client;
    auto views = std::make_shared<CFakeSyncViews>();
    // Shared with the frame, so the test can still script and read the object after handing it
    // over.
    m_frame->SetCloudSyncViews(views);
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();

    // Offline, answered Cancel: no request at all.
    prefs->SetOfflineMode(1);
    ui->answers = {UIAnswer::Cancel};
    Command(cmd::kReceivedRecords);
    EXPECT_TRUE(client->script.Calls().empty());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args,
              (std::vector<std::wstring>{L"You will be connected to the Tarnwick server for this.",
                                         L"Offline Mode Enabled"}));

    // OK checks the account first; no share: message 240.
    ScriptedReply summary;
    summary.reply = R"({"shares":[]})";
    client->script.Script("ReceiveRecordSummary", summary);
    Command(cmd::kReceivedRecords);
    // The order counts: the account check comes first, and the cancelled attempt above added
    // nothing to the list.
    EXPECT_EQ(client->script.Operations(), (std::vector<std::string>{"CheckUser", "ReceiveRecordSummary"}));
    EXPECT_EQ(views->replies, std::vector<std::string>{summary.reply});
    EXPECT_EQ(ui->MessageIds().back(), 240);
    EXPECT_EQ(views->shown, 0);

    // Online with shares: the dialog, and a full sync after an import.
    prefs->SetOfflineMode(0);
    // Two blank shares are enough, since the fake counts them and does not look inside.
    views->shares.resize(2);
    views->imported = true;
    Command(cmd::kReceivedRecords);
    EXPECT_EQ(views->shown, 2);
    EXPECT_EQ(views->shownOver, m_frame);
    // Exactly one entry, and it is true: one full sync after this import, and none from the
    // earlier attempts.
    EXPECT_EQ(m_frame->syncs, std::vector<bool>{true});
    // A failed fetch (the client told why) goes no further.
    client->script.Script("ReceiveRecordSummary", ReplyWithCode(0));
    Command(cmd::kReceivedRecords);
    // One reply came from the empty answer and one from the successful import; the failed fetch
    // adds no third because it never gets to the parser.
    EXPECT_EQ(views->replies.size(), 2u);

    m_frame->SetCloudSyncViews(nullptr);
}

} // namespace
