/*
 * Runs toolbar, navigation, delete, select-all, share and cancel commands against a real main
 * window, then checks the list, the form, the messages raised and, for deletes and flags, the
 * stored file. The base fixture supplies frame, pane and form; the derived one adds the toolbar
 * and a recorder that answers and logs message boxes. Buttons are pressed by sending their event
 * and pumping the queue, so follow-up work is done before the checks. The session's
 * reloadAfterEdit flag is shared state: a test sets it to 1 to act as a sync that ended during an
 * edit, and teardown clears it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controls/EditFieldState.h"
#include "controls/MainCommands.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/Edits.h"
#include "controls/ui/FlatButton.h"
#include "app/ui/MainFrame.h"
#include "session/SessionState.h"
#include "cloudsync/ui/CloudSyncViews.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/ui/CategoryDetailsPane.h"
#include "records/ui/FieldRowEvents.h"
#include "records/ui/ItemsListPane.h"
#include "records/ui/FieldWnd.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/RecordListCtrl.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordToolbar.h"
#include "records/ui/RecordsWindowSetup.h"
#include "records/ui/SpecialRows.h"
#include "records/ui/TypesDetailsPane.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/RecordingUIServices.h"
#include "support/ui/EventPump.h"

namespace {

// The share dialog answered from the test; the request names its groups.
class CFakeShareViews final : public ICloudSyncViews {
public:
    using GroupList = std::vector<std::vector<const CRecord*>>;
    // The backup, receiving and icon calls return empty results; the share test needs only the
    // dialog and the request below.
    wxWindow* CreateBackupView(wxWindow*) override { return nullptr; }
    void StartBackupListRefresh(UIWindowId) override {}
    std::optional<ShareDialogResult> ShowShareDialog(bool single, wxWindow*) override
    {
        // Counted before the answer is given, so a cancelled dialog counts too.
        ++dialogs;
        // Expected true even though the share test sends two records at once.
        EXPECT_TRUE(single);
        return answer;
    }
    // Flattens a request into text that a test can compare. For groups led by records 4 and 9 and
    // two types, the text is the email followed by " 4 9 types 2". The password, the flag and the
    // further records of a group are left out.
    std::string BuildShareRequest(std::string_view email, std::string_view, bool, const GroupList& groups,
                                  const std::vector<const CTypeItem*>& types) override
    {
        std::string request(email);
        // at(0) throws on an empty group, so a group must hold at least one record.
        for (const auto& group : groups)
            request += " " + std::to_string(group.at(0)->GetLocalId());
        request += " types " + std::to_string(types.size());
        return request;
    }
    bool ParseReceivedShares(const std::string&, std::vector<ReceivedShare>&) override { return false; }
    bool ShowSharedRecordsAlert(wxWindow*) override { return false; }
    bool ShowReceivedShares(wxWindow*, const std::vector<ReceivedShare>&) override { return false; }
    int UploadCustomIcons() override { return 0; }

    // Empty, as at the start, means the dialog was cancelled.
    std::optional<ShareDialogResult> answer;
    int dialogs = 0;
};

// Walks up the parent chain. The window itself counts as inside, and a null window, such as a
// missing focus, gives false.
bool IsInside(const wxWindow* window, const wxWindow* ancestor)
{
    for (; window != nullptr; window = window->GetParent())
        if (window == ancestor)
            return true;
    return false;
}

// Sends the click event straight to the button's handlers, so neither the mouse nor the focus
// plays a part. The button must not be null, as its id is read first. Five rounds of pumping
// follow because work done in one round can post more.
void Press(wxWindow* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    // An event built by hand carries no sender; handlers that ask for the event object would get
    // null.
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
    for (int i = 0; i < 5; ++i)
        PumpPending();
}

class RecordCommandsFrameTest : public RecordsFrameTest {
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before m_frame is used.
        if (HasFatalFailure())
            return;
        // The toolbar row outlives a change of view, so tests go on using this pointer after the
        // panes are replaced.
        m_toolbar = dynamic_cast<CRecordToolbar*>(m_frame->GetToolbarRow());
        ASSERT_NE(m_toolbar, nullptr);
    }
    void TearDown() override
    {
        // The session object outlives the test. A 1 left by a test that failed halfway would make
        // the next test's Cancel reload the list.
        CSessionState::GetInstance().reloadAfterEdit = 0;
        RecordsFrameTest::TearDown();
    }

    // The record as the file holds it: a second vault object loads it.
    static std::uint32_t StoredFlags(std::int32_t duid)
    {
        // Loading a fresh object from the same path shows what was written; the open database
        // would show only what is in memory.
        CDatabaseObj other(GetCurrentDatabase()->GetPath());
        other.SetMasterPassword(kFixturePassword);
        // EXPECT, as the ASSERT macros need a function that returns void.
        EXPECT_EQ(other.Load(), CDatabaseObj::kLoadOk);
        const CRecord* r = other.GetRecordList().FindByDUID(duid);
        // A record the file lacks gives a value with all bits set, so a check that expects cleared
        // bits fails.
        return r != nullptr ? r->GetFlags() : 0xffffffffu;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it is in place while
    // the base class sets up and tears down.
    CScopedRecordingUI m_ui;
    CRecordToolbar* m_toolbar = nullptr;
};

// No leaves the list as it was. Yes takes the row out of the list but keeps the record, marked
// deleted, in memory and in the file. The ids 13, 13, 77 are the question asked twice and one more
// message after the Yes.
TEST_F(RecordCommandsFrameTest, TrashAsksThenDeletesAndAnEmptyListAsksNothing)
{
    CRecord* record = Select([](const CRecord&) { return true; });
    ASSERT_NE(record, nullptr);
    const std::int32_t duid = record->GetLocalId();
    const std::size_t rows = m_pane->GetModel()->Shown().size();

    // Used in order: No for the first press, Yes for the second.
    m_ui->answers = {UIAnswer::No, UIAnswer::Yes};
    Press(m_toolbar->GetButton(CRecordToolbar::kTrashId));
    EXPECT_EQ(m_pane->GetModel()->Shown().size(), rows);
    Press(m_toolbar->GetButton(CRecordToolbar::kTrashId));
    EXPECT_EQ(m_ui->MessageIds(), (std::vector<int>{13, 13, 77}));
    EXPECT_EQ(m_pane->GetModel()->Shown().size(), rows - 1);
    EXPECT_TRUE(GetCurrentDatabase()->GetRecordList().FindByDUID(duid)->IsDeleted());
    EXPECT_NE(StoredFlags(duid) & kFlagDeleted, 0u);

    // Nothing found: Trash and Delete ask nothing.
    m_pane->GetModel()->Search(L"no record holds this text");
    // The search went to the model directly and not through the search box, so the pane is
    // refreshed by hand.
    m_pane->RefreshRecordList(nullptr);
    ASSERT_EQ(m_pane->GetModel()->GetCurrentRecord(), nullptr);
    // Emptied so that the check below sees only what the next press adds.
    m_ui->messages.clear();
    Press(m_toolbar->GetButton(CRecordToolbar::kTrashId));
    EXPECT_TRUE(m_ui->messages.empty());
}

// One key, three routes: question 13 for the current record, message 79 in select mode with
// nothing checked, and no message during an edit.
TEST_F(RecordCommandsFrameTest, TheDeleteKeyGoesWhereTheViewSays)
{
    ASSERT_NE(Select([](const CRecord&) { return true; }), nullptr);
    m_ui->answers = {UIAnswer::No};
    m_frame->OnDeleteKey();
    EXPECT_EQ(m_ui->MessageIds(), std::vector<int>{13});

    // Select mode: the checked records, here none.
    m_pane->ToggleSelectMode();
    m_frame->OnDeleteKey();
    EXPECT_EQ(m_ui->MessageIds(), (std::vector<int>{13, 79}));
    // Leaves select mode, so that the last part depends on the edit alone.
    m_pane->ToggleSelectMode();

    // Editing: the key is the focused window's, nothing is asked.
    (void)m_form->ShowRecord(m_pane->GetCurrentRecord(), true, nullptr);
    m_frame->OnDeleteKey();
    // Still the two from before, 13 and 79.
    EXPECT_EQ(m_ui->MessageIds().size(), 2u);
}

// The generation number tells whether the list was collected again. The first cancel must raise it
// and clear the flag; the second finds neither an edit nor the flag and must leave it alone.
TEST_F(RecordCommandsFrameTest, CancelRefreshesOnceAfterASyncFinishedDuringTheEdit)
{
    CRecord* record = Select([](const CRecord&) { return true; });
    ASSERT_NE(record, nullptr);
    (void)m_form->ShowRecord(record, true, nullptr);
    CSessionState::GetInstance().reloadAfterEdit = 1;
    const int before = m_pane->GetModel()->GetGeneration();
    Press(m_toolbar->GetButton(CRecordToolbar::kCancelId));
    EXPECT_FALSE(m_form->IsEditing());
    EXPECT_EQ(CSessionState::GetInstance().reloadAfterEdit.load(), 0);
    const int after = m_pane->GetModel()->GetGeneration();
    // Only "greater" is required, as one refresh may raise the number by more than one. The second
    // cancel is compared for equality.
    EXPECT_GT(after, before);
    m_frame->CancelCurrentEdit();
    EXPECT_EQ(m_pane->GetModel()->GetGeneration(), after);
}

// Another installation deleted the record being edited; the sync's end
// collects the list again (the form keeps the edit) and frees what the sync
// removed. Save then keeps the edit as a new record. Run with
// MALLOC_PERTURB_ set, a read of a freed record crashes.
TEST_F(RecordCommandsFrameTest, ASyncDeletingTheRecordBeingEditedLosesNeitherTheEditNorTheMemory)
{
    CRecord* record = Select([](const CRecord&) { return true; });
    ASSERT_NE(record, nullptr);
    // Read now, because the record's memory is gone once the sync's end has been handled.
    const std::int32_t duid = record->GetLocalId();
    (void)m_form->ShowRecord(record, true, nullptr);
    m_form->GetDescriptionRow()->SetValue("Typed before the sync");

    SyncBatch batch;
    batch.deleteRecords.push_back(record);
    ASSERT_TRUE(GetCurrentDatabase()->ApplySyncBatch(batch));
    m_frame->OnCloudSyncCompleted();
    PumpPending();
    // Nothing waits to be freed any more, so from here on `record` dangles and only its id may be
    // used.
    EXPECT_EQ(GetCurrentDatabase()->CountRemovedItems(), 0u);
    EXPECT_TRUE(m_form->IsEditing());
    for (const CRecord* shown : m_pane->GetModel()->Shown())
        EXPECT_NE(shown->GetLocalId(), duid);
    // Refresh with Update paints at once, which makes the list read its rows now; a row that still
    // pointed at the freed record would be read here.
    m_pane->GetList()->Refresh();
    m_pane->GetList()->Update();

    Press(m_toolbar->GetButton(CRecordToolbar::kSaveId));
    EXPECT_FALSE(m_form->IsEditing());
    // The person is told (besides what the sync's end says).
    int told = 0;
    // Counts only messages whose first argument is the text about the deletion, since the sync's
    // end may have added others.
    for (const auto& message : m_ui->messages)
        told += !message.args.empty() && message.args[0] == kDeletedElsewhereText ? 1 : 0;
    EXPECT_EQ(told, 1);
    const CRecord* saved = m_pane->GetCurrentRecord();
    ASSERT_NE(saved, nullptr);
    // The save made a new record with an id of its own and did not revive the deleted one.
    EXPECT_NE(saved->GetLocalId(), duid);
    EXPECT_EQ(saved->GetFieldValue(0).GetText(), L"Typed before the sync");
    EXPECT_EQ(m_form->GetRecord(), saved);
}

TEST_F(RecordCommandsFrameTest, StarAndMakeLocalWriteTheRecordAndTheEditKeepsTheStar)
{
    // Both flags must start cleared because the buttons toggle: on a favourite the first press
    // would take the star away and turn the checks around.
    CRecord* record = Select([](const CRecord& r) { return !r.IsFavorite() && !r.IsLocalOnly(); });
    ASSERT_NE(record, nullptr);
    const std::int32_t duid = record->GetLocalId();
    // The row keeps the same star button when the form goes from viewing to editing, so the
    // pointer serves both parts.
    CToggleButton* star = m_form->GetDescriptionRow()->GetStar();

    Press(star);
    EXPECT_TRUE(record->IsFavorite());
    EXPECT_TRUE(m_form->GetDescriptionRow()->GetFavoriteMark());
    EXPECT_NE(StoredFlags(duid) & kFlagFavorite, 0u);

    Press(m_toolbar->GetButton(CRecordToolbar::kMakeLocalId));
    EXPECT_TRUE(record->IsLocalOnly());
    EXPECT_NE(StoredFlags(duid) & kFlagLocalOnly, 0u);
    Press(m_toolbar->GetButton(CRecordToolbar::kMakeLocalId));
    EXPECT_FALSE(record->IsLocalOnly());
    // Two bits in one check: after the way back the stored record is neither local-only nor marked
    // as synced.
    EXPECT_EQ(StoredFlags(duid) & (kFlagLocalOnly | kFlagSynced), 0u);

    // During an edit the star changes the edit's copy only; Cancel puts it
    // back.
    (void)m_form->ShowRecord(record, true, nullptr);
    Press(star);
    // `record` is the list's object while the row's mark shows the edit's copy, so the two differ
    // until Cancel.
    EXPECT_TRUE(record->IsFavorite());
    EXPECT_FALSE(m_form->GetDescriptionRow()->GetFavoriteMark());
    EXPECT_NE(StoredFlags(duid) & kFlagFavorite, 0u);
    Press(m_toolbar->GetButton(CRecordToolbar::kCancelId));
    EXPECT_TRUE(record->IsFavorite());
    EXPECT_TRUE(m_form->GetDescriptionRow()->GetFavoriteMark());
    // None of these commands asked anything.
    EXPECT_TRUE(m_ui->messages.empty());
}

TEST_F(RecordCommandsFrameTest, ARowsGenerateButtonPutsThePasswordIntoTheRow)
{
    ASSERT_NE(Select([](const CRecord& r) { return r.GetTypeUid() == MakeUidFromNumber(18); }), nullptr);
    // Replaces the generator dialog with a fixed result, so no modal window opens.
    m_form->SetPasswordSource([] { return std::optional<std::wstring>(L"Gen3rated!pass"); });
    CFieldWnd* row = m_form->GetFieldRow(2);
    Press(row->GetButton(kIdGenerateButton));
    // No edit was begun beforehand; the button itself puts the form into edit mode.
    EXPECT_TRUE(m_form->IsEditing());
    EXPECT_EQ(row->GetValue(), L"Gen3rated!pass");
    Press(m_toolbar->GetButton(CRecordToolbar::kSaveId));
    EXPECT_EQ(m_pane->GetCurrentRecord()->GetFieldValue(2).GetText(), L"Gen3rated!pass");
}

// Select all has three outcomes: nothing in Dashboard, the focused field's whole text in either
// view tried, and in Records, with the focus on the list, select mode with the shown rows checked.
TEST_F(RecordCommandsFrameTest, SelectAllAndFindActOnlyInTheirViews)
{
    m_frame->SetNavMode(static_cast<int>(NavMode::Dashboard));
    m_frame->OnSelectAll();
    EXPECT_FALSE(m_pane->IsSelectMode());
    // An edit field with the focus takes Ctrl+A for its own text, in any view
    // (select all and retype replaces the text).
    auto* search = m_pane->GetSearch();
    // ChangeValue sends no text event, unlike SetValue, so the list is not searched for this text
    // and keeps its rows for the last check.
    search->ChangeValue("some text");
    search->SetFocus();
    PumpPending();
    search->SetInsertionPointEnd();
    for (const NavMode mode : {NavMode::Settings, NavMode::Records}) {
        m_frame->SetNavMode(static_cast<int>(mode));
        // Without this the second round would pass on the selection left by the first.
        search->SelectNone();
        m_frame->OnSelectAll();
        long from = 0;
        long to = 0;
        search->GetSelection(&from, &to);
        EXPECT_EQ(from, 0);
        // "some text" has nine characters, so a full selection runs from 0 to 9.
        EXPECT_EQ(to, 9);
        EXPECT_FALSE(m_pane->IsSelectMode());
    }
    search->ChangeValue("");
    m_pane->GetList()->SetFocus();
    PumpPending();
    m_frame->SetNavMode(static_cast<int>(NavMode::Categories));
    // Set again after the change of mode, so that a focus move made by that change cannot upset
    // the comparison below.
    m_pane->GetList()->SetFocus();
    PumpPending();
    const wxWindow* focus = wxWindow::FindFocus();
    // In this view the search shortcut must leave the focus where it is.
    m_frame->OnFocusSearch();
    PumpPending();
    EXPECT_EQ(wxWindow::FindFocus(), focus);

    m_frame->SetNavMode(static_cast<int>(NavMode::Records));
    // The focus is on the list and not in a text field now, so the command reaches the records.
    m_frame->OnSelectAll();
    EXPECT_TRUE(m_pane->IsSelectMode());
    EXPECT_EQ(m_pane->GetModel()->CountChecked(), static_cast<int>(m_pane->GetModel()->Shown().size()));
}

// Opening a view replaces both panes, so they are fetched from the frame and identified by their
// class. The toolbar stays and shows only the buttons that fit the view.
TEST_F(RecordCommandsFrameTest, TheNavigationEntriesOpenTheCategoriesAndTypesEditors)
{
    m_frame->ShowCategoriesView();
    PumpPending();
    EXPECT_EQ(m_frame->GetNavMode(), static_cast<int>(NavMode::Categories));
    EXPECT_NE(dynamic_cast<CCategoriesListPane*>(m_frame->GetMiddlePane()), nullptr);
    auto* categories = dynamic_cast<CCategoryDetailsPane*>(m_frame->GetRightPane());
    ASSERT_NE(categories, nullptr);
    // A category is open at once, without a click in the list.
    EXPECT_NE(categories->GetModel()->GetCategory(), nullptr);
    EXPECT_TRUE(m_toolbar->GetButton(CRecordToolbar::kTrashId)->IsShown());
    EXPECT_FALSE(m_toolbar->GetButton(CRecordToolbar::kMakeLocalId)->IsShown());

    m_frame->ShowTypesView();
    PumpPending();
    auto* types = dynamic_cast<CTypesListPane*>(m_frame->GetMiddlePane());
    ASSERT_NE(types, nullptr);
    EXPECT_NE(dynamic_cast<CTypesDetailsPane*>(m_frame->GetRightPane()), nullptr);
    m_frame->OnFocusSearch();
    PumpPending();
    // The focus may land on a child of the search box, hence the walk up the parents.
    EXPECT_TRUE(IsInside(wxWindow::FindFocus(), types->GetSearch()));
}

// A sync that finished during a category edit wrote the vault; Cancel reads
// it again (a name changed only in memory is gone) and the editor shows the
// same category from the new lists.
TEST_F(RecordCommandsFrameTest, CancelOfACategoryEditAfterASyncReadsTheVaultAgain)
{
    m_frame->ShowCategoriesView();
    PumpPending();
    auto* editor = dynamic_cast<CCategoryDetailsPane*>(m_frame->GetRightPane());
    auto* list = dynamic_cast<CCategoriesListPane*>(m_frame->GetMiddlePane());
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(list, nullptr);
    CExBaseItem* shown = list->GetSelectedItem();
    ASSERT_NE(shown, nullptr);
    // The reload replaces the category objects, so both categories are remembered by UID.
    const UID uid = shown->GetUid();
    CCategoryList& categories = GetCurrentDatabase()->GetCategoryList();
    ASSERT_GE(categories.GetCount(), 2);
    // Takes index 1 when the shown category is at 0, else index 0, so the renamed category is
    // never the one being edited.
    auto* other = static_cast<CCategoryItem*>(categories.GetAt(categories.GetAt(0) == shown ? 1 : 0));
    const UID otherUid = other->GetUid();
    const std::wstring otherName = other->GetName().GetText();
    // This name is not written to the file. It can disappear only by reading the vault again,
    // which a mere redraw would not do.
    ASSERT_TRUE(other->SetName(L"only in memory"));

    editor->ShowItem(shown, true);
    ASSERT_TRUE(editor->IsEditing());
    CSessionState::GetInstance().reloadAfterEdit = 1;
    m_frame->CancelCurrentEdit();

    EXPECT_FALSE(editor->IsEditing());
    EXPECT_EQ(CSessionState::GetInstance().reloadAfterEdit.load(), 0);
    CCategoryList& reread = GetCurrentDatabase()->GetCategoryList();
    ASSERT_NE(reread.FindByUID(otherUid), nullptr);
    EXPECT_EQ(reread.FindByUID(otherUid)->GetName().GetText(), otherName);
    ASSERT_NE(editor->GetModel()->GetCategory(), nullptr);
    // Compares pointers, not names: the editor must hold the object of the new list.
    EXPECT_EQ(editor->GetModel()->GetCategory(), reread.FindByUID(uid));
    EXPECT_EQ(list->GetSelectedItem(), reread.FindByUID(uid));
}

// Back in Records after another view (whose panes replaced the list and
// the form), the record open before is open again, found by DUID in the new
// list, under the search kept too; one deleted meanwhile gives the first row.
// A refresh in place keeps it too.
TEST_F(RecordCommandsFrameTest, BackInRecordsTheRecordOpenBeforeIsOpenAgain)
{
    // `away` opens the other view, `search` first narrows the list to the record's own
    // description, and `deleted` marks the record as deleted while Records is closed.
    struct Case {
        const char* name;
        std::function<void()> away;
        bool search;
        bool deleted;
    };
    const Case cases[] = {
        {"categories", [this] { m_frame->ShowCategoriesView(); }, false, false},
        {"types, under a search", [this] { m_frame->ShowTypesView(); }, true, false},
        {"settings", [this] { m_frame->ShowSettingsView(0); }, false, false},
        {"categories, the record deleted", [this] { m_frame->ShowCategoriesView(); }, false, true},
    };
    // Starts at 2 and grows with each case, giving rows 2, 3, 4 and 5. Row 0 is avoided because it
    // is also the fallback, so landing there would prove nothing.
    int row = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
        ASSERT_NE(pane, nullptr);
        int seen = 0;
        // The predicate counts its calls and accepts the one numbered `row`, which relies on the
        // rows being offered in list order.
        CRecord* opened = SelectShownRecord(*pane, [&](const CRecord&) { return seen++ == row; });
        ASSERT_NE(opened, nullptr);
        ++row;
        const std::int32_t duid = opened->GetLocalId();
        // The refresh at a sync's end or an unlock keeps it as well.
        m_frame->RefreshRecordList(nullptr);
        ASSERT_EQ(pane->GetModel()->GetCurrentRecord(), opened);
        if (c.search) {
            // SetValue sends the text event that starts the search; a record's own description
            // keeps that record in the result.
            pane->GetSearch()->SetValue(opened->GetFieldValue(0).GetText());
            PumpPending();
            ASSERT_EQ(pane->GetModel()->GetCurrentRecord(), opened);
        }
        c.away();
        PumpPending();
        // The list pane has been replaced, so `pane` must not be used again before it is fetched
        // anew below.
        ASSERT_EQ(dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane()), nullptr);
        if (c.deleted)
            opened->SetDeleted(true);
        ASSERT_TRUE(m_frame->ShowRecordsView(0));
        PumpPending();

        pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
        auto* form = dynamic_cast<CRecordDetailsForm*>(m_frame->GetRightPane());
        ASSERT_NE(pane, nullptr);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(pane->IsSearchActive(), c.search);
        const CRecord* current = pane->GetModel()->GetCurrentRecord();
        ASSERT_NE(current, nullptr);
        // Compares two truths: the same record if it was kept, a different one if it was deleted.
        EXPECT_EQ(current->GetLocalId() == duid, !c.deleted);
        if (c.deleted) {
            EXPECT_EQ(pane->GetModel()->GetCurrentRow(), 0);
        }
        EXPECT_EQ(form->GetRecord(), current);
        EXPECT_EQ(pane->GetList()->GetSelectedRow(), pane->GetModel()->GetCurrentRow());
        if (c.search) {
            // The next case counts its row in the whole list, so the search has to end here.
            pane->GetSearch()->SetValue("");
            PumpPending();
        }
    }

    // A review list shows its own rows: the record open before only when it
    // is one of them, else its first.
    auto* pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
    ASSERT_NE(pane, nullptr);
    const std::size_t last = pane->GetModel()->Shown().size() - 1;
    std::size_t seen = 0;
    // Opens the last row, because a shorter review list cannot have a row with that number.
    ASSERT_NE(SelectShownRecord(*pane, [&](const CRecord&) { return seen++ == last; }), nullptr);
    GetCurrentDatabase()->AnalyzePasswordHealth();
    ASSERT_FALSE(GetCurrentDatabase()->GetWeakPasswordList().empty());
    m_frame->ShowCategoriesView();
    PumpPending();
    ASSERT_TRUE(m_frame->ShowRecordsView(2));
    PumpPending();
    pane = dynamic_cast<CRecordListPane*>(m_frame->GetMiddlePane());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->GetAuditMode(), 2);
    ASSERT_FALSE(pane->GetModel()->Shown().empty());
    // With 12 records `last` is 11, and the review list must have fewer than 11 rows, so row 11
    // does not exist in it.
    ASSERT_LT(pane->GetModel()->Shown().size(), last);
    EXPECT_EQ(pane->GetModel()->GetCurrentRow(), 0);
    EXPECT_EQ(m_frame->GetRecordDetailsView()->GetRecord(), pane->GetModel()->GetCurrentRecord());
}

// Nothing checked gives message 80 and no dialog. A cancelled dialog sends nothing and keeps the
// checks; an answered one sends a single request for both records and ends select mode.
TEST_F(RecordCommandsFrameTest, ShareSendsTheCheckedRecordsOnce)
{
    CScopedFakeCloudClient cloud;
    // Shared with the frame, so the test can still set the answer and read the count after handing
    // it over.
    auto views = std::make_shared<CFakeShareViews>();
    m_frame->SetCloudSyncViews(views);
    CAppPrefMgr::GetInstance()->GetPrefs()->SetOfflineMode(0);

    m_pane->ToggleSelectMode();
    Press(m_pane->FindWindow(CRecordListPane::kShareId));
    EXPECT_EQ(m_ui->MessageIds(), std::vector<int>{80});
    EXPECT_EQ(views->dialogs, 0);

    m_pane->CheckRow(0);
    m_pane->CheckRow(1);
    const auto& shown = m_pane->GetModel()->Shown();
    // The fake's request text for the first two rows: both ids in list order, then the number of
    // types.
    const std::string expected = "robin@example.org " + std::to_string(shown[0]->GetLocalId()) + " " +
                                 std::to_string(shown[1]->GetLocalId()) + " types 2";
    // Cancelled: nothing sent, select mode kept.
    Press(m_pane->FindWindow(CRecordListPane::kShareId));
    EXPECT_TRUE(m_pane->IsSelectMode());
    views->answer = ShareDialogResult{L"robin@example.org", L"share secret", true, ShareScope::Selected};
    Press(m_pane->FindWindow(CRecordListPane::kShareId));
    // Two dialogs, the cancelled and the answered one, against one call to the cloud.
    EXPECT_EQ(views->dialogs, 2);
    const auto calls = cloud->script.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "SendRecords");
    // The text is plain ASCII, so widening it character by character gives the same text.
    EXPECT_EQ(calls[0].args.at(0), std::wstring(expected.begin(), expected.end()));
    EXPECT_FALSE(m_pane->IsSelectMode());
    // Takes the fake away from the frame before the test's own objects go.
    m_frame->SetCloudSyncViews(nullptr);
}

} // namespace
