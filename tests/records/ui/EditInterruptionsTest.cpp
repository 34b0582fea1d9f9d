// An edit in progress meets what the person did not start from the form: a
// lock, a search typed in the list's box. No key typed before a question
// showed answers it, and no edit is dropped without the person's word.
#include <gtest/gtest.h>

#include <string>

#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "app/ui/MainFrame.h"
#include "controls/ui/Edits.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "records/RecordListModel.h"
#include "records/ui/FieldWnd.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/RecordListCtrl.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordsWindowSetup.h"
#include "records/ui/SpecialRows.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace {

const UID kInterruptedWebLogins = MakeUidFromNumber(18);

class EditInterruptionsTest : public RecordsFrameTest {
protected:
    void TearDown() override
    {
        CMainFrame::SetLockSheet(nullptr);
        RecordsFrameTest::TearDown();
    }
    static void Pump()
    {
        for (int i = 0; i < 10; ++i)
            PumpPending();
    }
    static void ClickOn(wxWindow* window)
    {
        const wxRect rect = window->GetScreenRect();
        wxUIActionSimulator input;
        input.MouseMove(rect.GetLeft() + 20, rect.GetTop() + rect.GetHeight() / 2);
        PumpPending();
        input.MouseClick();
        Pump();
    }
    // A web login, its password field's edit clicked into and changed.
    std::int32_t StartEditing(const wxString& typed)
    {
        CRecord* record =
            Select([](const CRecord& r) { return r.GetTypeUid() == kInterruptedWebLogins && !r.IsLocalOnly(); });
        EXPECT_NE(record, nullptr);
        if (record == nullptr)
            return 0;
        m_stored = record->GetFieldValue(1).GetText();
        ClickOn(EditedField());
        EXPECT_TRUE(m_form->IsEditing());
        m_form->GetFieldRow(1)->SetValue(typed);
        Pump();
        return record->GetLocalId();
    }
    wxWindow* EditedField() const { return m_form->GetFieldRow(1)->GetValueEdit()->GetTextCtrl(); }
    static std::wstring OnDisk(std::int32_t duid)
    {
        CDatabaseObj other(GetCurrentDatabase()->GetPath());
        other.SetMasterPassword(kFixturePassword);
        EXPECT_EQ(other.Load(), CDatabaseObj::kLoadOk);
        const CRecord* r = other.GetRecordList().FindByDUID(duid);
        return r != nullptr ? r->GetFieldValue(1).GetText() : L"<missing>";
    }

    std::wstring m_stored;
};

// Typed into the search box during an edit, a text that hides the edited
// record filters the list and asks nothing: every key lands in the box, and
// the edit stays unsaved in the form until the person decides.
TEST_F(EditInterruptionsTest, ASearchTypedOverAnEditAsksNothing)
{
    const std::int32_t duid = StartEditing("typed in the edit");
    ASSERT_NE(duid, 0);
    CModalRecorder recorder;
    wxUIActionSimulator input;
    input.Char('f', wxMOD_CONTROL);
    Pump();
    for (const char c : std::string("qq rest"))
        input.Char(c);
    Pump();
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_EQ(m_pane->GetSearch()->GetValue(), "qq rest");
    EXPECT_TRUE(m_form->IsEditing());
    EXPECT_EQ(m_form->GetFieldRow(1)->GetValue(), "typed in the edit");
    EXPECT_EQ(OnDisk(duid), m_stored);

    // Leaving the edit asks, as ever.
    recorder.answers.push_back({wxID_YES, L""});
    EXPECT_TRUE(m_frame->CanLeaveCurrentView());
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(OnDisk(duid), L"typed in the edit");
    m_pane->GetSearch()->SetValue("");
    Pump();
}

// Unlocked over an edit, the keyboard is back in the field being edited.
TEST_F(EditInterruptionsTest, AfterTheUnlockTheKeysGoToTheEditedField)
{
    ASSERT_NE(StartEditing("typed before the lock"), 0);
    ASSERT_EQ(wxWindow::FindFocus(), EditedField());
    int sheets = 0;
    CMainFrame::SetLockSheet([&](wxWindow*) {
        ++sheets;
        return true;
    });
    m_frame->OnLockNow();
    ASSERT_TRUE(PumpUntil([&] { return sheets == 1; }));
    Pump();
    EXPECT_TRUE(m_form->IsEditing());
    EXPECT_EQ(wxWindow::FindFocus(), EditedField());
    EXPECT_EQ(m_form->GetFieldRow(1)->GetValue(), "typed before the lock");
}

// Cancel on the unlock over an edit asks about it, as Exit does: Cancel to
// the question goes back to the unlock, Yes saves the edit and the program
// ends.
TEST_F(EditInterruptionsTest, CancelAtTheUnlockAsksAboutTheEdit)
{
    const std::int32_t duid = StartEditing("typed before the lock");
    ASSERT_NE(duid, 0);
    int sheets = 0;
    CMainFrame::SetLockSheet([&](wxWindow*) {
        ++sheets;
        return false;
    });
    CModalRecorder recorder;
    recorder.answers.push_back({wxID_CANCEL, L""});
    recorder.answers.push_back({wxID_YES, L""});
    wxWeakRef<CMainFrame> frame(m_frame);
    m_frame->OnLockNow();
    ASSERT_TRUE(PumpUntil([&] { return !frame; }));
    m_frame = nullptr;
    EXPECT_EQ(sheets, 2);
    ASSERT_EQ(recorder.shown.size(), 2u);
    for (const auto& shown : recorder.shown)
        EXPECT_EQ(shown.text, L"Would you like to save your changes?");
    EXPECT_EQ(OnDisk(duid), L"typed before the lock");
}

// A new record saved through the question a row click brings: the form and
// the list show the record that was clicked, though the save moved the rows.
TEST_F(EditInterruptionsTest, ARowClickOverANewRecordShowsTheClickedRecord)
{
    CRecordListModel& rows = *m_pane->GetModel();
    ASSERT_GE(rows.Shown().size(), 4u);
    const std::size_t row = 2;
    const std::int32_t clicked = rows.Shown()[row]->GetLocalId();
    m_frame->NewRecord();
    Pump();
    ASSERT_TRUE(m_form->IsEditing());
    // First in the list, so the rows below move down once it is saved.
    m_form->GetDescriptionRow()->SetValue("0 first of all");
    CModalRecorder recorder;
    recorder.answers.push_back({wxID_YES, L""});
    CRecordListCtrl& list = *m_pane->GetList();
    ASSERT_TRUE(list.IsRowVisible(row));
    const wxRect rect = list.GetItemRect(row);
    wxUIActionSimulator input;
    input.MouseMove(list.ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)));
    PumpPending();
    input.MouseClick();
    Pump();
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_FALSE(m_form->IsEditing());
    ASSERT_NE(rows.GetCurrentRecord(), nullptr);
    EXPECT_EQ(rows.GetCurrentRecord()->GetLocalId(), clicked);
    EXPECT_EQ(m_form->GetRecord(), rows.GetCurrentRecord());
    EXPECT_EQ(list.GetSelectedRow(), rows.GetCurrentRow());
}

// Escape in a new record shows the selected record again, not a blank form
// beside a row marked selected.
TEST_F(EditInterruptionsTest, EscapeInANewRecordShowsTheSelectedRecord)
{
    CRecordListModel& rows = *m_pane->GetModel();
    const CRecord* selected = rows.GetCurrentRecord();
    ASSERT_NE(selected, nullptr);
    m_frame->NewRecord();
    Pump();
    ASSERT_TRUE(m_form->IsEditing());
    wxUIActionSimulator input;
    input.Char(WXK_ESCAPE);
    Pump();
    EXPECT_FALSE(m_form->IsEditing());
    EXPECT_EQ(rows.GetCurrentRecord(), selected);
    EXPECT_EQ(m_form->GetRecord(), selected);
    EXPECT_EQ(m_pane->GetList()->GetSelectedRow(), rows.GetCurrentRow());
}

} // namespace
