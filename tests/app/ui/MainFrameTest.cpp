/*
 * Opens a real main window for each fixture test and checks it from outside: sizes in pixels,
 * focus, menu items, routed commands and painted pixels. The fixture resets the stored placement
 * and column widths, builds the frame through Open() and waits until the toolkit has carried out
 * the requested size. Window work is asynchronous, so an input or a resize is followed by pumping
 * events before the result is read. Preferences, configuration, resources and session flags are
 * shared by the whole process, so a test that changes them relies on SetUp, TearDown or its own
 * last lines to put them back. A small test at the end checks the top bar by itself in a plain
 * frame.
 */
#include <gtest/gtest.h>

#include <wx/display.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include <filesystem>

#include <wx/config.h>
#include <wx/control.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/AppMenu.h"
#include "controls/MainCommands.h"
#include "controls/ProgramResources.h"
#include "controls/WorkerRegistry.h"
#include "controls/ui/ColumnSplitter.h"
#include "app/ui/MainFrame.h"
#include "controls/ui/ScreenCapture.h"
#include "app/ui/TopBar.h"
#include "controls/ui/WindowRegistry.h"
#include "session/SessionState.h"
#include "prefs/AppPrefMgr.h"
#include "support/ui/EventPump.h"
#include "support/ui/ModalRecorder.h"

namespace {

// Counts what reaches the Delete hook.
class CCountingFrame final : public CMainFrame {
public:
    // With both scale factors at 1 the tests can state sizes as plain pixels, such as the 180 wide
    // navigation column or the 41 high toolbar row.
    CCountingFrame() : CMainFrame(Options{.scaleX = 1, .scaleY = 1, .recordsView = false}) {}
    // The base handler is not called, so a Delete that gets here is counted and has no other
    // effect.
    void OnDeleteKey() override { ++deleteKeys; }
    int deleteKeys = 0;
};

// Holds the one window of a test. m_frame is a plain pointer because the toolkit deletes windows
// itself; it must be null whenever the window has closed on its own, or TearDown would destroy it
// a second time.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resources go in before any frame is built, and TearDown takes them out after the frame
        // is gone.
        InstallResources(GetProgramResources());
        // Other tests here write below this group, by closing a window or by storing a dialog
        // record. A leftover would decide where the next frame opens.
        wxConfigBase::Get()->DeleteGroup("/WindowPlacement");
        // The preferences object outlives a test, so the widths are set again each time; the
        // placement test leaves 360 for the middle column.
        CAppPrefMgr::GetInstance()->GetPrefs()->SetPaneWidths(180, 320, 500);
    }
    void TearDown() override
    {
        // Destroy() may put off deleting a top-level window until events are handled. The pumping
        // after it lets that happen while the resources are still installed.
        if (m_frame != nullptr)
            m_frame->Destroy();
        PumpPending();
        InstallResources({});
    }

    // A frame shown at `size`, laid out.
    CCountingFrame& Open(wxSize size = wxSize(1024, 768))
    {
        // The pointer is stored before anything can fail, so TearDown can clean up a frame whose
        // test stops early.
        m_frame = new CCountingFrame();
        m_frame->SetSize(size);
        m_frame->Move(0, 0);
        m_frame->Show();
        Settle(size);
        return *m_frame;
    }

    // Waits for the exact size, so it suits only sizes the window can take. A request below the
    // minimum would never match and would fail here.
    void Settle(wxSize size)
    {
        EXPECT_TRUE(PumpUntil([&] { return m_frame->IsShownOnScreen() && m_frame->GetSize() == size; }));
        // Reaching the size does not mean the columns are laid out: size events can queue further
        // events, and the extra rounds let those run.
        for (int i = 0; i < 10; ++i)
            PumpPending();
    }

    // The window goes on its own; the fixture must not destroy it again.
    void Forget() { m_frame = nullptr; }

    CCountingFrame* m_frame = nullptr;
};

// Splitter A holds the navigation column and, beside it, splitter B, which holds the middle and
// right columns. Column 0 of A is therefore the navigation column.
int NavigationWidth(const CMainFrame& frame)
{
    return frame.GetSplitterA().ColumnWidth(0);
}

TEST_F(MainFrameTest, ColumnsTopBarAndToolbarRowAt1024By768)
{
    CMainFrame& frame = Open();
    EXPECT_EQ(frame.GetTitle(), "Tarnwick Vault " TW_VERSION_TEXT);
    EXPECT_EQ(frame.GetTopBar().GetShownTitle(), frame.GetTitle());
    EXPECT_EQ(frame.GetTopBar().GetButton()->GetToolTipText(), "Click here to see everything you can do with Tarnwick");
    EXPECT_EQ(frame.GetTopBar().GetBackgroundColour(), wxColour(225, 233, 241));
    EXPECT_TRUE(frame.GetTopBar().HasButtonImage());

    EXPECT_EQ(NavigationWidth(frame), 180);
    EXPECT_EQ(frame.GetSplitterB().ColumnWidth(0), 320);
    EXPECT_EQ(frame.GetToolbarRow()->GetSize().y, 41);
    EXPECT_EQ(frame.GetDetailsColumnWidth(), frame.GetSplitterB().ColumnWidth(1));
    const int sashes = frame.GetSplitterA().GetSashSize() + frame.GetSplitterB().GetSashSize();
    // The columns and the two sashes must fill the client width exactly, so a gap or an overlap of
    // one pixel fails.
    EXPECT_EQ(180 + 320 + frame.GetDetailsColumnWidth() + sashes, frame.GetClientSize().x);
    // The toolbar row closes the right column at the window's bottom.
    const wxRect row = frame.GetToolbarRow()->GetScreenRect();
    const wxRect details = frame.GetRightPane()->GetScreenRect();
    // GetBottom() is the last pixel row inside a rectangle, so one more is the first row below it,
    // where the toolbar row must begin.
    EXPECT_EQ(details.GetBottom() + 1, row.GetTop());
    // The sum is 882. The middle and right columns count with their full 320 and 500, while
    // navigation counts with less than its 180, so it is the column that gives way in a narrow
    // window.
    EXPECT_EQ(frame.GetMinSize().x, 52 + 320 + 500 + 10);
    EXPECT_EQ(frame.GetNavMode(), 0);
    EXPECT_EQ(CAppPrefMgr::GetInstance()->GetPrefs()->GetKey65(), 0);
    EXPECT_EQ(CWindowRegistry::Get().Find(kMainFrameWindowId), &frame);
    // The icon keywords come with the frame.
    EXPECT_EQ(frame.GetIconKeywords().Rows().size(), 179u);
    EXPECT_EQ(frame.GetIconKeywords().FindIconId(L"Citizens Bank"), 72);
}

TEST_F(MainFrameTest, TheNavigationColumnFollowsTheWindowWidth)
{
    // Tall enough for the navigation column's eleven entries and panels.
    CMainFrame& frame = Open(wxSize(950, 740));
    // Navigation gets what the other two leave: 950 - 820 = 130, less than its preferred 180.
    EXPECT_EQ(NavigationWidth(frame), 950 - 500 - 320);
    for (const int width : {1000, 1001, 1200, 1400}) {
        frame.SetSize(wxSize(width, 740));
        Settle(wxSize(width, 740));
        // The two formulas meet at 1000, where 1000 - 820 is 180 as well. From there on navigation
        // stays at 180 and the right column takes the extra width; 1001 checks the first pixel
        // past the meeting point.
        EXPECT_EQ(NavigationWidth(frame), width > 1000 ? 180 : width - 820) << width;
        EXPECT_EQ(frame.GetSplitterB().ColumnWidth(0), 320) << width;
    }
    // Narrower than the columns need: the window stops at its minimum.
    frame.SetSize(wxSize(600, 740));
    // Settle() cannot be used here, because the window never becomes 600 wide.
    PumpPending();
    EXPECT_GE(frame.GetSize().x, 52 + 320 + 500 + 10);
}

TEST_F(MainFrameTest, DraggingAtTheToolbarBoundaryLeavesTheRow)
{
    CMainFrame& frame = Open();
    const wxRect row = frame.GetToolbarRow()->GetScreenRect();
    // The middle of the row's top edge, where a sash would be grabbed if the row were a splitter
    // pane.
    const wxPoint boundary(row.x + row.width / 2, row.y);
    wxUIActionSimulator mouse;
    ASSERT_TRUE(mouse.MouseMove(boundary));
    PumpPending();
    // A drag of 120 pixels upwards would make a resizable row clearly taller, so an unchanged
    // rectangle shows that the boundary is fixed.
    ASSERT_TRUE(mouse.MouseDragDrop(boundary.x, boundary.y, boundary.x, boundary.y - 120));
    for (int i = 0; i < 20; ++i)
        PumpPending();
    EXPECT_EQ(frame.GetToolbarRow()->GetSize().y, 41);
    EXPECT_EQ(frame.GetToolbarRow()->GetScreenRect(), row);
    // No cursor of its own means the column does not offer a resize arrow at the boundary either.
    EXPECT_FALSE(frame.GetRightColumn()->GetCursor().IsOk());
}

TEST_F(MainFrameTest, DeleteInATextFieldEditsItAndElsewhereReachesTheDeleteHook)
{
    CCountingFrame& frame = Open();
    // The pane is a child of splitter B because ReplacePane() puts it into that splitter's first
    // column.
    auto* pane = new wxPanel(&frame.GetSplitterB());
    auto* text = new wxTextCtrl(pane, wxID_ANY, "abc");
    auto* list = new wxListBox(pane, wxID_ANY);
    list->Append("row");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text, 0, wxEXPAND);
    sizer->Add(list, 1, wxEXPAND);
    pane->SetSizer(sizer);
    ASSERT_TRUE(frame.ReplacePane(frame.GetSplitterB(), 0, pane));
    PumpPending();

    wxUIActionSimulator keys;
    // Without a window manager the keyboard follows the pointer.
    ASSERT_TRUE(keys.MouseMove(text->GetScreenRect().GetPosition() + wxPoint(5, 5)));
    // With the insertion point at 0, Delete removes the letter after it, so "abc" becomes "bc". At
    // the end of the text the key would change nothing and the test could not tell who received
    // it.
    text->SetFocus();
    text->SetInsertionPoint(0);
    PumpUntil([&] { return wxWindow::FindFocus() == text; });
    ASSERT_TRUE(keys.Char(WXK_DELETE));
    EXPECT_TRUE(PumpUntil([&] { return text->GetValue() == "bc"; }, std::chrono::seconds(5)));
    // The text has already changed by now, so the key has been handled and a count of 0 means the
    // frame's hook was passed over.
    EXPECT_EQ(frame.deleteKeys, 0);

    // The same key with the focus on a control that does not edit text must reach the hook, once,
    // and leave the text as it is.
    list->SetFocus();
    PumpUntil([&] { return wxWindow::FindFocus() == list; });
    ASSERT_TRUE(keys.Char(WXK_DELETE));
    EXPECT_TRUE(PumpUntil([&] { return frame.deleteKeys == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(text->GetValue(), "bc");
}

TEST_F(MainFrameTest, F6AndShiftF6MoveTheFocusBetweenTheColumns)
{
    CMainFrame& frame = Open();
    wxUIActionSimulator keys;
    ASSERT_TRUE(keys.MouseMove(frame.GetScreenRect().GetPosition() + wxPoint(400, 300)));
    // The focus usually sits on a control deep inside a column, so this climbs from the focused
    // window through its parents until it meets the column. With no focus at all it answers false.
    const auto inColumn = [](const wxWindow* column) {
        for (const wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
            if (w == column)
                return true;
        return false;
    };
    frame.GetNavigationPane()->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return inColumn(frame.GetNavigationPane()); }, std::chrono::seconds(5)));
    struct Step {
        int modifiers;
        const wxWindow* column;
    };
    // Each step starts where the last one ended. Forward goes navigation, middle, right and round
    // to navigation; with Shift it goes round the other way to right, then to middle. Both wraps
    // are covered, so the order of the steps matters.
    for (const Step& step : {Step{wxMOD_NONE, frame.GetMiddlePane()}, Step{wxMOD_NONE, frame.GetRightColumn()},
                             Step{wxMOD_NONE, frame.GetNavigationPane()}, Step{wxMOD_SHIFT, frame.GetRightColumn()},
                             Step{wxMOD_SHIFT, frame.GetMiddlePane()}}) {
        ASSERT_TRUE(keys.Char(WXK_F6, step.modifiers));
        EXPECT_TRUE(PumpUntil([&] { return inColumn(step.column); }, std::chrono::seconds(5)));
    }
}

TEST_F(MainFrameTest, PlacementAndWidthsAreKeptAcrossRuns)
{
    CMainFrame& first = Open(wxSize(1100, 740));
    first.Move(40, 30);
    // A move takes effect in the toolkit's own time. The rectangle compared later must be the one
    // the window really has when it closes.
    PumpUntil([&] { return first.GetPosition() == wxPoint(40, 30); }, std::chrono::seconds(5));
    first.GetSplitterB().SetSashPosition(360);
    // Setting the sash from code is not a user's drag, so the event that ends a drag is sent by
    // hand with the same position. That is how the frame learns of the new width.
    wxSplitterEvent dragged(wxEVT_SPLITTER_SASH_POS_CHANGED, &first.GetSplitterB());
    dragged.SetSashPosition(360);
    first.GetSplitterB().ProcessWindowEvent(dragged);
    PumpPending();
    const wxRect before = first.GetRect();
    // Closing ends the window, so its rectangle was taken beforehand and Forget() keeps TearDown
    // away from it.
    first.Close();
    Forget();
    PumpPending();

    int navigation = 0, middle = 0, right = 0;
    CAppPrefMgr::GetInstance()->GetPrefs()->GetPaneWidths(navigation, middle, right);
    EXPECT_EQ(navigation, 180);
    EXPECT_EQ(middle, 360);
    // The right column takes whatever width is left, so only its being stored at all is checked.
    EXPECT_GT(right, 0);
    // The next run reads the store from its file.
    delete wxConfigBase::Set(nullptr);

    // Set(nullptr) handed over the current store, so the next use of the configuration creates a
    // new one. The frame is not shown: the rectangle and widths must be right as soon as it is
    // built.
    m_frame = new CCountingFrame();
    EXPECT_EQ(m_frame->GetRect(), before);
    EXPECT_EQ(m_frame->GetLayout().Widths().middle, 360);
}

// Centred on a dialog near the corner it would reach off the screen: it is
// fitted to the screen's work area.
TEST_F(MainFrameTest, WithoutAPlacementTheFirstWindowCentresOnTheLastDialogInsideTheScreen)
{
    // A dialog's placement record: its normal rectangle comes last.
    std::vector<std::uint8_t> record(28, 0);
    // Four 32-bit values, lowest byte first, follow the 28 zero bytes, for 44 bytes in all; 600 is
    // written as 0x58 0x02 0 0. They are left, top, right and bottom, so the dialog's centre is
    // (400, 250). A 900 by 740 frame centred there would start at (-50, -120), and fitting it to
    // the screen moves it to (0, 0).
    for (const std::int32_t value : {200, 100, 600, 400})
        for (int i = 0; i < 4; ++i)
            record.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    wxMemoryBuffer buffer;
    buffer.AppendData(record.data(), record.size());
    wxConfigBase::Get()->Write("/WindowPlacement/Dialogs", buffer);

    m_frame = new CCountingFrame();
    m_frame->SetSize(wxSize(900, 740));
    m_frame->Show();
    EXPECT_TRUE(
        PumpUntil([&] { return m_frame->GetPosition() == wxPoint(0, 0); }, std::chrono::seconds(5)))
        << m_frame->GetPosition().x << "," << m_frame->GetPosition().y;
    EXPECT_TRUE(wxDisplay(0u).GetClientArea().Contains(m_frame->GetRect()));
}

TEST_F(MainFrameTest, TheMenuMirrorsItsTable)
{
    const std::unique_ptr<wxMenu> menu = BuildAppMenu();
    const auto entries = AppMenuEntries();
    const auto items = menu->GetMenuItems();
    // The one item more than the table is the separator, which stands just before the last entry.
    ASSERT_EQ(items.size(), entries.size() + 1);
    EXPECT_TRUE(items[items.size() - 2]->IsSeparator());
    std::size_t index = 0;
    for (const wxMenuItem* item : items) {
        if (item->IsSeparator())
            continue;
        // The index moves on only for real items, so the separator does not shift the comparison
        // with the table.
        const AppMenuEntry& entry = entries[index++];
        EXPECT_EQ(CommandOfWindowId(item->GetId()), entry.command);
        EXPECT_EQ(item->GetItemLabelText(), wxMenuItem::GetLabelText(wxString(entry.text.data(), entry.text.size())));
        EXPECT_EQ(item->GetHelp(), AppMenuHelp(entry));
        // GetAccel() returns a new object that the caller must delete, hence the unique_ptr.
        const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        EXPECT_EQ(accel != nullptr, !entry.accelerator.empty()) << entry.command;
        wxMenu* sub = item->GetSubMenu();
        // An ASSERT, because the lines below use the submenu and the table's sub-entries together.
        ASSERT_EQ(sub != nullptr, !entry.subItems.empty()) << entry.command;
        if (sub == nullptr)
            continue;
        const auto subItems = sub->GetMenuItems();
        // A submenu opens with its title as a disabled item and a separator, so sub-entry i is
        // found at position i + 2.
        ASSERT_EQ(subItems.size(), entry.subItems.size() + 2);
        EXPECT_EQ(subItems[0]->GetItemLabelText(), wxString(entry.subTitle.data(), entry.subTitle.size()));
        EXPECT_FALSE(subItems[0]->IsEnabled());
        EXPECT_TRUE(subItems[1]->IsSeparator());
        for (std::size_t i = 0; i < entry.subItems.size(); ++i) {
            EXPECT_EQ(CommandOfWindowId(subItems[i + 2]->GetId()), entry.subItems[i].command);
            EXPECT_EQ(subItems[i + 2]->GetHelp(), AppMenuHelp(entry.subItems[i]));
        }
    }
    EXPECT_EQ(CommandOfWindowId(items.back()->GetId()), cmd::kExit);
}

TEST_F(MainFrameTest, EveryCommandReachesItsHandler)
{
    using F = CMainFrame;
    // The command numbers are written out rather than taken from the constants, so that a changed
    // number or a dropped route shows up as a difference. Two numbers may share a handler, as 331
    // and 332 do.
    const std::map<int, F::CommandHandler> expected{
        {364, &F::NewItem},
        {32796, &F::NewItem},
        {32797, &F::OnSyncNow},
        {32821, &F::OnLockNow},
        {32824, &F::OnImportTwx},
        {32808, &F::OnImportCsv},
        {32805, &F::OnExportTwx},
        {32806, &F::OnExportCsv},
        {332, &F::OnImportExportEntry},
        {331, &F::OnImportExportEntry},
        {32811, &F::OnBackupCommand},
        {32817, &F::OnRestoreCommand},
        {32783, &F::OnDedupe},
        {32795, &F::OnReceivedRecords},
        {57664, &F::OnAbout},
        {57607, &F::OnPrint},
        {368, &F::OnPrintMultiplePerPage},
        {367, &F::OnPrintOnePerPage},
        {57609, &F::OnPrintPreview},
        {339, &F::OnShowAllPasswords},
        {337, &F::OnCheckForUpdate},
        {57670, &F::OnUserGuide},
        {57630, &F::OnContactSupport},
        {32798, &F::OnDelete},
        {32801, &F::OnFind},
        {32807, &F::OnSelectAll},
        {57665, &F::OnExit},
        {57680, &F::OnNextPane},
        {57681, &F::OnPreviousPane},
    };
    std::map<int, F::CommandHandler> routes;
    // emplace() refuses a key it already holds, so a command listed twice in the route table fails
    // here instead of vanishing in the map.
    for (const F::CommandRoute& route : F::CommandRoutes())
        EXPECT_TRUE(routes.emplace(route.command, route.handler).second) << route.command;
    EXPECT_EQ(routes, expected);

    // Each one is bound on the frame; Exit last, since it closes it.
    CMainFrame& frame = Open();
    {
        // Commands that ask for a file are answered with none.
        CModalRecorder person;
        // The recorder lives until the workers started by these commands have finished, since
        // their questions must be answered too.
        for (const auto& [command, handler] : expected) {
            if (command == cmd::kExit)
                continue;
            wxCommandEvent event(wxEVT_MENU, WindowIdOfCommand(command));
            event.SetEventObject(&frame);
            // ProcessWindowEvent() is true only if a handler took the event, which shows that the
            // route is really bound and not just listed.
            EXPECT_TRUE(frame.ProcessWindowEvent(event)) << command;
        }
        // The export dialog in the record shows that the handlers truly ran.
        EXPECT_TRUE(std::any_of(person.shown.begin(), person.shown.end(), [](const CModalRecorder::Shown& shown) {
            return shown.kind == L"file" && shown.caption == L"Export as TWX / STWX...";
        }));
        // The duplicate removal asks on this thread.
        EXPECT_TRUE(PumpUntil([] { return !GetWorkerRegistry().IsAnyRunning(); }));
    }
    // An id without a route must come back unhandled; otherwise the loop above would prove
    // nothing.
    wxCommandEvent unknown(wxEVT_MENU, 1234);
    EXPECT_FALSE(frame.ProcessWindowEvent(unknown));

    // The weak reference turns null when the window is deleted, so the end of the frame can be
    // awaited without touching a dangling pointer.
    wxWeakRef<wxWindow> alive(&frame);
    wxCommandEvent exit(wxEVT_MENU, WindowIdOfCommand(cmd::kExit));
    frame.ProcessWindowEvent(exit);
    Forget();
    EXPECT_TRUE(PumpUntil([&] { return !alive; }));
}

TEST_F(MainFrameTest, PrintOnlyInTheRecordsModeAndTheShowAllPasswordsText)
{
    CMainFrame& frame = Open();
    wxMenu* menu = frame.GetTopBar().GetMenu();
    wxMenuItem* print = menu->FindItem(WindowIdOfCommand(cmd::kPrint));
    wxMenuItem* showAll = menu->FindItem(WindowIdOfCommand(cmd::kShowAllPasswords));
    ASSERT_NE(print, nullptr);
    ASSERT_NE(showAll, nullptr);
    // A reference to the session's own flag: writing to it changes what the menu reads. It is put
    // back to 0 at the end, because the session outlives the test.
    auto& shown = CSessionState::GetInstance().showAllPasswords;
    struct Case {
        int mode;
        bool passwordsShown;
        bool printEnabled;
        const char* text;
    };
    // Mode and flag vary independently: printing follows mode 0 alone and the text follows the
    // flag alone. The last case returns to mode 0, which shows that Print is enabled again after
    // being disabled.
    for (const Case& c : {Case{0, false, true, "Show All Passwords"}, Case{1, true, false, "Hide All Passwords"},
                          Case{4, false, false, "Show All Passwords"}, Case{0, true, true, "Hide All Passwords"}}) {
        frame.SetNavMode(c.mode);
        shown = c.passwordsShown ? 1 : 0;
        // Menu items get their state from update events, normally sent when the menu opens. This
        // sends them to the frame without opening it.
        menu->UpdateUI(&frame);
        EXPECT_EQ(print->IsEnabled(), c.printEnabled) << c.mode;
        EXPECT_EQ(showAll->GetItemLabelText(), c.text);
        EXPECT_EQ(CAppPrefMgr::GetInstance()->GetPrefs()->GetKey65(), c.mode);
    }
    shown = 0;
}

TEST_F(MainFrameTest, BackupAndRestoreComeBackAtTheirPlaces)
{
    CMainFrame& frame = Open();
    wxMenu* menu = frame.GetTopBar().GetMenu();
    const std::size_t count = menu->GetMenuItemCount();
    menu->Destroy(WindowIdOfCommand(cmd::kBackup));
    menu->Destroy(WindowIdOfCommand(cmd::kRestore));
    // The first call puts both items back. The second must find them there and add nothing, or the
    // count would be too high.
    frame.OnSyncMethodChanged();
    frame.OnSyncMethodChanged();
    ASSERT_EQ(menu->GetMenuItemCount(), count);
    const auto items = menu->GetMenuItems();
    EXPECT_EQ(CommandOfWindowId(items[kBackupMenuPosition]->GetId()), cmd::kBackup);
    EXPECT_EQ(CommandOfWindowId(items[kRestoreMenuPosition]->GetId()), cmd::kRestore);
    EXPECT_EQ(items[kBackupMenuPosition]->GetItemLabelText(), "Backup");
}

TEST_F(MainFrameTest, ColumnsHideKeepingTheirWidthAndPanesAreReplaced)
{
    CMainFrame& frame = Open();
    CColumnSplitter& b = frame.GetSplitterB();
    const int middle = b.ColumnWidth(0);
    // The column about to be hidden is made the active one, so that hiding it has to pass the
    // active mark to the other.
    b.SetActiveColumn(1);
    b.HideColumn(1);
    PumpPending();
    EXPECT_TRUE(b.IsColumnHidden(1));
    EXPECT_EQ(b.GetActiveColumn(), 0); // wrapped round
    EXPECT_FALSE(frame.GetRightColumn()->IsShown());
    EXPECT_GT(b.ColumnWidth(0), middle);
    b.ShowColumn();
    PumpPending();
    EXPECT_FALSE(b.IsColumnHidden(1));
    EXPECT_EQ(b.ColumnWidth(0), middle);
    EXPECT_TRUE(frame.GetRightColumn()->IsShown());

    CColumnSplitter& a = frame.GetSplitterA();
    // The same from the other side: with column 0 hidden, column 1 has to be the active one.
    a.HideColumn(0);
    EXPECT_EQ(a.GetActiveColumn(), 1);
    a.ShowColumn();
    PumpPending();
    EXPECT_EQ(a.ColumnWidth(0), 180);

    CModalRecorder person;
    wxWeakRef<wxWindow> old(frame.GetMiddlePane());
    // A null pane is refused with an error message before the old pane is touched, so the weak
    // reference still holds afterwards.
    EXPECT_FALSE(frame.ReplacePane(b, 0, nullptr));
    ASSERT_EQ(person.shown.size(), 1u);
    EXPECT_EQ(person.shown[0].text, L"Error setting up splitter frames!");
    EXPECT_EQ(person.shown[0].caption, L"Init Error!");
    EXPECT_TRUE(person.shown[0].style & wxICON_ERROR);
    EXPECT_TRUE(old);

    auto* pane = new wxPanel(&b);
    // On success the old pane is deleted and the new one takes over its column at the same width.
    EXPECT_TRUE(frame.ReplacePane(b, 0, pane));
    PumpPending();
    EXPECT_FALSE(old);
    EXPECT_EQ(frame.GetMiddlePane(), pane);
    EXPECT_EQ(b.ColumnWidth(0), middle);

    // The details pane belongs to the right column, beside the toolbar row, and not to the
    // splitter. Hiding the row therefore gives the pane the column's whole height.
    auto* details = new wxPanel(frame.GetRightColumn());
    EXPECT_TRUE(frame.ReplaceRightPane(details));
    frame.ShowToolbarRow(false);
    EXPECT_EQ(details->GetSize().y, frame.GetRightColumn()->GetSize().y);
    frame.ShowToolbarRow(true);
    EXPECT_EQ(frame.GetToolbarRow()->GetSize().y, 41);
}

} // namespace

namespace {

// Returns what the window shows at this moment, by way of a PNG file that is removed again once it
// is read.
wxImage Picture(wxTopLevelWindow& window)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "main-frame-picture.png";
    EXPECT_TRUE(SaveWindowPicture(window, file));
    // Image handlers are registered for the whole process, so one is added only if no PNG handler
    // is there yet. wxImage owns it from then on.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    EXPECT_TRUE(image.LoadFile(wxString(file.string()), wxBITMAP_TYPE_PNG));
    std::filesystem::remove(file);
    return image;
}

TEST_F(MainFrameTest, PanesStayPaintedWhenTheWindowGrowsAndTheMouseCrossesTheSashes)
{
    CMainFrame& frame = Open();
    // Shrinking to the minimum first means that growing uncovers areas which have to be painted
    // anew.
    const wxSize smallest = frame.GetMinSize();
    frame.SetSize(smallest);
    Settle(smallest);
    frame.SetSize(wxSize(1024, 768));
    Settle(wxSize(1024, 768));
    // Inside the record list and the details pane, well below their texts:
    // white once painted; the toolkit paints in its own time.
    const auto painted = [&] {
        // A new picture is taken on every call, so PumpUntil() can repeat the check until both
        // panes are white.
        const wxImage image = Picture(frame);
        for (const wxWindow* pane : {frame.GetMiddlePane(), frame.GetRightPane()}) {
            // The pane's position is turned from screen into client coordinates, in which the
            // picture's pixels are read, and then moved 40 right and 300 down into the pane.
            const wxPoint at = frame.ScreenToClient(pane->GetScreenRect().GetPosition()) + wxPoint(40, 300);
            if (wxColour(image.GetRed(at.x, at.y), image.GetGreen(at.x, at.y), image.GetBlue(at.x, at.y)) != *wxWHITE)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(PumpUntil(painted, std::chrono::seconds(5)));

    // Crossing a sash redraws it, and only it.
    wxUIActionSimulator mouse;
    const wxRect sash = frame.GetSplitterA().GetScreenRect();
    const int sashX = sash.x + frame.GetSplitterA().GetSashPosition() + 2;
    // The pointer passes over the sash from left to right and back again, so it is entered and
    // left on both sides.
    for (const int dx : {-30, 0, 30, 0, -30}) {
        ASSERT_TRUE(mouse.MouseMove(sashX + dx, sash.y + 200));
        PumpPending();
    }
    EXPECT_TRUE(PumpUntil(painted, std::chrono::seconds(5)));
}

} // namespace

namespace {

TEST(TopBarTest, TheTitleIsCentredWholeOrCutWithAnEllipsis)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bar");
    auto* bar = new CTopBar(frame, 1, 1);
    bar->SetTitle("Tarnwick Vault 8.0.0");
    // At 600 the title fits whole; at 140 it has to be cut.
    for (const int width : {600, 140}) {
        bar->SetSize(wxSize(width, 47));
        PumpPending();
        if (width == 600) {
            EXPECT_EQ(bar->GetShownTitle(), "Tarnwick Vault 8.0.0");
        } else {
            wxString kept;
            // EndsWith() puts the text before the dots into kept: "Tarn..." would give "Tarn".
            // That rest must be a real beginning of the title and not empty.
            EXPECT_TRUE(bar->GetShownTitle().EndsWith("...", &kept)) << bar->GetShownTitle();
            EXPECT_FALSE(kept.empty());
            EXPECT_TRUE(wxString("Tarnwick Vault 8.0.0").StartsWith(kept)) << kept;
        }
    }
    frame->Destroy();
    PumpPending();
}

} // namespace
