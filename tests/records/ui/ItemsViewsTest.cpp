/*
 * Drives the category and type views inside a real main window and checks how the list, the editor
 * and the toolbar act on each other. The fixture opens a test vault, loads the icon lists and
 * shows the frame; Open then installs one pair of panes and caches the toolbar and list the tests
 * read. Input is mostly wx events built by hand and sent straight to a control, while questions
 * get scripted answers from the recording UI. Two tests work on the icon chooser, including the
 * files it writes, and the last types real keys to follow the keyboard focus.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "controls/MainCommands.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ColumnSplitter.h"
#include "controls/ui/Edits.h"
#include "controls/ui/IconImageLists.h"
#include "app/ui/MainFrame.h"
#include "fixture/FixtureVault.h"
#include "items/CategoryItem.h"
#include "items/ItemLists.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "records/ui/CategoryDetailsPane.h"
#include "records/ui/ChooseIconDlg.h"
#include "records/ui/IconGridCtrl.h"
#include "records/ui/ItemsListPane.h"
#include "records/ui/RecordToolbar.h"
#include "records/ui/RecordsViews.h"
#include "records/ui/TypesDetailsPane.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/RecordingUIServices.h"
#include "records/ui/RecordsWindowSetup.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"
#include "support/ui/UserInput.h"

namespace {

namespace fs = std::filesystem;

// ASSERT_TRUE returns from the function it stands in, so this one must be void, and a failure ends
// the helper but not its caller. Each load is matched by a FreeIconImageLists, in TearDown or in
// the chooser's reloader.
void LoadIcons()
{
    ASSERT_TRUE(LoadIconImageLists(CAppResources::Get().GetIconLists(), TW_RESOURCES_DIR "/icons",
                                   CAppPrefMgr::GetInstance()->GetIconsFolder()));
}

// The Categories or Types view put together in the main window as the
// navigation will: the list in the middle, the editor on the right.
class ItemsViewsTest : public ::testing::Test {
protected:
    // The vault and the icon lists are ready before the frame exists, so no pane is built without
    // them. The final wait matters because Show returns before the window is necessarily on the
    // screen.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        PrepareRecordsWindows();
        LoadIcons();
        m_frame = new CMainFrame(CMainFrame::Options{1, 1});
        m_frame->SetSize(1024, 768);
        m_frame->Show();
        ASSERT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen(); }));
    }
    // Undoes SetUp from the window inwards. Destroy on a top-level window is carried out later,
    // from the event loop, so the pump must run before the icon lists are freed and the database
    // is released; otherwise live panes could still refer to them.
    void TearDown() override
    {
        m_frame->Destroy();
        PumpPending();
        FreeIconImageLists(CAppResources::Get().GetIconLists());
        ForgetRecordsWindows();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // Installs the list and editor of one view and loads the list. It may be called again in the
    // same test: the frame swaps the panes, and m_toolbar and m_list are fetched anew. Editor
    // pointers a test took before that call belong to the replaced pane and must be looked up
    // again.
    void Open(bool types)
    {
        m_frame->SetNavMode(static_cast<int>(types ? NavMode::Types : NavMode::Categories));
        wxWindow* list = nullptr;
        wxWindow* editor = nullptr;
        if (types) {
            list = new CTypesListPane(&m_frame->GetSplitterB(), *m_frame);
            editor = new CTypesDetailsPane(m_frame->GetRightColumn(), *m_frame);
        } else {
            list = new CCategoriesListPane(&m_frame->GetSplitterB(), *m_frame);
            editor = new CCategoryDetailsPane(m_frame->GetRightColumn(), *m_frame);
        }
        ASSERT_TRUE(m_frame->ReplacePane(m_frame->GetSplitterB(), 0, list));
        ASSERT_TRUE(m_frame->ReplaceRightPane(editor));
        m_toolbar = dynamic_cast<CRecordToolbar*>(m_frame->GetToolbarRow());
        // Comes before Reload on purpose: loading the list shows its first item, and the editor
        // then brings up the buttons it needs. Hiding them afterwards would take away the Trash
        // button the tests expect.
        m_toolbar->HideAllButtons();
        m_list = dynamic_cast<CItemsListPane*>(m_frame->GetMiddlePane());
        ASSERT_NE(m_list, nullptr);
        m_list->Reload();
        // Several rounds, since handling one batch of events can queue further ones, such as
        // layout after the panes are swapped.
        for (int i = 0; i < 5; ++i)
            PumpPending();
    }
    bool Shows(int id) const { return m_toolbar->GetButton(id)->IsShown(); }

    // As a member it is constructed before SetUp and destroyed after TearDown, so questions raised
    // while the frame opens or closes are recorded too.
    CScopedRecordingUI m_ui;
    // Owned by wx and ended by Destroy, not by delete.
    CMainFrame* m_frame = nullptr;
    // Both pointers are borrowed from the frame and hold until the next Open.
    CRecordToolbar* m_toolbar = nullptr;
    CItemsListPane* m_list = nullptr;
};

TEST_F(ItemsViewsTest, AddACategoryFromTheListAndSaveIt)
{
    Open(false);
    auto* editor = dynamic_cast<CCategoryDetailsPane*>(m_frame->GetRightPane());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(m_list->GetSearch()->GetHint(), "You have 2 Categories. Type to search...");
    // The first category is shown in view mode: Trash only.
    EXPECT_EQ(editor->GetModel()->GetCategory(), m_list->GetSelectedItem());
    EXPECT_TRUE(Shows(CRecordToolbar::kTrashId));
    EXPECT_FALSE(Shows(CRecordToolbar::kSaveId));

    // The event is sent to the Add button itself and handled before the call returns, so the
    // checks below need no pumping.
    wxCommandEvent add(wxEVT_BUTTON, CItemsListPane::kAddId);
    m_list->FindWindow(CItemsListPane::kAddId)->ProcessWindowEvent(add);
    EXPECT_TRUE(editor->GetModel()->IsNew());
    EXPECT_TRUE(Shows(CRecordToolbar::kSaveId));
    EXPECT_TRUE(Shows(CRecordToolbar::kCancelId));
    EXPECT_FALSE(Shows(CRecordToolbar::kTrashId));

    // The blanks around the name are there to be trimmed: "  Hobbies " must be stored as
    // "Hobbies".
    editor->GetNameBox()->SetValue("  Hobbies ");
    ASSERT_TRUE(editor->OnSave());
    PumpPending();
    CExBaseItem* saved = m_list->GetSelectedItem();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->GetName().GetText(), L"Hobbies");
    // The vault starts with two categories, as the first hint showed, so one saved addition makes
    // three.
    EXPECT_EQ(m_list->GetModel()->Shown().size(), 3u);
    EXPECT_FALSE(editor->IsEditing());
    EXPECT_TRUE(Shows(CRecordToolbar::kTrashId));
    EXPECT_EQ(m_list->GetSearch()->GetHint(), "You have 3 Categories. Type to search...");

    // A click on another row shows it.
    const int other = m_list->GetModel()->GetCurrentIndex() == 0 ? 1 : 0;
    // The row must differ from the current one to prove anything: with row 0 current, row 1 is
    // clicked, and with any other row current, row 0.
    m_list->ClickRow(other);
    EXPECT_EQ(editor->GetModel()->GetCategory(), m_list->GetModel()->Shown()[static_cast<std::size_t>(other)]);
}

TEST_F(ItemsViewsTest, AChangedMaskAsksBeforeTheViewIsLeft)
{
    Open(true);
    auto* editor = dynamic_cast<CTypesDetailsPane*>(m_frame->GetRightPane());
    ASSERT_NE(editor, nullptr);
    CTypeItem* type = editor->GetModel()->GetType();
    ASSERT_NE(type, nullptr);
    // Kept as the starting state, so the test holds whether the fixture masks field 3 or not.
    const bool masked = type->IsFieldMasked(3);

    // The first click on a mask box only starts the edit; the second changes it.
    wxCheckBox* box = editor->GetMaskBox(3);
    for (int click = 0; click < 2; ++click) {
        // SetValue changes the box without sending an event, so the event is built by hand with
        // the new state in it. With a masked field the first pass unticks the box, and the editor
        // puts the tick back as it enters edit mode; the second pass unticks it and it stays so.
        box->SetValue(!box->GetValue());
        wxCommandEvent toggled(wxEVT_CHECKBOX, box->GetId());
        toggled.SetInt(box->GetValue());
        box->ProcessWindowEvent(toggled);
        if (click == 0) {
            EXPECT_TRUE(editor->IsEditing());
            EXPECT_EQ(box->GetValue(), masked);
        }
    }
    EXPECT_TRUE(editor->GetModel()->IsChanged());

    // Leaving: Cancel keeps the edit.
    m_ui->answers = {UIAnswer::Cancel};
    // CanLeaveCurrentView asks through the recording UI and takes the scripted Cancel as a no to
    // leaving.
    EXPECT_FALSE(m_frame->CanLeaveCurrentView());
    ASSERT_EQ(m_ui->messages.size(), 1u);
    EXPECT_EQ(m_ui->messages[0].args.at(0), L"Save changes to type?");
    EXPECT_TRUE(editor->IsEditing());
    EXPECT_EQ(box->GetValue(), !masked);
    // The edit lives in the editor until it is saved, so the type item still holds the old mask
    // here.
    EXPECT_EQ(type->IsFieldMasked(3), masked);

    // The icon chooser's choice is a change the save writes.
    editor->SetIconChooser([](int) { return std::optional<int>(42); });
    // The chooser is a callback that gets the current icon and returns the new one, which lets the
    // test pick icon 42 without opening a dialog.
    editor->OnIconButton();
    ASSERT_TRUE(editor->OnSave());
    // One save writes both pending changes, the icon and the mask.
    EXPECT_EQ(type->GetIconId(), 42);
    EXPECT_EQ(type->IsFieldMasked(3), !masked);
    EXPECT_TRUE(Shows(CRecordToolbar::kTrashId));
}

TEST_F(ItemsViewsTest, TheToolbarSavesCancelsAndDeletesInBothViews)
{
    // Categories: a new one dropped by Cancel unasked, then one saved.
    Open(false);
    auto* categories = dynamic_cast<CCategoryDetailsPane*>(m_frame->GetRightPane());
    ASSERT_NE(categories, nullptr);
    // Remembered because cancelling a new category must bring back the one shown before it.
    CExBaseItem* first = m_list->GetSelectedItem();
    m_frame->NewItem();
    categories->GetNameBox()->SetValue("Travel");
    // Captures by reference and reads m_toolbar at each call, so it still presses the right
    // buttons after the second Open. It pumps because saving and deleting update the list through
    // the event loop.
    const auto press = [&](int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        m_toolbar->GetButton(id)->ProcessWindowEvent(event);
        PumpPending();
    };
    press(CRecordToolbar::kCancelId);
    EXPECT_TRUE(m_ui->messages.empty());
    EXPECT_FALSE(categories->IsEditing());
    EXPECT_EQ(categories->GetModel()->GetCategory(), first);
    EXPECT_EQ(m_list->GetModel()->Shown().size(), 2u);
    m_frame->NewItem();
    categories->GetNameBox()->SetValue("Travel");
    press(CRecordToolbar::kSaveId);
    EXPECT_EQ(m_list->GetModel()->Shown().size(), 3u);
    EXPECT_EQ(m_list->GetSelectedItem()->GetName().GetText(), L"Travel");

    // Trash asks (No keeps it), then deletes the selected category.
    m_ui->answers = {UIAnswer::No, UIAnswer::Yes};
    // The answers are used in order: this press gets No and leaves three categories, the next gets
    // Yes and leaves two.
    press(CRecordToolbar::kTrashId);
    EXPECT_EQ(m_list->GetModel()->Shown().size(), 3u);
    press(CRecordToolbar::kTrashId);
    EXPECT_EQ(m_list->GetModel()->Shown().size(), 2u);
    EXPECT_EQ(GetCurrentDatabase()->GetCategoryList().FindByName(L"Travel"), nullptr);
    ASSERT_EQ(m_ui->messages.size(), 2u);
    // Both presses asked the same question, which also shows that No did not delete silently or
    // skip the prompt.
    EXPECT_EQ(m_ui->MessageIds(), (std::vector<int>{58, 58}));

    // Types: Trash asks its own question; Cancel shows the type again.
    Open(true);
    auto* types = dynamic_cast<CTypesDetailsPane*>(m_frame->GetRightPane());
    ASSERT_NE(types, nullptr);
    // The type and its name are taken before the edit, to compare with after Cancel and after the
    // deletion.
    CTypeItem* type = types->GetModel()->GetType();
    const std::wstring name = type->GetName().GetText();
    types->GetModel()->BeginEdit();
    types->GetNameBox()->SetValue("Renamed");
    press(CRecordToolbar::kCancelId);
    EXPECT_FALSE(types->IsEditing());
    EXPECT_EQ(types->GetNameBox()->GetValue().ToStdWstring(), name);
    // Drops the two category questions so that the check below sees the types' question alone.
    m_ui->messages.clear();
    m_ui->answers = {UIAnswer::Yes};
    const std::size_t count = m_list->GetModel()->Shown().size();
    press(CRecordToolbar::kTrashId);
    EXPECT_EQ(m_ui->MessageIds(), std::vector<int>{59});
    EXPECT_EQ(m_list->GetModel()->Shown().size(), count - 1);
    // The item is flagged as deleted and can still be read through the old pointer, although the
    // list no longer shows it.
    EXPECT_TRUE(type->IsDeleted());
}

// The grid fills its width, scrolls only down, and every icon can be reached
// by the keys and shows whole when selected.
TEST_F(ItemsViewsTest, TheChooserGridFitsItsWidthAndReachesEveryIcon)
{
    CChooseIconDlg dialog(nullptr);
    // Far enough down the grid that the dialog has to scroll to show it when it opens.
    dialog.SetInitialIcon(300);
    ASSERT_TRUE(ShowAtCorner(&dialog));
    CIconGridCtrl* grid = dialog.GetIconView();
    // An empty rectangle counts as not visible; a cell cut by any edge of the client area fails
    // too.
    const auto wholeInside = [grid](int index) {
        const wxRect cell = grid->GetCellRect(index);
        return !cell.IsEmpty() && wxRect(grid->GetClientSize()).Contains(cell);
    };
    EXPECT_TRUE(wholeInside(300));

    const auto fitsItsWidth = [grid] {
        const IconGridLayout& layout = grid->GetLayout();
        const int width = grid->GetClientSize().x;
        SCOPED_TRACE(testing::Message() << "width " << width << ", " << layout.columns << " columns");
        EXPECT_EQ(layout.count, static_cast<int>(CAppResources::Get().GetIconLists().GetIconList48().GetCount()));
        EXPECT_LE(layout.columns * layout.cellWidth, width);
        // Less than one cell may be left over, or another column would have fitted. With cells 60
        // wide in a width of 500, 8 columns take 480 and leave 20, which passes; 7 columns would
        // leave 80 and fail.
        EXPECT_LT(width - layout.columns * layout.cellWidth, layout.cellWidth);
        // Taller than the window: it scrolls down, and only down.
        EXPECT_GT(layout.ContentHeight(), grid->GetClientSize().y);
        EXPECT_EQ(grid->GetRowCount(), static_cast<size_t>(layout.rows));
        EXPECT_FALSE(grid->HasScrollbar(wxHORIZONTAL));
    };
    fitsItsWidth();

    // Sends the key straight to the grid, so the test does not depend on which window has the
    // focus.
    const auto press = [grid](int key) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = key;
        event.SetEventObject(grid);
        grid->ProcessWindowEvent(event);
    };
    press(WXK_HOME);
    EXPECT_EQ(dialog.GetSelectedIndex(), 0);
    const int count = grid->GetLayout().count;
    // Right moves on from the end of a row to the start of the next, so starting at 0 it passes
    // through each index in turn. ASSERT stops at the first miss instead of reporting hundreds
    // that follow from it.
    for (int index = 1; index < count; ++index) {
        press(WXK_RIGHT);
        ASSERT_EQ(dialog.GetSelectedIndex(), index);
        ASSERT_TRUE(wholeInside(index)) << index;
    }
    // The last icon is selected here. It can be deleted when the list goes beyond the built-in
    // icons, since custom ones come after them.
    EXPECT_EQ(dialog.GetDeleteButton()->IsEnabled(), count > CChooseIconDlg::kBuiltInIcons);
    press(WXK_PAGEUP);
    EXPECT_TRUE(wholeInside(dialog.GetSelectedIndex()));

    // A click picks the icon under it: the selection's neighbour in its row.
    const int selected = dialog.GetSelectedIndex();
    // Staying in the same row keeps the target in view. With 8 columns, 16 starts a row and gives
    // 17, while 21 gives 20.
    const int clicked = selected % grid->GetLayout().columns == 0 ? selected + 1 : selected - 1;
    const wxRect cell = grid->GetCellRect(clicked);
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    // The middle of the cell, in the grid's own coordinates, keeps clear of its borders.
    click.SetPosition(cell.GetPosition() + wxPoint(cell.width / 2, cell.height / 2));
    click.SetEventObject(grid);
    grid->ProcessWindowEvent(click);
    EXPECT_EQ(dialog.GetSelectedIndex(), clicked);

    // Wider: more columns, still whole, the selection still in view.
    const int columns = grid->GetLayout().columns;
    dialog.SetSize(dialog.GetSize().x + 150, dialog.GetSize().y);
    // The new layout arrives with the size event, so the test waits for the column count to grow
    // before it measures.
    ASSERT_TRUE(PumpUntil([&] { return grid->GetLayout().columns > columns; }));
    fitsItsWidth();
    EXPECT_TRUE(wholeInside(clicked));
    dialog.Hide();
}

TEST_F(ItemsViewsTest, TheChooserAddsAndDeletesCustomIcons)
{
    // Collects the message boxes the dialog opens and answers them from its own list, so nothing
    // blocks the test.
    CModalRecorder modals;
    const fs::path icons = CAppPrefMgr::GetInstance()->GetIconsFolder();
    fs::create_directories(icons);
    const fs::path picture = fs::path(TW_RESOURCES_DIR) / "icons" / "48px" / "5.png";
    const fs::path text = icons.parent_path() / "notes.txt";
    std::ofstream(text) << "not a picture";

    CChooseIconDlg dialog(nullptr);
    // Adding or deleting a file changes the icon set, so the lists are emptied and loaded again
    // from both folders; loading without freeing would add to what is already there.
    dialog.SetIconReloader([] {
        FreeIconImageLists(CAppResources::Get().GetIconLists());
        LoadIcons();
    });
    dialog.SetInitialIcon(17);
    EXPECT_EQ(dialog.GetSelectedIconId(), 17);
    EXPECT_FALSE(dialog.GetDeleteButton()->IsEnabled());

    // Two good pictures with an unreadable file between them. The bad file neither stops the rest
    // nor uses up a number: the pictures become 1001 and 1002, and 1003 does not exist.
    dialog.SetFileChooser([&] { return std::vector<fs::path>{picture, text, picture}; });
    dialog.AddIcons();
    EXPECT_TRUE(fs::exists(icons / "1001.png"));
    EXPECT_TRUE(fs::exists(icons / "1002.png"));
    EXPECT_FALSE(fs::exists(icons / "1003.png"));
    // The last icon added ends up selected, and being a custom one it enables Delete.
    EXPECT_EQ(dialog.GetSelectedIconId(), 1002);
    EXPECT_TRUE(dialog.GetDeleteButton()->IsEnabled());
    ASSERT_EQ(modals.shown.size(), 1u);
    EXPECT_NE(modals.shown[0].text.find(L"notes.txt"), std::wstring::npos);
    // Reads the copy back from the disk, so the size checked is that of the file and not of an
    // image in memory.
    wxImage made(wxString((icons / "1001.png").wstring()));
    EXPECT_EQ(made.GetSize(), wxSize(96, 96));

    // Cancelling the file dialog keeps the selection.
    dialog.SetFileChooser([] { return std::vector<fs::path>{}; });
    dialog.AddIcons();
    EXPECT_EQ(dialog.GetSelectedIconId(), 1002);

    // An icon in use stays; an unused one goes after Yes.
    GetCurrentDatabase()->GetTypesList().GetTypeAt(0)->SetIconId(1002);
    // One type using the icon is enough to refuse, and the refusal comes as a message with nothing
    // to confirm.
    dialog.DeleteIcon();
    EXPECT_TRUE(fs::exists(icons / "1002.png"));
    EXPECT_EQ(modals.shown.back().text, L"This icon cannot be deleted as it is in use.");
    // Moves the type to another icon, so 1002 is no longer in use and the next attempt reaches the
    // question.
    GetCurrentDatabase()->GetTypesList().GetTypeAt(0)->SetIconId(5);
    modals.answers = {{wxID_YES, {}}};
    dialog.DeleteIcon();
    EXPECT_FALSE(fs::exists(icons / "1002.png"));
    // With 1002 gone, the selection falls back to the icon before it.
    EXPECT_EQ(dialog.GetSelectedIconId(), 1001);
    fs::remove_all(icons);
    fs::remove(text);
    dialog.Destroy();
}

} // namespace

namespace {

// A refresh that comes on its own (a sync ending) shows the item again while
// the person types a search: the keys stay in the search box and never reach
// the item's name.
TEST_F(ItemsViewsTest, ARefreshLeavesTheKeyboardInTheSearchBox)
{
    for (const bool types : {false, true}) {
        SCOPED_TRACE(types ? "types" : "categories");
        Open(types);
        CSearchEdit* search = m_list->GetSearch();
        // Both editors offer this interface, so the loop body needs no separate case for the two
        // views.
        auto* editor = dynamic_cast<IItemEditorView*>(m_frame->GetRightPane());
        ASSERT_NE(editor, nullptr);
        m_list->FocusSearch();
        SettleDisplay();
        const CExBaseItem* shown = m_list->GetSelectedItem();
        ASSERT_NE(shown, nullptr);
        // A copy, since the point is to find out whether the item's own name changes.
        const std::wstring name = shown->GetName().GetText();
        // Its name's first letters: it stays shown as they are typed.
        const std::string typed = wxString(name.substr(0, 2)).Lower().ToStdString();
        // The loop sends one char at a time, so the two letters have to convert to exactly two
        // bytes.
        ASSERT_EQ(typed.size(), 2u);
        wxUIActionSimulator input;
        for (const char c : typed) {
            // Refreshes before each letter, so the second refresh happens in the middle of a
            // search.
            if (types)
                m_frame->RefreshTypeList(nullptr);
            else
                m_frame->RefreshCategoryList(nullptr);
            SettleDisplay();
            EXPECT_EQ(wxWindow::FindFocus(), search);
            input.Char(c);
            SettleDisplay();
        }
        EXPECT_EQ(search->GetValue(), typed);
        EXPECT_FALSE(editor->IsEditing());
        // Had the refresh moved the focus, the letters would have gone into the editor and started
        // an edit.
        EXPECT_EQ(shown->GetName().GetText(), name);
        search->SetValue("");
        SettleDisplay();
    }
}

} // namespace
