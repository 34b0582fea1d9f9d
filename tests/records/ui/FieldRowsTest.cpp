/*
 * Exercises the record form's field rows in a small window of their own, in the view and the edit
 * state. Open builds that window and binds handlers that note in heard which events reach it, so
 * tests can compare both the events and their order. The tests cover masking and copying, row
 * sizes, attachments, and which events pass from an edit through its row to the form. The editing
 * flag and the session's show-all setting are global, so they are reset around the tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/dcclient.h>

#include "controls/EditFieldState.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/ScreenCapture.h"
#include "session/SessionState.h"
#include "records/ui/FieldRowEvents.h"
#include "records/ui/FieldRowScreens.h"
#include "records/ui/SpecialRows.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"
#include "support/ui/EventPump.h"
#include "support/ui/TestPictures.h"
#include "support/ui/UserInput.h"

namespace {

class FieldRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallResources(GetProgramResources());
        CAppResources::Get().Initialise();
        ASSERT_TRUE(CAppResources::Get().CreateAppFonts());
        // Masked rows have to start masked, whatever an earlier test left in the session.
        CSessionState::GetInstance().showAllPasswords = 0;
    }
    void TearDown() override
    {
        // The pointer is still null if SetUp failed or the test never got as far as Open.
        if (window != nullptr)
            window->Destroy();
        PumpPending();
        InstallResources({});
        // Pressing Generate sets this global, and it would otherwise carry over into the next
        // test.
        g_bEditingField = false;
    }

    void Open(bool editing)
    {
        window = new CFieldRowsWindow(editing);
        ASSERT_TRUE(ShowAtCorner(window));
        for (const auto type : {TW_EVT_FIELD_COPY, TW_EVT_FIELD_GENERATE, TW_EVT_FIELD_MASK, TW_EVT_ATTACHMENT_CLICKED,
                                TW_EVT_ATTACHMENT_SAVE}) {
            // The type is captured by value because the loop variable changes with each round. The
            // editing flag is copied as the event arrives, which shows whether an edit had begun
            // by then. Without Skip the event ends here.
            window->Bind(type, [this, type](wxCommandEvent& event) {
                heard.push_back({type, event.GetId(), g_bEditingField});
            });
        }
        window->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { heard.push_back({wxEVT_BUTTON, event.GetId()}); });
    }

    static void Click(wxWindow* target) { ASSERT_TRUE(ClickMiddle(target)); }

    // The defaulted comparison lets a test compare whole vectors, so a missing, extra or misplaced
    // event fails it. Button events leave editing at false whatever the global says.
    struct Heard {
        wxEventType type;
        int id;
        bool editing = false;
        bool operator==(const Heard&) const = default;
    };

    CFieldRowsWindow* window = nullptr;
    std::vector<Heard> heard;
};

} // namespace

TEST_F(FieldRowsTest, ViewStateShowsMaskOnlyOnMaskedRows)
{
    Open(false);
    EXPECT_TRUE(SaveWindowPicture(*window, TestPicturePath("field-rows-view.png")));
    CColoredButton* mask = window->password->GetButton(kIdMaskButton);
    EXPECT_TRUE(mask->IsShown());
    EXPECT_TRUE(window->password->IsMasked());
    // The caption names what a press will do, not the present state: a masked row offers "Unmask".
    EXPECT_EQ(mask->GetLabel(), "Unmask");
    EXPECT_FALSE(window->userName->GetButton(kIdMaskButton)->IsShown());

    // Show All Passwords: still shown on the masked row, unchecked.
    CSessionState::GetInstance().showAllPasswords = 1;
    // Changing the session setting does not by itself alter the row in this test; this call makes
    // the row take it up, here and again after the reset.
    window->password->UpdateMaskButton(true);
    EXPECT_TRUE(mask->IsShown());
    EXPECT_FALSE(window->password->IsMasked());
    EXPECT_EQ(mask->GetLabel(), "Mask");
    CSessionState::GetInstance().showAllPasswords = 0;
    window->password->UpdateMaskButton(true);

    // Pressing it flips the caption before the form hears of it.
    window->Bind(TW_EVT_FIELD_MASK, [&](wxCommandEvent& event) {
        EXPECT_EQ(mask->GetLabel(), "Mask");
        // wxWidgets tries the handler bound last first, so this one runs ahead of the recorder in
        // Open. Without Skip, heard would stay empty.
        event.Skip();
    });
    Click(mask);
    EXPECT_FALSE(window->password->IsMasked());
    EXPECT_EQ(heard, (std::vector<Heard>{{TW_EVT_FIELD_MASK, window->password->GetId(), false}}));

    // Copy tells the row; Generate starts an edit first.
    heard.clear();
    Click(window->userName->GetButton(kIdCopyButton));
    Click(window->userName->GetButton(kIdGenerateButton));
    // Copy arrives with the editing flag off, Generate with it already on, so the edit had begun
    // before the form heard of it.
    EXPECT_EQ(heard, (std::vector<Heard>{{TW_EVT_FIELD_COPY, window->userName->GetId(), false},
                                         {TW_EVT_FIELD_GENERATE, window->userName->GetId(), true}}));
    g_bEditingField = false;

    // The star flips and reaches the main window as its command.
    heard.clear();
    ASSERT_TRUE(window->description->GetFavoriteMark());
    Click(window->description->GetStar());
    EXPECT_FALSE(window->description->GetFavoriteMark());
    Click(window->description->GetLoginButton());
    EXPECT_EQ(heard, (std::vector<Heard>{{wxEVT_BUTTON, kIdFavoriteStar}, {wxEVT_BUTTON, kIdLoginButton}}));

    // An empty value offers nothing to copy, however it became empty.
    wxWindow* copy = window->userName->GetButton(kIdCopyButton);
    wxTextCtrl* value = window->userName->GetValueEdit()->GetTextCtrl();
    // ChangeValue sends no text event, so the button has to follow the value by some other way,
    // which is why the test pumps until it does.
    value->ChangeValue("");
    EXPECT_TRUE(PumpUntil([&] { return !copy->IsShown(); }));
    EXPECT_TRUE(window->userName->GetButton(kIdGenerateButton)->IsShown());
    value->ChangeValue("ada");
    EXPECT_TRUE(PumpUntil([&] { return copy->IsShown(); }));
}

TEST_F(FieldRowsTest, RowsSizeToTheirText)
{
    Open(false);
    // A line is the text height plus the font's external leading, measured in the UI font: a
    // height of 15 and a leading of 1 make 16, so four lines make 64.
    const int line = [&] {
        wxClientDC dc(window);
        dc.SetFont(CAppResources::Get().GetUIFont());
        wxCoord w = 0, h = 0, descent = 0, leading = 0;
        dc.GetTextExtent("Ag", &w, &h, &descent, &leading);
        return h + leading;
    }();
    EXPECT_EQ(window->address->GetSize().y - window->userName->GetSize().y, 4 * line);
    // The rows stack without gaps or overlaps.
    EXPECT_EQ(window->password->GetPosition().y, window->userName->GetRect().GetBottom() + 1);
    // GetBottom is the last row of pixels inside the rectangle, hence the 1: a row at y 40 with
    // height 30 ends at 69 and the next starts at 70.
    EXPECT_EQ(window->noAttachment->GetPosition().y, window->address->GetRect().GetBottom() + 1);

    // With buttons the value ends before Copy, whose row ends inside the pane.
    CFieldWnd* row = window->userName;
    EXPECT_LT(row->GetValueEdit()->GetRect().GetRight(), row->GetButton(kIdCopyButton)->GetPosition().x);
    const int paneWidth = window->pane->GetClientSize().x;
    // Mask is hidden on this row in the view state but keeps its place as the last button, so its
    // right edge plus the margin still meets the pane's edge.
    EXPECT_EQ(row->GetButton(kIdMaskButton)->GetRect().GetRight() + 1 + row->GetMargin(), paneWidth);

    // Notes: three lines at least, ten for ten.
    const int notesOne = window->notes->GetValueEdit()->GetSize().y;
    window->notes->SetValue("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    window->notes->Layout();
    // One line of notes already takes the minimum of three, so ten lines add seven.
    EXPECT_EQ(window->notes->GetValueEdit()->GetSize().y - notesOne, 7 * line);

    // Without Login the description is wider by Login's width and a margin.
    const int withLogin = window->description->GetValueEdit()->GetSize().x;
    window->description->HideLoginButton();
    window->description->Layout();
    EXPECT_EQ(window->description->GetValueEdit()->GetSize().x - withLogin,
              window->description->GetLoginButton()->GetSize().x + window->description->GetMargin());
}

TEST_F(FieldRowsTest, EditStateAndAttachmentShapes)
{
    Open(true);
    // While editing, rows that are not masked offer the button too, unlike in the view state.
    for (CFieldWnd* row : {window->userName, window->password, window->address})
        EXPECT_TRUE(row->GetButton(kIdMaskButton)->IsShown()) << row->GetLabel();
    EXPECT_FALSE(window->userName->IsMasked());
    EXPECT_TRUE(window->password->IsMasked());

    CAttachmentFieldWnd* empty = window->noAttachment;
    CAttachmentFieldWnd* named = window->attachment;
    EXPECT_TRUE(empty->GetAttachButton()->IsShown());
    EXPECT_FALSE(empty->GetLink()->IsShown());
    EXPECT_TRUE(named->GetLink()->IsShown());
    EXPECT_TRUE(named->GetDeleteButton()->IsShown());
    EXPECT_TRUE(named->GetSaveButton()->IsShown());
    EXPECT_FALSE(named->GetAttachButton()->IsShown());

    // A name with markup shows as it is.
    named->SetValue("<b>a</b> & </a>.txt");
    // A single ampersand in a wxWidgets label marks a shortcut key, so the label doubles it. The
    // value keeps the one that was typed.
    EXPECT_EQ(named->GetLink()->GetLabel(), "<b>a</b> && </a>.txt");
    EXPECT_EQ(named->GetValue(), "<b>a</b> & </a>.txt");
    named->SetValue("membership-card.png");
    named->Layout();

    // No picture is saved once a check has failed, and the attachment steps below are left out as
    // well.
    if (HasFailure())
        return;
    EXPECT_TRUE(SaveWindowPicture(*window, TestPicturePath("field-rows-edit.png")));

    // Attach File: the form hears of it before the chooser opens.
    CScratchFolder folder;
    const auto file = folder.Path() / "receipt.pdf";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // row gets it.
    std::ofstream(file) << "receipt";
    std::vector<std::string> order;
    window->Bind(TW_EVT_ATTACHMENT_CLICKED, [&](wxCommandEvent& event) {
        order.push_back("clicked");
        event.Skip();
    });
    // Stands in for the file dialog and returns the scratch file. Both callbacks write to the same
    // vector, which is how their order is checked.
    empty->SetFileChooser([&]() -> std::optional<std::filesystem::path> {
        order.push_back("chooser");
        return file;
    });
    Click(empty->GetAttachButton());
    EXPECT_EQ(order, (std::vector<std::string>{"clicked", "chooser"}));
    // The row shows the file name alone, without its folder.
    EXPECT_EQ(empty->GetValue(), "receipt.pdf");
    EXPECT_TRUE(empty->IsChanged());
    EXPECT_TRUE(empty->GetLink()->IsShown());
    EXPECT_FALSE(empty->GetAttachButton()->IsShown());

    // Delete answered Yes empties the row.
    CScopedRecordingUI ui;
    Click(named->GetDeleteButton());
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{3});
    EXPECT_TRUE(named->GetValue().empty());
    // Emptying the row counts as a change, just as attaching a file does.
    EXPECT_TRUE(named->IsChanged());
    EXPECT_TRUE(named->GetAttachButton()->IsShown());
}

TEST_F(FieldRowsTest, EditEventsReachTheFormAfterTheRowHandledThem)
{
    Open(false);
    // Focus leaving the description asks for an icon; other rows stay quiet.
    std::vector<int> left;
    window->Bind(TW_EVT_DESCRIPTION_LEFT, [&](wxCommandEvent& event) { left.push_back(event.GetId()); });
    // The cast gives both list elements one pointer type, which the braced list needs.
    for (CFieldWnd* row : {static_cast<CFieldWnd*>(window->description), window->userName}) {
        wxCommandEvent lost(TW_EVT_EDIT_FOCUS_LOST, row->GetValueEdit()->GetId());
        row->GetValueEdit()->ProcessWindowEvent(lost);
    }
    // The event was sent with the edit's id but arrives with the row's, and just once, since the
    // user name row sends none.
    EXPECT_EQ(left, std::vector<int>{window->description->GetId()});

    // A value that grew has resized its row before the form hears of it.
    int heightWhenHeard = 0;
    window->Bind(TW_EVT_EDIT_GREW, [&](wxCommandEvent& event) {
        heightWhenHeard = window->userName->GetSize().y;
        event.Skip();
    });
    const int before = window->userName->GetSize().y;
    window->userName->SetValue("one\ntwo\nthree");
    // Nothing is pumped after SetValue, so the event must have been sent during that call. The
    // height noted then is already the final one.
    EXPECT_GT(heightWhenHeard, before);
    EXPECT_EQ(heightWhenHeard, window->userName->GetSize().y);

    // The one-line edit and the rows leave the wheel to the parent.
    int wheels = 0;
    window->pane->Bind(wxEVT_MOUSEWHEEL, [&](wxMouseEvent&) { ++wheels; });
    window->pane->Bind(TW_EVT_EDIT_WHEEL, [&](wxMouseEvent&) { ++wheels; });
    auto* single = new CEditEx(window->pane, wxID_ANY, "type name");
    for (wxWindow* target :
         {static_cast<wxWindow*>(single), static_cast<wxWindow*>(window->address->GetValueEdit()->GetTextCtrl())}) {
        // Mouse events do not climb to the parent by themselves in wxWidgets, so the pane hears of
        // the wheel only if it is passed on. A rotation of -120 with a delta of 120 is one notch
        // down.
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.m_wheelRotation = -120;
        wheel.m_wheelDelta = 120;
        target->ProcessWindowEvent(wheel);
    }
    // Two targets with one notch each: the count covers both event types bound above, so passing a
    // notch on twice would fail too.
    EXPECT_EQ(wheels, 2);
}
