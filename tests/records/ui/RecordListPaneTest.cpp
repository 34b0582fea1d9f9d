/*
 * Drives the records window through a real frame built over a fixture vault and checks what the
 * user would see. The fixture creates the vault, shows a frame whose record commands only note
 * that they were called, and keeps the middle pane at hand. Tests act through simulated mouse
 * input, synthetic events or direct pane calls, then pump the event loop until the model, labels
 * or current record have caught up. The list model and the frame's view are read side by side,
 * since a change in one must show in the other. The toolbar layout functions are pure and are
 * tested at the end without a window.
 */
#include <gtest/gtest.h>

#include <string>

#include <wx/menu.h>
#include <wx/uiaction.h>

#include "controls/MainCommands.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/DropListButton.h"
#include "controls/ui/Edits.h"
#include "app/ui/MainFrame.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordToolbarLayout.h"
#include "records/ui/RecordListCtrl.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordToolbar.h"
#include "records/ui/RecordsViews.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "records/ui/RecordsWindowSetup.h"
#include "support/ui/EventPump.h"

namespace {

// Records which of the frame's record commands were reached.
class CRecordingFrame final : public CMainFrame {
public:
    // The overrides below do not call the base class, so a pressed button leaves the vault as it
    // was and only the routing from button to frame is tested.
    CRecordingFrame() : CMainFrame(Options{1, 1}) {}
    void SaveCurrentItem() override { calls.push_back("SaveCurrentItem"); }
    void CancelCurrentEdit() override { calls.push_back("CancelCurrentEdit"); }
    void DeleteCurrentItem() override { calls.push_back("DeleteCurrentItem"); }
    void DeleteSelectedRecords() override { calls.push_back("DeleteSelectedRecords"); }
    void DuplicateSelectedRecord() override { calls.push_back("DuplicateSelectedRecord"); }
    void ToggleMakeLocal() override { calls.push_back("ToggleMakeLocal"); }
    void ShareSelectedRecord() override { calls.push_back("ShareSelectedRecord"); }
    void ShareSelectedRecords() override { calls.push_back("ShareSelectedRecords"); }
    // Names in call order. Tests clear it before each press, so comparing with a one-element
    // vector also catches a command that ran twice or a second command that ran along with it.
    std::vector<std::string> calls;
};

// An editor in the right column with unsaved edits.
class CFakeEditor final : public wxPanel, public IItemEditorView {
public:
    // The parent window owns the panel, as with any wxWidgets child, so tests create it with new
    // and do not delete it.
    explicit CFakeEditor(wxWindow* parent) : wxPanel(parent) {}
    bool IsEditing() const override { return true; }
    bool PromptSaveChanges(bool refresh) override
    {
        ++prompts;
        refreshed = refresh;
        return answer;
    }
    // What PromptSaveChanges returns. False, the default, means the person stays with the edits
    // and the view must not change.
    bool answer = false;
    // Holds the argument of the latest prompt only; prompts tells how many there were.
    bool refreshed = false;
    int prompts = 0;
};

// Sends the click event straight to the button, without the mouse. Handlers run before this
// returns, and because command events travel up to parent windows, a handler on the pane or the
// frame sees it too. The button must not be null, but it need not be visible.
void PressButton(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

class RecordListPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        PrepareRecordsWindows();
        // Top-level windows are released with Destroy, not delete, which is what TearDown does.
        m_frame = new CRecordingFrame();
        ShowRecordsFrame(*m_frame);
        m_pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
        // A fatal failure here makes GoogleTest skip the test body, so tests may use m_pane
        // without checking it.
        ASSERT_NE(m_pane, nullptr);
    }
    void TearDown() override
    {
        m_frame->Destroy();
        // Destroy only schedules a top-level window for deletion. Pumping lets that happen before
        // the window state and the database that the frame worked on are let go.
        PumpPending();
        ForgetRecordsWindows();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // With neither filter set, this is the number of rows expected when no search or filter is
    // active.
    int LiveRecords() const { return GetCurrentDatabase()->GetRecordList().CountMatching(kNoFilterUid, kNoFilterUid); }
    // Reads the count at the end of a label: "Favorites (12)" leaves "12)" after the last
    // parenthesis, and stoi stops at the closing one, giving 12. Text without a number there makes
    // stoi throw.
    static int CountIn(const wxString& text) { return std::stoi(text.AfterLast('(').ToStdWstring()); }
    // Gives the centre of a row, or of its favourite mark when mark is true, in screen
    // coordinates, which the mouse simulator expects. The row counts from zero in the order shown.
    wxPoint RowPoint(int row, bool mark = false) const
    {
        CRecordListCtrl* list = m_pane->GetList();
        const wxRect rect =
            mark ? list->GetMarkRect(static_cast<std::size_t>(row)) : list->GetItemRect(static_cast<std::size_t>(row));
        return list->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    }
    // Moves the real pointer, so the frame must be on screen. The move is pumped before the press
    // so the list knows what is under the pointer, and several rounds follow because handlers may
    // queue further events.
    void Click(wxPoint where, int button = wxMOUSE_BTN_LEFT)
    {
        wxUIActionSimulator mouse;
        mouse.MouseMove(where);
        PumpPending();
        mouse.MouseClick(button);
        for (int i = 0; i < 5; ++i)
            PumpPending();
    }

    CRecordingFrame* m_frame = nullptr;
    CRecordListPane* m_pane = nullptr;
};

TEST_F(RecordListPaneTest, ShowsTheVaultAndFollowsSearchFilterAndSort)
{
    CRecordListModel& model = *m_pane->GetModel();
    EXPECT_EQ(static_cast<int>(m_pane->GetRowCount()), LiveRecords());
    EXPECT_EQ(m_frame->GetRecordListView()->GetCurrentRecord(), model.Shown().front());
    EXPECT_EQ(CountIn(m_pane->GetCategoryButton()->GetLabel()), LiveRecords());

    // The model may take up the text only after further events have run, so the test waits for the
    // model's state instead of reading the rows at once.
    m_pane->GetSearch()->SetValue("portal");
    ASSERT_TRUE(PumpUntil([&] { return model.IsSearchActive(); }));
    EXPECT_LT(m_pane->GetRowCount(), static_cast<std::size_t>(LiveRecords()));
    EXPECT_EQ(CountIn(m_pane->GetTypeButton()->GetLabel()), static_cast<int>(m_pane->GetRowCount()));
    m_pane->GetSearch()->SetValue("");
    ASSERT_TRUE(PumpUntil([&] { return !model.IsSearchActive(); }));

    // Choosing the "Favorites" row of the category list.
    const int favourites = m_pane->GetCategoryButton()->GetList().GetCount() - 2;
    // Imitates the event the drop list sends for a chosen row, so the filter runs without opening
    // the list.
    wxCommandEvent chosen(TW_EVT_DROP_LIST_CHOSEN, CRecordListPane::kCategoryId);
    chosen.SetInt(favourites);
    m_pane->GetCategoryButton()->ProcessWindowEvent(chosen);
    for (const CRecord* r : model.Shown())
        EXPECT_TRUE(r->IsFavorite());
    EXPECT_TRUE(m_pane->GetCategoryButton()->GetLabel().StartsWith("Favorites ("))
        << m_pane->GetCategoryButton()->GetLabel();

    // Choosing the field that is already the sort field keeps the field and flips the direction.
    const bool descending = model.GetSortDescending();
    m_pane->OnSortChoice(model.GetSortField());
    EXPECT_NE(model.GetSortDescending(), descending);
}

// Follows select mode from the right-click that opens it, through checking and moving two records,
// to the right-click that closes it.
TEST_F(RecordListPaneTest, RightClickSelectsChecksMoveAndTheFavouriteMark)
{
    CRecordListModel& model = *m_pane->GetModel();
    Click(RowPoint(1), wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(model.IsSelectMode());
    EXPECT_TRUE(m_pane->GetList()->IsCheckMode());
    Click(RowPoint(1));
    Click(RowPoint(2));
    EXPECT_EQ(model.CountChecked(), 2);
    EXPECT_TRUE(m_pane->GetList()->IsItemChecked(2));
    // The records are held by pointer before the move, because afterwards the same row numbers
    // could stand for other records.
    CRecord* first = model.Shown()[1];
    CRecord* second = model.Shown()[2];
    (void)m_pane->MakeMoveMenu();
    // The move menu is built first, then the type's uid is turned into the id of its menu choice.
    // Handing that id to OnMoveChoice stands in for picking the entry, so no popup has to be open.
    const UID type = GetCurrentDatabase()->GetTypesList().GetLiveUidAt(2);
    m_pane->OnMoveChoice(m_pane->MoveChoiceId(type, true));
    EXPECT_EQ(first->GetTypeUid(), type);
    EXPECT_EQ(second->GetTypeUid(), type);
    // A finished move also ends select mode.
    EXPECT_FALSE(model.IsSelectMode());

    // A click on a mark flips the favourite and recounts the row.
    const auto favouritesOf = [&] {
        // The favourites row is the second from the end of the category list: with 10 rows it is
        // index 8. The count is read from the row's text, so a stale label would be noticed.
        return CountIn(
            m_pane->GetCategoryButton()->GetList().GetItemText(m_pane->GetCategoryButton()->GetList().GetCount() - 2));
    };
    const int before = favouritesOf();
    CRecord* record = model.Shown()[3];
    const bool was = record->IsFavorite();
    Click(RowPoint(3, true));
    EXPECT_NE(record->IsFavorite(), was);
    // The step depends on the starting state: a record that was a favourite lowers the count by
    // one, any other raises it by one.
    EXPECT_EQ(favouritesOf(), before + (was ? -1 : 1));
    // The changed record must still be found under its local id, and as the same object, since
    // rows hold plain pointers.
    EXPECT_EQ(GetCurrentDatabase()->GetRecordList().FindByDUID(record->GetLocalId()), record);
    Click(RowPoint(3), wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(model.IsSelectMode());
    Click(RowPoint(3), wxMOUSE_BTN_RIGHT);
    EXPECT_FALSE(model.IsSelectMode());
}

TEST_F(RecordListPaneTest, ToolbarAndSelectModeButtonsReachTheFrameCommands)
{
    auto* toolbar = dynamic_cast<CRecordToolbar*>(m_frame->GetToolbarRow());
    ASSERT_NE(toolbar, nullptr);
    // Pairs each toolbar button with the single frame command it must reach.
    const std::pair<int, const char*> toolbarCases[] = {
        {CRecordToolbar::kMakeLocalId, "ToggleMakeLocal"}, {CRecordToolbar::kDuplicateId, "DuplicateSelectedRecord"},
        {CRecordToolbar::kShareId, "ShareSelectedRecord"}, {CRecordToolbar::kTrashId, "DeleteCurrentItem"},
        {CRecordToolbar::kSaveId, "SaveCurrentItem"},      {CRecordToolbar::kCancelId, "CancelCurrentEdit"},
    };
    for (const auto& [id, command] : toolbarCases) {
        m_frame->calls.clear();
        PressButton(toolbar->GetButton(id));
        EXPECT_EQ(m_frame->calls, std::vector<std::string>{command}) << id;
    }

    // Select mode's Share and Delete act on the checked records; the one
    // record's Share of the toolbar shares the same id.
    m_pane->ToggleSelectMode();
    m_pane->CheckRow(1);
    const std::pair<int, const char*> selectCases[] = {
        {CRecordListPane::kShareId, "ShareSelectedRecords"},
        {CRecordListPane::kDeleteId, "DeleteSelectedRecords"},
    };
    for (const auto& [id, command] : selectCases) {
        m_frame->calls.clear();
        // The search is limited to the pane's own children, so it finds the pane's Share although
        // the toolbar has a button with that id. The press works even if the pane has hidden the
        // button by then.
        PressButton(m_pane->FindWindow(id));
        EXPECT_EQ(m_frame->calls, std::vector<std::string>{command}) << id;
    }
    IRecordListView& view = *m_frame->GetRecordListView();
    // By now select mode is over, yet the check on row 1 is kept. That lets a frame command ask
    // the view which records to act on after the mode's buttons are gone.
    EXPECT_FALSE(view.NoRecordChecked());
    const std::vector<CRecord*> checked = view.GetCheckedRecords();
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0], m_pane->GetModel()->Shown()[1]);
    EXPECT_FALSE(view.IsSelectMode());
    // Out of select mode the pane swaps its buttons back: Share is hidden and Add is shown.
    EXPECT_FALSE(m_pane->FindWindow(CRecordListPane::kShareId)->IsShown());
    EXPECT_TRUE(m_pane->FindWindow(CRecordListPane::kAddId)->IsShown());
}

TEST_F(RecordListPaneTest, AClickWaitsForTheEditorShownAndDetailsFollowInSelectMode)
{
    CRecordListModel& model = *m_pane->GetModel();
    auto* editor = new CFakeEditor(m_frame->GetRightColumn());
    ASSERT_TRUE(m_frame->ReplaceRightPane(editor));
    CRecord* before = m_frame->GetRecordListView()->GetCurrentRecord();
    // The current record has to be row 0, otherwise the click on row 2 could not prove that the
    // selection stayed put.
    ASSERT_EQ(before, model.Shown()[0]);

    // The person stays with the edits: the click is swallowed.
    Click(RowPoint(2));
    EXPECT_EQ(editor->prompts, 1);
    EXPECT_TRUE(editor->refreshed);
    EXPECT_EQ(m_frame->GetRecordListView()->GetCurrentRecord(), before);

    // Views without an editor never ask.
    m_frame->SetNavMode(static_cast<int>(NavMode::Dashboard));
    EXPECT_TRUE(m_frame->CanLeaveCurrentView());
    EXPECT_EQ(editor->prompts, 1);
    m_frame->SetNavMode(static_cast<int>(NavMode::Records));

    // Leaving is allowed: in select mode the click checks the row and the
    // details show it.
    editor->answer = true;
    m_pane->ToggleSelectMode();
    Click(RowPoint(2));
    EXPECT_TRUE(model.IsChecked(2));
    EXPECT_EQ(m_frame->GetRecordListView()->GetCurrentRecord(), model.Shown()[2]);
}

// Each case edits the text left by the one before: "portal" becomes "ortal", then removing
// positions 1 to 3 ("rt") gives "oal", and a caret at position 3 is at the end. The cases
// therefore cannot be reordered.
TEST_F(RecordListPaneTest, DeleteKeysEditTheSearchText)
{
    CRecordListModel& model = *m_pane->GetModel();
    CSearchEdit* search = m_pane->GetSearch();
    search->SetValue("portal");
    ASSERT_TRUE(PumpUntil([&] { return model.GetLastSearchText() == L"portal"; }));
    IRecordListView& view = *m_frame->GetRecordListView();
    ASSERT_TRUE(view.IsSearchActive());

    struct Case {
        long from, to;
        const char* after;
    };
    // The caret deletes the character after it; a selection goes whole; at
    // the end nothing happens.
    const Case cases[] = {{0, 0, "ortal"}, {1, 3, "oal"}, {3, 3, "oal"}};
    for (const Case& c : cases) {
        search->SetSelection(c.from, c.to);
        view.SendDeleteKey();
        EXPECT_EQ(search->GetValue(), c.after);
        // The edited text must also reach the model, just as typed text does.
        ASSERT_TRUE(PumpUntil([&] { return model.GetLastSearchText() == wxString(c.after).ToStdWstring(); }));
    }
}

// Keys change the list at once; the details form and the filter counts
// follow the last key when typing pauses.
TEST_F(RecordListPaneTest, DetailsAndFilterCountsWaitForAPauseInTyping)
{
    CRecordListModel& model = *m_pane->GetModel();
    CRecord* before = model.GetCurrentRecord();
    ASSERT_TRUE(m_frame->ShowsRecordDetails(before));
    const wxString allTypes = m_pane->GetTypeButton()->GetLabel();
    // Taken by value, because the settings are replaced during the test and this copy is put back
    // at the end.
    const ProgramSettings saved = *GetProgramSettings();
    ProgramSettings settings = saved;
    settings.searchPauseMs = 3'600'000; // no pause comes within the test
    SetProgramSettings(settings);
    // The last row's text is searched so that the current record has to move away from the first
    // row; the check on the current record below confirms that it did.
    const std::wstring other = model.Shown().back()->GetFieldDisplayText(0, false);
    m_pane->GetSearch()->SetValue(other);
    ASSERT_TRUE(PumpUntil([&] { return model.IsSearchActive(); }));
    ASSERT_NE(model.GetCurrentRecord(), before);
    // The model already stands on another record while the details form and the type counts still
    // show the state from before the search.
    EXPECT_TRUE(m_frame->ShowsRecordDetails(before));
    EXPECT_EQ(m_pane->GetTypeButton()->GetLabel(), allTypes);
    EXPECT_TRUE(m_pane->IsTypingPausePending());

    settings.searchPauseMs = 1;
    SetProgramSettings(settings);
    // Dropping the last character makes this a new edit, so a pause starts under the 1 ms setting
    // in place of the hour-long one still pending.
    m_pane->GetSearch()->SetValue(other.substr(0, other.size() - 1));
    ASSERT_TRUE(PumpUntil([&] { return !m_pane->IsTypingPausePending(); }));
    EXPECT_TRUE(m_frame->ShowsRecordDetails(model.GetCurrentRecord()));
    EXPECT_EQ(CountIn(m_pane->GetTypeButton()->GetLabel()), static_cast<int>(m_pane->GetRowCount()));
    SetProgramSettings(saved);
}

TEST_F(RecordListPaneTest, FilterListsShowTheirImagesCloseOnPressesElsewhereAndRecountFavourites)
{
    CDropListButton& categories = *m_pane->GetCategoryButton();
    const int rows = categories.GetList().GetCount();
    // Images are checked for the first category row and for the last two; the type list's first
    // row reports -1 instead of an image index.
    EXPECT_EQ(categories.GetList().GetItemImage(0), 0);
    EXPECT_EQ(categories.GetList().GetItemImage(rows - 2), 2);
    EXPECT_EQ(categories.GetList().GetItemImage(rows - 1), 3);
    EXPECT_EQ(m_pane->GetTypeButton()->GetList().GetItemImage(0), -1);

    categories.OpenList();
    ASSERT_TRUE(PumpUntil([&] { return categories.IsListShown(); }));
    // A point just inside the list's corner; a press there must leave the list open.
    const wxPoint inList = categories.GetListRect().GetPosition() + wxPoint(4, 4);
    m_pane->CloseDropListsOnClick(inList.x, inList.y);
    EXPECT_TRUE(categories.IsListShown());
    // A press anywhere else in the window reaches the lists through the frame.
    wxMouseEvent press(wxEVT_RIGHT_DOWN);
    // Mouse events do not travel up to parent windows in wxWidgets, so closing the list depends on
    // the frame noticing presses in its panes.
    press.SetEventObject(m_frame->GetRightPane());
    press.SetPosition(wxPoint(3, 3));
    m_frame->GetRightPane()->GetEventHandler()->ProcessEvent(press);
    EXPECT_FALSE(categories.IsListShown());

    // With "Favorites" chosen, a favourite changed elsewhere recounts the
    // button's own text.
    wxCommandEvent chosen(TW_EVT_DROP_LIST_CHOSEN, CRecordListPane::kCategoryId);
    chosen.SetInt(rows - 2);
    categories.ProcessWindowEvent(chosen);
    const int before = CountIn(categories.GetLabel());
    // At least one favourite is needed: the first shown record is then a favourite, and changing
    // it must lower the count.
    ASSERT_GT(before, 0);
    // Goes through the frame rather than a click on the mark, so the pane has to learn of the
    // change from outside.
    ASSERT_TRUE(m_frame->SetRecordFavourite(RecordRef::Of(*m_pane->GetModel()->Shown()[0])));
    EXPECT_EQ(CountIn(categories.GetLabel()), before - 1);
    EXPECT_EQ(categories.GetList().GetItemText(rows - 2), categories.GetLabel());
}

// Uses TEST rather than the fixture, since faces and rectangles are computed from plain numbers.
TEST(RecordToolbarLayoutTest, FacesAndQuarters)
{
    EXPECT_STREQ(MakeLocalFace(false, 1).text, L"Make Local");
    EXPECT_EQ(MakeLocalFace(true, 1).image, 356);
    EXPECT_STREQ(MakeLocalFace(true, 1).text, L"Sync To Cloud");
    EXPECT_STREQ(MakeLocalFace(true, 2).text, L"Sync To Device");
    // Zero gets the same text as 2; of the values tried, only 1 offers the cloud.
    EXPECT_STREQ(MakeLocalFace(true, 0).text, L"Sync To Device");

    std::array<ToolbarRect, kToolbarButtons> rects{};
    // No sync: Make Local hidden, the others close up from the left.
    ASSERT_TRUE(LayoutToolbar(400, 41, 1, 1, 1, {false, true, true, true}, rects));
    // A quarter of 400 is 100, and each button starts one past the end of the last: 1, then 1 +
    // 100 + 1 = 102, then 203. The hidden button takes up no slot.
    EXPECT_EQ(rects[kDuplicate], (ToolbarRect{1, 0, 100, 41}));
    EXPECT_EQ(rects[kShare], (ToolbarRect{102, 0, 100, 41}));
    EXPECT_EQ(rects[kTrash], (ToolbarRect{203, 0, 100, 41}));
    ASSERT_TRUE(LayoutToolbar(400, 82, 1, 2, 2, {true, true, true, true}, rects));
    EXPECT_EQ(rects[kMakeLocal], (ToolbarRect{1, 0, 100, 82}));
    EXPECT_EQ(rects[kDuplicate], (ToolbarRect{101, 0, 100, 82}));
    // Save and Cancel sit in the third and fourth quarters, at 2 * 100 and 3 * 100. Their insets
    // take 20 off the width and 10 off the height, so 100 by 82 becomes 80 by 72.
    EXPECT_EQ(rects[kSave], (ToolbarRect{200, 5, 80, 72}));
    EXPECT_EQ(rects[kCancel], (ToolbarRect{300, 5, 80, 72}));
    // Cleared so that rectangles from the previous layout cannot be mistaken for output of the
    // call that must fail and leave the array alone.
    rects = {};
    EXPECT_FALSE(LayoutToolbar(3, 41, 1, 1, 1, {true, true, true, true}, rects));
    EXPECT_EQ(rects[kMakeLocal], ToolbarRect{});
    // The splitter's first, tiny layout: quarters narrower than the insets of
    // Save and Cancel, and a bar lower than their margin.
    ASSERT_TRUE(LayoutToolbar(20, 3, 1, 1, 1, {true, true, true, true}, rects));
    // A quarter of 20 is 5, less than the insets take away, so width and height stop at 0 instead
    // of going negative. The left edges still follow the quarters: 2 * 5 = 10 and 3 * 5 = 15.
    EXPECT_EQ(rects[kSave], (ToolbarRect{10, 2, 0, 0}));
    EXPECT_EQ(rects[kCancel], (ToolbarRect{15, 2, 0, 0}));
}

} // namespace
