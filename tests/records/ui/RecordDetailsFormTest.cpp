/*
 * Exercises the record form inside the real main window: viewing, editing, copying, saving,
 * discarding, generating, scrolling, and an edit during which a sync ends. Simulated mouse and key
 * input is used where focus or shortcuts matter, direct calls elsewhere, and the event queue is
 * pumped before the checks. The list model holds the current row, the form shows or edits that
 * record, and saved values are read back from the file through a second database object. A reload
 * replaces the record objects, so tests keep ids across it. Clipboard, focus and the session's
 * reloadAfterEdit flag are shared, so the order of steps matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/listbox.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "controls/EditFieldState.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/DropListButton.h"
#include "controls/ui/Edits.h"
#include "controls/ui/IconImageLists.h"
#include "app/ui/MainFrame.h"
#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "items/AttachmentCipher.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordListModel.h"
#include "records/StrengthScore.h"
#include "records/ui/GeneratePasswordDlg.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/RecordListCtrl.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordToolbar.h"
#include "records/ui/RecordsViews.h"
#include "records/ui/SpecialRows.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "records/ui/RecordsWindowSetup.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"
#include "support/ui/UserInput.h"

namespace fs = std::filesystem;

namespace {

// The tests address this type's fields by number: 0 is the description, 1 the user name, 2 the
// password.
const UID kWebLogins = MakeUidFromNumber(18);

class RecordDetailsFormTest : public RecordsFrameTest {
protected:
    // Simulated input comes back through the window system and its handlers post more events, so
    // one round of pumping would not be enough.
    static void Settle()
    {
        for (int i = 0; i < 10; ++i)
            PumpPending();
    }
    CRecord* SelectWebLogin()
    {
        return Select([](const CRecord& r) { return r.GetTypeUid() == kWebLogins && !r.IsLocalOnly(); });
    }
    // The row after the current one, or before it at the end of the list.
    int NeighbourRow() const
    {
        // With five rows, row 1 gives 2 and row 4, the last, gives 3. A list with a single row
        // gives -1, so callers check for that before they index.
        const CRecordListModel& rows = *m_pane->GetModel();
        const int from = rows.GetCurrentRow();
        return from + 1 < static_cast<int>(rows.Shown().size()) ? from + 1 : from - 1;
    }
    // A real pointer click, so the window has to be visible on the screen. It lands 20 pixels from
    // the left edge at half the height.
    void ClickInto(wxWindow* window)
    {
        const wxRect rect = window->GetScreenRect();
        wxUIActionSimulator input;
        input.MouseMove(rect.GetLeft() + 20, rect.GetTop() + rect.GetHeight() / 2);
        // The move is handled before the button goes down, so the click finds the pointer already
        // over the window.
        PumpPending();
        input.MouseClick();
        Settle();
    }
    // Sends one key press per character to whatever window has the focus, so callers set the focus
    // first. The characters are passed as key codes; the tests type lowercase letters only.
    static void Type(const char* text, int modifiers = wxMOD_NONE)
    {
        wxUIActionSimulator input;
        for (const char* c = text; *c != '\0'; ++c)
            input.Char(*c, modifiers);
        Settle();
    }
    static void Key(int key, int modifiers = wxMOD_NONE)
    {
        wxUIActionSimulator input;
        input.Char(key, modifiers);
        Settle();
    }
    static std::wstring ClipboardText()
    {
        // Holds the clipboard open until the function returns; the application could not use it if
        // it stayed open longer.
        wxClipboardLocker locker;
        wxTextDataObject data;
        // A clipboard that cannot be opened, holds no text or yields no data gives the same empty
        // string as a cleared one.
        if (!locker || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || !wxTheClipboard->GetData(data))
            return L"";
        return data.GetText().ToStdWstring();
    }
    static bool ClipboardMarkedSecret()
    {
        wxClipboardLocker locker;
        // Only the presence of the format is tested, not its content. Clipboard managers that know
        // this hint keep such text out of their history.
        return !!locker && wxTheClipboard->IsSupported(wxDataFormat("x-kde-passwordManagerHint"));
    }
    static std::wstring StoredValue(std::int32_t duid, int index)
    {
        const auto db = GetCurrentDatabase();
        CDatabaseObj other(db->GetPath());
        other.SetMasterPassword(kFixturePassword);
        EXPECT_EQ(other.Load(), CDatabaseObj::kLoadOk);
        const CRecord* r = other.GetRecordList().FindByDUID(duid);
        // The marker keeps a lost record apart from a field that is merely empty.
        return r != nullptr ? r->GetFieldValue(index).GetText() : L"<missing>";
    }
};

// Follows one password through the form: masked in view mode, clear once a click starts the edit,
// extended by two typed letters, saved with Ctrl+S, then masked again.
TEST_F(RecordDetailsFormTest, ViewsAWebLoginMaskedAndSavesATypedPassword)
{
    CRecord* record = SelectWebLogin();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(m_form->GetRecord(), record);
    EXPECT_FALSE(m_form->IsEditing());
    CFieldWnd* password = m_form->GetFieldRow(2);
    EXPECT_EQ(password->GetValue(), "****");
    EXPECT_EQ(password->GetLabel(), "Password");
    EXPECT_TRUE(m_form->GetDescriptionRow()->GetLoginButton()->IsShown());
    EXPECT_TRUE(m_form->GetLastModified()->IsShown());
    EXPECT_TRUE(m_form->GetLastModified()->GetLabel().StartsWith("Last modified on "));
    // Empty fields have no row in view mode.
    EXPECT_FALSE(m_form->GetFieldRow(5)->IsShown());
    EXPECT_EQ(m_form->GetCategoryButton()->GetLabel().empty(), false);

    // Taken from the record, as the row itself shows only the mask in view mode.
    const std::wstring clear = record->GetFieldValue(2).GetText();
    ClickInto(password->GetValueEdit());
    ASSERT_TRUE(m_form->IsEditing());
    // The click both started the edit and replaced the mask with the real text.
    EXPECT_EQ(password->GetValue(), clear);
    EXPECT_TRUE(m_form->GetFieldRow(5)->IsShown());
    password->GetValueEdit()->GetTextCtrl()->SetFocus();
    // The click left the caret somewhere in the text; at the end, "xy" is appended and the result
    // can be predicted.
    password->GetValueEdit()->GetTextCtrl()->SetInsertionPointEnd();
    Type("xy");
    ASSERT_EQ(password->GetValue(), clear + L"xy");
    Key('s', wxMOD_CONTROL);
    ASSERT_FALSE(m_form->IsEditing());

    // The list and the file have it; the record shows again in view mode.
    CRecord* saved = m_pane->GetModel()->GetCurrentRecord();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetFieldValue(2).GetText(), clear + L"xy");
    // The list was checked just above; this reads the file, so a save that stayed in memory would
    // fail here.
    EXPECT_EQ(StoredValue(saved->GetLocalId(), 2), clear + L"xy");
    EXPECT_EQ(m_form->GetFieldRow(2)->GetValue(), "****");
}

TEST_F(RecordDetailsFormTest, EscapeDiscardsAndCopyGivesTheClearValue)
{
    CRecord* record = SelectWebLogin();
    ASSERT_NE(record, nullptr);
    const std::wstring user = record->GetFieldValue(1).GetText();
    CFieldWnd* userRow = m_form->GetFieldRow(1);
    ClickInto(userRow->GetValueEdit());
    ASSERT_TRUE(m_form->IsEditing());
    userRow->GetValueEdit()->GetTextCtrl()->SetFocus();
    Type("zz");
    Key(WXK_ESCAPE);
    EXPECT_FALSE(m_form->IsEditing());
    // The list's record never had the typed text, as the edit works on a copy; the row goes back
    // to the stored value.
    EXPECT_EQ(record->GetFieldValue(1).GetText(), user);
    EXPECT_EQ(userRow->GetValue(), user);

    // The masked password row copies the clear text, not "****".
    m_form->OnCopyField(m_form->GetFieldRow(2)->GetId());
    wxClipboardLocker locker;
    // wxClipboardLocker offers only the negated test, hence the double negative.
    ASSERT_FALSE(!locker);
    wxTextDataObject data;
    ASSERT_TRUE(wxTheClipboard->GetData(data));
    EXPECT_EQ(data.GetText(), record->GetFieldValue(2).GetText());
}

// Keys copy and cut a field's secret through the one copy path: marked for
// clipboard managers and gone after the time set, unless the person copied
// something else meanwhile.
TEST_F(RecordDetailsFormTest, KeyboardCopyAndCutOfAFieldAreMarkedAndClearedInTime)
{
    // Time and timers are under the test's control, so the 30 seconds pass without waiting.
    CScopedFakeTime time;
    CScopedRecordingUI ui;
    // Timers are kept until RunNextTimer is called. Run at once, the clipboard would be cleared
    // before its text could be checked.
    ui->runTimersAtOnce = false;
    CRecord* record = SelectWebLogin();
    ASSERT_NE(record, nullptr);
    const std::wstring clear = record->GetFieldValue(2).GetText();
    CFieldWnd* password = m_form->GetFieldRow(2);
    ClickInto(password->GetValueEdit());
    ASSERT_TRUE(m_form->IsEditing());
    wxTextCtrl* text = password->GetValueEdit()->GetTextCtrl();
    text->SetFocus();
    text->SelectAll();
    Key('c', wxMOD_CONTROL);
    EXPECT_EQ(ClipboardText(), clear);
    EXPECT_TRUE(ClipboardMarkedSecret());
    // Exactly one timer, set to 30 seconds.
    ASSERT_EQ(ui->timerDelays, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(30)}));
    ASSERT_TRUE(ui->RunNextTimer());
    EXPECT_EQ(ClipboardText(), L"");

    // The copy left the text in place, so the same password can be selected again for the cut.
    text->SelectAll();
    Key('x', wxMOD_CONTROL);
    EXPECT_EQ(text->GetValue(), "");
    EXPECT_EQ(ClipboardText(), clear);
    EXPECT_TRUE(ClipboardMarkedSecret());
    {
        // The block closes the clipboard before the timer runs, as the timer's handler has to open
        // it itself.
        wxClipboardLocker locker;
        ASSERT_FALSE(!locker);
        // The clipboard takes ownership of the object, so it is not deleted here.
        ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject("copied elsewhere")));
    }
    // The timer still fires but finds text that is not the secret it was set for, and leaves it.
    ASSERT_TRUE(ui->RunNextTimer());
    EXPECT_EQ(ClipboardText(), L"copied elsewhere");
    Key(WXK_ESCAPE);
    // The cut emptied only the edit's copy, and Escape dropped that.
    EXPECT_EQ(record->GetFieldValue(2).GetText(), clear);
}

TEST_F(RecordDetailsFormTest, CtrlNStartsARecordWithTheDefaultsAndSavesIt)
{
    // The shortcut is meant for the main window, so the test starts from the list and not from a
    // field of the form.
    m_pane->GetList()->SetFocus();
    Settle();
    Key('n', wxMOD_CONTROL);
    ASSERT_TRUE(m_form->IsEditing());
    CRecord* record = m_form->GetRecord();
    ASSERT_NE(record, nullptr);
    // Id 0 marks a record that has not been stored yet; saving gives it a real one.
    EXPECT_EQ(record->GetLocalId(), 0);
    EXPECT_EQ(m_form->GetTypeButton()->GetLabel(), "Web Logins");
    EXPECT_EQ(m_form->GetCategoryButton()->GetLabel(), "Personal");
    EXPECT_FALSE(m_form->GetLastModified()->IsShown());
    // Editing shows the empty rows too, unlike viewing. Field rows are numbered from 1, as the
    // description has a row of its own.
    for (int row = 1; row <= kFieldRows; ++row)
        EXPECT_TRUE(m_form->GetFieldRow(row)->IsShown()) << row;

    // The empty description shows its hint until something is typed, and
    // again once it is empty.
    CTarnEditCtrl* description = m_form->GetDescriptionRow()->GetValueEdit();
    EXPECT_TRUE(description->IsHintShown());
    // WriteText changes the control as typing does, so the hint reacts; setting the row's value
    // would take another path.
    description->GetTextCtrl()->WriteText("H");
    EXPECT_FALSE(description->IsHintShown());
    description->GetTextCtrl()->Remove(0, 1);
    EXPECT_TRUE(description->IsHintShown());
    // The hint is only drawn and never counts as the text, otherwise the save below would accept
    // it as a description.
    EXPECT_TRUE(description->GetText().empty());

    // Saving without a description is refused; the record stays in the form.
    CModalRecorder recorder;
    m_form->OnSave();
    EXPECT_TRUE(m_form->IsEditing());
    // Two messages: first the reason, then the general failure.
    ASSERT_EQ(recorder.shown.size(), 2u);
    EXPECT_EQ(recorder.shown[0].text, L"Description field cannot be empty.");
    EXPECT_EQ(recorder.shown[1].text, L"Failed to save the record. Please try again.");
    m_form->GetDescriptionRow()->SetValue("Harbour portal");
    // Counted after the refused save, so the one extra record comes from the second save alone.
    const int count = GetCurrentDatabase()->GetRecordList().GetCount();
    m_form->OnSave();
    EXPECT_FALSE(m_form->IsEditing());
    EXPECT_FALSE(description->IsHintShown());
    EXPECT_EQ(GetCurrentDatabase()->GetRecordList().GetCount(), count + 1);
    ASSERT_NE(m_pane->GetModel()->GetCurrentRecord(), nullptr);
    EXPECT_EQ(m_pane->GetModel()->GetCurrentRecord()->GetFieldValue(0).GetText(), L"Harbour portal");
}

// Escape blanks the form of a new record, hiding the description that had
// the focus: the focus goes back to the list, so the keys of the main window
// work at once, without a click or Tab first.
TEST_F(RecordDetailsFormTest, EscapeInANewRecordGivesTheKeyboardBackToTheList)
{
    // True if the focus is on the window or on a descendant, since the row itself is only the
    // parent of the text control.
    const auto focusedIn = [](const wxWindow* window) {
        for (const wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
            if (w == window)
                return true;
        return false;
    };
    m_pane->GetList()->SetFocus();
    Settle();
    // The second round starts with the focus the first Escape left, which shows that Ctrl+N works
    // from there with no help.
    for (int round = 0; round < 2; ++round) {
        Key('n', wxMOD_CONTROL);
        ASSERT_TRUE(m_form->IsEditing());
        ASSERT_TRUE(focusedIn(m_form->GetDescriptionRow())) << round;
        Key(WXK_ESCAPE);
        EXPECT_FALSE(m_form->IsEditing());
        // The form shows the list's row again, as after Cancel.
        EXPECT_EQ(m_form->GetRecord(), m_pane->GetModel()->GetCurrentRecord());
        // The description row is visible exactly when the form has a record to show.
        EXPECT_EQ(m_form->GetDescriptionRow()->IsShown(), m_form->GetRecord() != nullptr);
        EXPECT_EQ(wxWindow::FindFocus(), m_pane->GetList()) << round;
    }
    Key('f', wxMOD_CONTROL);
    EXPECT_TRUE(focusedIn(m_pane->GetSearch()));

    // Cancel, clicked, has the focus and hides as the edit ends; with no row
    // to show the form blanks as well.
    m_pane->GetSearch()->SetValue("zzz-no-record-has-this");
    Settle();
    Key('n', wxMOD_CONTROL);
    ASSERT_TRUE(m_form->IsEditing());
    auto* toolbar = dynamic_cast<CRecordToolbar*>(m_frame->GetToolbarRow());
    ASSERT_NE(toolbar, nullptr);
    // A real click, because only that gives the button the focus; an event sent to its handler
    // would leave the focus where it was.
    ASSERT_TRUE(ClickMiddle(toolbar->GetButton(CRecordToolbar::kCancelId)));
    Settle();
    EXPECT_FALSE(m_form->IsEditing());
    EXPECT_EQ(wxWindow::FindFocus(), m_pane->GetList());
    // Proves by use, and not only by the focus pointer, that the main window's keys work again.
    Key('n', wxMOD_CONTROL);
    EXPECT_TRUE(m_form->IsEditing());
    Key(WXK_ESCAPE);
    m_pane->GetSearch()->SetValue("");
    Settle();
}

// A record saved while a search is active and does not match it: the search
// ends (its box empties) and the whole list shows the record, selected, in
// the form; one that matches keeps the search.
TEST_F(RecordDetailsFormTest, ARecordSavedUnderASearchItMissesEndsTheSearch)
{
    struct Case {
        const char* search;
        const char* description;
        bool searchStays;
    };
    // The first search misses its description, so it must end. "harb" matches "Harbour gate"
    // whatever the case of the letters, so it must stay.
    const Case cases[] = {{"zzz-no-record-has-this", "Harbour portal", false}, {"harb", "Harbour gate", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // SetValue sends the text event, so the search runs as if typed.
        m_pane->GetSearch()->SetValue(c.search);
        Settle();
        ASSERT_TRUE(m_pane->IsSearchActive());
        m_frame->NewRecord();
        Settle();
        ASSERT_TRUE(m_form->IsEditing());
        m_form->GetDescriptionRow()->SetValue(c.description);
        m_form->OnSave();
        Settle();
        ASSERT_FALSE(m_form->IsEditing());
        // The form and its toolbar are out of the edit, as after any save.
        auto* toolbar = dynamic_cast<CRecordToolbar*>(m_frame->GetToolbarRow());
        ASSERT_NE(toolbar, nullptr);
        EXPECT_FALSE(toolbar->GetButton(CRecordToolbar::kSaveId)->IsShown());
        EXPECT_TRUE(toolbar->GetButton(CRecordToolbar::kTrashId)->IsShown());
        const CRecord* current = m_pane->GetModel()->GetCurrentRecord();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->GetFieldValue(0).GetText(), Utf8ToWide(c.description));
        // The record has its real id, so the list shows the stored record and not the form's
        // unsaved copy.
        EXPECT_NE(current->GetLocalId(), 0);
        EXPECT_EQ(m_form->GetRecord(), current);
        EXPECT_EQ(m_form->GetDescriptionRow()->GetValue(), c.description);
        // The row marked in the control and the row current in the model are kept apart, so both
        // are compared.
        EXPECT_EQ(m_pane->GetList()->GetSelectedRow(), m_pane->GetModel()->GetCurrentRow());
        EXPECT_EQ(m_pane->IsSearchActive(), c.searchStays);
        EXPECT_EQ(m_pane->GetSearch()->GetValue(), c.searchStays ? wxString(c.search) : wxString());
        EXPECT_EQ(m_pane->GetSearch()->IsCancelShown(), c.searchStays);
        // The next case has to start without a search left over from this one.
        m_pane->GetSearch()->SetValue("");
        Settle();
    }
}

// A refresh that comes on its own (a sign-in or a sync ending) shows the
// record again while the person types a search: the keys stay in the search
// box, before its first letter and between two.
TEST_F(RecordDetailsFormTest, ARefreshLeavesTheKeyboardInTheSearchBox)
{
    CSearchEdit* search = m_pane->GetSearch();
    Key('f', wxMOD_CONTROL);
    // One refresh comes before "port", with the box still empty, and one between "port" and "al".
    // If the focus moved, or the text became selected and was typed over, the result would not be
    // "portal".
    for (const char* typed : {"port", "al"}) {
        m_frame->RefreshRecordList(nullptr);
        Settle();
        EXPECT_EQ(wxWindow::FindFocus(), search) << typed;
        Type(typed);
    }
    EXPECT_EQ(search->GetValue(), "portal");
    EXPECT_TRUE(m_pane->IsSearchActive());
    // The model has searched for the complete text and not only for the part typed before the
    // second refresh.
    EXPECT_EQ(m_pane->GetModel()->GetLastSearchText(), L"portal");
    search->SetValue("");
    Settle();
}

// A search typed during an edit that keeps the edited record selected
// leaves the edit as it is: nothing typed into the form is lost.
TEST_F(RecordDetailsFormTest, ASearchTypedDuringAnEditKeepsTheEdit)
{
    CRecord* record = SelectWebLogin();
    ASSERT_NE(record, nullptr);
    const std::int32_t duid = record->GetLocalId();
    const std::wstring stored = record->GetFieldValue(1).GetText();
    ClickInto(m_form->GetFieldRow(1)->GetValueEdit());
    ASSERT_TRUE(m_form->IsEditing());
    m_form->GetFieldRow(1)->SetValue("typed in the edit");
    // Given no answers, as no question may come up; a message box would appear in its list.
    CModalRecorder recorder;
    // The record's own description as search text keeps it in the result. A search that dropped
    // the record would be another case.
    m_pane->GetSearch()->SetValue(record->GetFieldValue(0).GetText());
    Settle();
    ASSERT_EQ(m_pane->GetModel()->GetCurrentRecord(), record);
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_TRUE(m_form->IsEditing());
    EXPECT_EQ(m_form->GetFieldRow(1)->GetValue(), "typed in the edit");
    // The file still has the old value, so the search did not save the edit in passing.
    EXPECT_EQ(StoredValue(duid, 1), stored);
    m_form->OnSave();
    Settle();
    EXPECT_EQ(StoredValue(duid, 1), L"typed in the edit");
    m_pane->GetSearch()->SetValue("");
    Settle();
}

TEST_F(RecordDetailsFormTest, DuplicateThenEscapeLeavesNoPlainFile)
{
    // An attachment is needed, because duplicating it writes a plain file for the new record.
    CRecord* source = Select([](const CRecord& r) { return r.HasAttachment(); });
    ASSERT_NE(source, nullptr);
    const int count = GetCurrentDatabase()->GetRecordList().GetCount();
    m_frame->DuplicateSelectedRecord();
    Settle();
    ASSERT_TRUE(m_form->IsEditing());
    EXPECT_EQ(m_form->GetDescriptionRow()->GetValue(), source->GetFieldValue(0).GetText() + L" Copy");
    // The path is read while the edit is open, so the test can look for the file after Escape has
    // ended it.
    const fs::path plain = m_form->GetAttachmentRow()->GetPendingFile();
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(fs::exists(plain));
    Key(WXK_ESCAPE);
    // The plain copy of an encrypted attachment must not stay on disk once the edit is dropped.
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_EQ(GetCurrentDatabase()->GetRecordList().GetCount(), count);
    EXPECT_FALSE(m_form->IsEditing());
}

TEST_F(RecordDetailsFormTest, LeavingChangedEditsAsksAndCancelStays)
{
    CRecord* record = SelectWebLogin();
    ASSERT_NE(record, nullptr);
    ClickInto(m_form->GetFieldRow(1)->GetValueEdit());
    // An edit left unchanged raises no question, so the value has to differ.
    m_form->GetFieldRow(1)->SetValue("someone else");
    CModalRecorder recorder;
    // Queued before the call that asks, because the message box is answered from this list.
    recorder.answers.push_back({wxID_CANCEL, L""});
    // False tells the caller to stay; the form must then be as it was, with the typed text.
    EXPECT_FALSE(m_frame->CanLeaveCurrentView());
    EXPECT_TRUE(m_form->IsEditing());
    EXPECT_EQ(m_form->GetFieldRow(1)->GetValue(), "someone else");
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].text, L"Would you like to save your changes?");
}

// A sync finished during the edit, so the save that leaving it asks for reads
// the vault again: whatever comes next is found anew by DUID, and the list
// holds only records read again.
// ByMakeLocal: a move to the next row was cancelled, so the list's row is not
// the record in the form; Make Local on that row asks again.
enum class Leave { ToNextRow, ToRowTheSyncRemoved, ByNewRecord, ByDuplicate, ByMakeLocal };

std::string LeaveName(const ::testing::TestParamInfo<Leave>& info)
{
    // In the order of the enumerators, as the value is used as the index. A new enumerator needs
    // its name here, or the lookup reads past the end. Test names may hold only letters, digits
    // and underscores.
    const char* const names[] = {"ToNextRow", "ToRowTheSyncRemoved", "ByNewRecord", "ByDuplicate", "ByMakeLocal"};
    return names[static_cast<int>(info.param)];
}

// Adds the parameter to the form's fixture, so each way of leaving runs as a test with a fresh
// window.
class LeaveDuringSyncTest : public RecordDetailsFormTest, public ::testing::WithParamInterface<Leave> {};

TEST_P(LeaveDuringSyncTest, SavingOnTheWayUsesTheRecordsReadAgain)
{
    const Leave leave = GetParam();
    CRecord* record = SelectWebLogin();
    ASSERT_NE(record, nullptr);
    // Both ids are read before the save, because the reload that comes with it replaces the record
    // objects.
    const std::int32_t savedDuid = record->GetLocalId();
    // The model object survives the reload and only its rows are replaced, so this reference stays
    // good to the end.
    CRecordListModel& rows = *m_pane->GetModel();
    const int to = NeighbourRow();
    ASSERT_GE(to, 0);
    const std::int32_t targetDuid = rows.Shown()[static_cast<std::size_t>(to)]->GetLocalId();
    if (leave == Leave::ToRowTheSyncRemoved) {
        // The row is deleted in the file by a second database object. The open one still lists it
        // until it reads the vault again.
        CDatabaseObj other(GetCurrentDatabase()->GetPath());
        other.SetMasterPassword(kFixturePassword);
        ASSERT_EQ(other.Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(other.DeleteRecords({other.GetRecordList().FindByDUID(targetDuid)}));
    }

    ClickInto(m_form->GetFieldRow(1)->GetValueEdit());
    ASSERT_TRUE(m_form->IsEditing());
    m_form->GetFieldRow(1)->SetValue("someone else");
    // Set once the edit is open, as a sync that ended meanwhile would leave it.
    CSessionState::GetInstance().reloadAfterEdit = 1;
    CModalRecorder recorder;
    // What an arrow key in the list sends.
    const auto moveToTarget = [&] {
        wxCommandEvent moved(wxEVT_LISTBOX, m_pane->GetList()->GetId());
        moved.SetEventObject(m_pane->GetList());
        // The row number refers to the list as shown before the reload, so the handler has to turn
        // it into a record before the rows change.
        moved.SetInt(to);
        m_pane->GetList()->ProcessWindowEvent(moved);
    };
    bool wasLocal = false;
    if (leave == Leave::ByMakeLocal) {
        // Cancel answers the first question. The edit stays open while the list's current row has
        // already moved to the target, which is the state this case needs.
        recorder.answers.push_back({wxID_CANCEL, L""});
        moveToTarget();
        Settle();
        ASSERT_TRUE(m_form->IsEditing());
        ASSERT_NE(rows.GetCurrentRecord(), nullptr);
        ASSERT_EQ(rows.GetCurrentRecord()->GetLocalId(), targetDuid);
        // Remembered because the command toggles; the check below expects the opposite and not a
        // fixed value.
        wasLocal = rows.GetCurrentRecord()->IsLocalOnly();
    }
    // The save on the way out. For ByMakeLocal this is the second question, as the first answer is
    // used up.
    recorder.answers.push_back({wxID_YES, L""});
    if (leave == Leave::ByNewRecord)
        m_frame->NewRecord();
    else if (leave == Leave::ByDuplicate)
        m_frame->DuplicateSelectedRecord();
    else if (leave == Leave::ByMakeLocal)
        m_frame->ToggleMakeLocal();
    else
        moveToTarget();
    Settle();

    // Only ByMakeLocal asks twice, once for the cancelled move and once for the command.
    ASSERT_EQ(recorder.shown.size(), leave == Leave::ByMakeLocal ? 2u : 1u);
    // Whatever came next, the edit itself must be in the file.
    EXPECT_EQ(StoredValue(savedDuid, 1), L"someone else");
    const CRecordList& records = GetCurrentDatabase()->GetRecordList();
    const CRecord* saved = records.FindByDUID(savedDuid);
    ASSERT_NE(saved, nullptr);
    // The list holds the records read again, none of the old ones.
    for (const CRecord* row : rows.Shown())
        EXPECT_EQ(records.FindByDUID(row->GetLocalId()), row);
    switch (leave) {
    case Leave::ToNextRow:
    case Leave::ByMakeLocal:
        ASSERT_NE(records.FindByDUID(targetDuid), nullptr);
        EXPECT_FALSE(m_form->IsEditing());
        EXPECT_EQ(m_form->GetRecord(), records.FindByDUID(targetDuid));
        EXPECT_EQ(rows.GetCurrentRecord(), records.FindByDUID(targetDuid));
        if (leave == Leave::ByMakeLocal) {
            // The change went to the record in the new list; made on the old object, it would not
            // be seen here.
            EXPECT_NE(records.FindByDUID(targetDuid)->IsLocalOnly(), wasLocal);
        }
        break;
    case Leave::ToRowTheSyncRemoved:
        EXPECT_EQ(records.FindByDUID(targetDuid), nullptr);
        EXPECT_FALSE(m_form->IsEditing());
        // The target no longer exists after the reload, so form and list stay on the record just
        // saved.
        EXPECT_EQ(m_form->GetRecord(), saved);
        EXPECT_EQ(rows.GetCurrentRecord(), saved);
        break;
    case Leave::ByNewRecord:
    case Leave::ByDuplicate:
        ASSERT_TRUE(m_form->IsEditing());
        ASSERT_NE(m_form->GetRecord(), nullptr);
        EXPECT_EQ(m_form->GetRecord()->GetLocalId(), 0);
        // An unsaved record has no row in the list, so the saved one stays current behind the
        // form.
        EXPECT_EQ(rows.GetCurrentRecord(), saved);
        if (leave == Leave::ByDuplicate) {
            EXPECT_EQ(m_form->GetDescriptionRow()->GetValue(), saved->GetFieldValue(0).GetText() + L" Copy");
            // The duplicate was made after the save, from the record read again, so it has the new
            // user name.
            EXPECT_EQ(m_form->GetFieldRow(1)->GetValue(), "someone else");
        }
        break;
    }
}

// Builds one test per value, with the name from LeaveName as its ending, for example ToNextRow.
INSTANTIATE_TEST_SUITE_P(Ways, LeaveDuringSyncTest,
                         ::testing::Values(Leave::ToNextRow, Leave::ToRowTheSyncRemoved, Leave::ByNewRecord,
                                           Leave::ByDuplicate, Leave::ByMakeLocal),
                         LeaveName);

// An edit dropped after a sync finished during it (Escape, Cancel, No on the
// way to another row, or left unchanged) reads the sync's changes in: the
// list and the form hold the records read again, the list's row kept by DUID.
TEST_F(RecordDetailsFormTest, DroppingAnEditAfterASyncReadsTheVault)
{
    // Three ways that drop typed text and one in which nothing was typed; the last must reload as
    // well, though it asks nothing.
    enum class Drop { ByEscape, ByCancel, ByNoToNextRow, UnchangedToNextRow };
    // The rounds share one window and one vault, so the value written for the sync has the round's
    // number in it: "synced 0" from the first cannot pass for "synced 1" in the second.
    for (const Drop drop : {Drop::ByEscape, Drop::ByCancel, Drop::ByNoToNextRow, Drop::UnchangedToNextRow}) {
        const bool toNextRow = drop == Drop::ByNoToNextRow || drop == Drop::UnchangedToNextRow;
        SCOPED_TRACE(static_cast<int>(drop));
        CRecord* record = SelectWebLogin();
        ASSERT_NE(record, nullptr);
        const std::int32_t duid = record->GetLocalId();
        CRecordListModel& rows = *m_pane->GetModel();
        const int to = NeighbourRow();
        ASSERT_GE(to, 0);
        // The record expected in list and form at the end: the neighbour for the two moves, the
        // edited one otherwise.
        const std::int32_t shownDuid = toNextRow ? rows.Shown()[static_cast<std::size_t>(to)]->GetLocalId() : duid;
        // The sync wrote the file only.
        const std::wstring synced = L"synced " + std::to_wstring(static_cast<int>(drop));
        {
            // Written through a second database object, so the open one does not know the new
            // value until it reloads.
            CDatabaseObj other(GetCurrentDatabase()->GetPath());
            other.SetMasterPassword(kFixturePassword);
            ASSERT_EQ(other.Load(), CDatabaseObj::kLoadOk);
            CRecord* changed = other.GetRecordList().FindByDUID(duid);
            ASSERT_TRUE(changed->SetFieldValue(1, synced));
            ASSERT_TRUE(other.WriteRecord(changed));
        }

        ClickInto(m_form->GetFieldRow(1)->GetValueEdit());
        ASSERT_TRUE(m_form->IsEditing());
        // The unchanged case skips this, so the form finds nothing to ask about.
        if (drop != Drop::UnchangedToNextRow)
            m_form->GetFieldRow(1)->SetValue("typed, then dropped");
        CSessionState::GetInstance().reloadAfterEdit = 1;
        CModalRecorder recorder;
        switch (drop) {
        case Drop::ByEscape:
            // Escape goes to the focused window, so the focus is put into the form first.
            m_form->GetFieldRow(1)->GetValueEdit()->GetTextCtrl()->SetFocus();
            Key(WXK_ESCAPE);
            break;
        case Drop::ByCancel:
            m_frame->CancelCurrentEdit();
            break;
        case Drop::ByNoToNextRow:
        case Drop::UnchangedToNextRow: {
            if (drop == Drop::ByNoToNextRow)
                recorder.answers.push_back({wxID_NO, L""});
            // The same event that a change of row in the list sends.
            wxCommandEvent moved(wxEVT_LISTBOX, m_pane->GetList()->GetId());
            moved.SetEventObject(m_pane->GetList());
            moved.SetInt(to);
            m_pane->GetList()->ProcessWindowEvent(moved);
            break;
        }
        }
        Settle();

        EXPECT_EQ(recorder.shown.size(), drop == Drop::ByNoToNextRow ? 1u : 0u);
        EXPECT_FALSE(m_form->IsEditing());
        // The reload has been done, so the flag must not cause another one after the next edit.
        EXPECT_EQ(CSessionState::GetInstance().reloadAfterEdit.load(), 0);
        const CRecordList& records = GetCurrentDatabase()->GetRecordList();
        ASSERT_NE(records.FindByDUID(duid), nullptr);
        // The sync's value has won: the typed text is gone, and so is the value held in memory
        // when the edit began.
        EXPECT_EQ(records.FindByDUID(duid)->GetFieldValue(1).GetText(), synced);
        for (const CRecord* row : rows.Shown())
            EXPECT_EQ(records.FindByDUID(row->GetLocalId()), row);
        // Compared by pointer, so a list or form that kept an old object with the same id would
        // fail.
        EXPECT_EQ(rows.GetCurrentRecord(), records.FindByDUID(shownDuid));
        EXPECT_EQ(m_form->GetRecord(), records.FindByDUID(shownDuid));
        // After a move the form shows the neighbour, whose user name the sync did not change.
        if (!toNextRow) {
            EXPECT_EQ(m_form->GetFieldRow(1)->GetValue(), synced);
        }
    }
}

} // namespace

namespace {

// Uses the real generator dialog without showing it: the password source builds one, calls its
// handlers in the order a person would cause them, and returns the chosen text. The form must put
// exactly that text into the row and save it.
TEST_F(RecordDetailsFormTest, GenerateFillsTheRowWithTheChosenCandidate)
{
    CRecord* record = SelectWebLogin();
    ASSERT_NE(record, nullptr);
    std::wstring chosen;
    // Runs inside OnGeneratePassword below, and hands the password out through `chosen` for the
    // later checks.
    m_form->SetPasswordSource([&]() -> std::optional<std::wstring> {
        CGeneratePasswordDlg dialog(m_form);
        // Nothing has been generated yet, so there is nothing to accept.
        EXPECT_FALSE(dialog.GetOkButton()->IsEnabled());
        // The Strength box names the preset the settings are, none for a mix.
        EXPECT_EQ(dialog.GetPresetChoice()->GetSelection(), dialog.GetModel().MatchingPreset());
        dialog.OnStrengthPreset(CGeneratorSettingsModel::kLow);
        EXPECT_EQ(dialog.GetPresetChoice()->GetStringSelection(), "Low");
        auto* upper = dynamic_cast<wxCheckBox*>(dialog.FindWindow(CGeneratePasswordDlg::kUpperId));
        // ASSERT cannot be used in a lambda that returns a value, hence EXPECT followed by a test
        // for null.
        EXPECT_NE(upper, nullptr);
        if (upper != nullptr) {
            upper->SetValue(false);
            dialog.OnClassChanged();
            // Low without capital letters is no longer one of the presets, so the box must show
            // none.
            EXPECT_EQ(dialog.GetPresetChoice()->GetSelection(), wxNOT_FOUND);
        }
        // Choosing a preset again puts the settings back to a known state after the mix above.
        dialog.OnStrengthPreset(CGeneratorSettingsModel::kHigh);
        // The width of the bar is worked out from the score, so the meter must have followed the
        // change of preset.
        EXPECT_EQ(dialog.GetMeter().GetBarWidth(), StrengthBarWidth(dialog.GetModel().Score()));
        dialog.OnGenerate();
        EXPECT_TRUE(dialog.GetOkButton()->IsEnabled());
        EXPECT_EQ(dialog.GetList()->GetCount(), 10u);
        // GetPassword is read only after the selection has been taken over from the list.
        dialog.TakeSelection();
        chosen = dialog.GetPassword();
        return chosen;
    });
    m_form->OnGeneratePassword(m_form->GetFieldRow(2)->GetId());
    Settle();
    EXPECT_TRUE(m_form->IsEditing());
    // Stops here if the source was never asked; otherwise an empty text would be compared with the
    // row.
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(m_form->GetFieldRow(2)->GetValue(), chosen);
    m_form->OnSave();
    EXPECT_EQ(m_pane->GetModel()->GetCurrentRecord()->GetFieldValue(2).GetText(), chosen);
}

} // namespace

TEST_F(RecordDetailsFormTest, ScrollingMovesTheShownRowsWithTheView)
{
    ASSERT_NE(SelectWebLogin(), nullptr);
    // View mode hides the empty rows; the scroll moves only the shown ones.
    EXPECT_FALSE(m_form->GetFieldRow(5)->IsShown());
    // Makes the form 120 pixels high, too low for its rows, so that there is something to scroll.
    m_form->SetSize(m_form->GetSize().x, 120);
    Settle();
    // The furthest the view can scroll: content height less visible height. It must be above 30,
    // or the scroll below would stop short and the row would move by less.
    const int most = m_form->GetVirtualSize().y - m_form->GetClientSize().y;
    ASSERT_GT(most, 30);
    wxWindow* notes = m_form->GetNotesRow();
    const int before = notes->GetPosition().y;
    // -1 leaves the horizontal position as it is.
    m_form->Scroll(-1, 30);
    Settle();
    // The view start counts in scroll units. As the row below moves by the same 30, one unit is
    // one pixel here.
    EXPECT_EQ(m_form->GetViewStart().y, 30);
    // A child's position is measured from the visible area, so scrolling down by 30 moves the row
    // up by 30.
    EXPECT_EQ(notes->GetPosition().y, before - 30);
    m_form->Scroll(-1, 0);
    Settle();
    // Back at the top the row must be exactly where it began, so no offset builds up from one
    // scroll to the next.
    EXPECT_EQ(notes->GetPosition().y, before);
}
