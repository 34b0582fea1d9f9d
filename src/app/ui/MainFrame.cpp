/*
 * Builds the main window, a top bar over three columns, and keeps the column widths, the minimum
 * size and the placement in step. Two nested splitters make the columns: the outer one parts
 * navigation from the rest, the inner one the middle from the right. On a resize, CColumnLayout
 * works out the widths and the splitters take them; after a drag the widths go the other way, from
 * the splitters into the layout. Both paths end by renewing the minimum size.
 * SavePlacementAndWidths stores what the constructor reads back at the next start.
 */
#include "app/ui/MainFrame.h"

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textentry.h>
#include <wx/timer.h>

#include "controls/MainCommands.h"
#include "app/ui/AnchorPane.h"
#include "controls/ui/ColumnSplitter.h"
#include "controls/ui/AppResources.h"
#include "records/ui/RecordToolbar.h"
#include "records/ui/RecordsViews.h"
#include "controls/ui/ResourceImage.h"
#include "app/ui/TopBar.h"
#include "app/UpdateCheck.h"
#include "controls/ui/WindowRegistry.h"
#include "cloud/AccountNotices.h"
#include "phonesync/WiFiSync.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "utility/AppUtility.h"

namespace {

// The show commands stored with the placement.
constexpr int kShowNormal = 1;
constexpr int kShowMaximized = 3;
constexpr wchar_t kSplitterError[] = L"Error setting up splitter frames!";
constexpr wchar_t kSplitterErrorCaption[] = L"Init Error!";
const wxSize kDefaultSize(1024, 768);

int KeyCodeOf(const FrameKey& key)
{
    // Only the function keys need translating; other keys already hold the code that the
    // accelerator table takes.
    switch (key.key) {
    case FrameKey::kF5:
        return WXK_F5;
    case FrameKey::kF6:
        return WXK_F6;
    default:
        return key.key;
    }
}

int AccelFlagsOf(const FrameKey& key)
{
    // The flags add up, so a key with both modifiers gets Ctrl and Shift together.
    int flags = wxACCEL_NORMAL;
    if (key.modifiers & FrameKey::Ctrl)
        flags |= wxACCEL_CTRL;
    if (key.modifiers & FrameKey::Shift)
        flags |= wxACCEL_SHIFT;
    return flags;
}

// True when `window` lies in `column` (is it or one of its children).
bool IsInside(const wxWindow* window, const wxWindow* column)
{
    // Climbs from the window through its parents. A null window skips the loop, so without a focus
    // the answer is false for each column.
    for (; window != nullptr; window = window->GetParent())
        if (window == column)
            return true;
    return false;
}

} // namespace

// Sees every mouse press of the program before its window does, so that an
// open filter list closes when a press in this window misses it.
class CMainFrame::CClickFilter final : public wxEventFilter {
public:
    // The filter is registered for as long as this object lives. It holds a reference to the
    // frame, so it must be gone before the frame is.
    explicit CClickFilter(CMainFrame& frame) : m_frame(frame) { wxEvtHandler::AddFilter(this); }
    ~CClickFilter() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        const wxEventType type = event.GetEventType();
        if (type != wxEVT_LEFT_DOWN && type != wxEVT_RIGHT_DOWN && type != wxEVT_LEFT_DCLICK &&
            type != wxEVT_RIGHT_DCLICK)
            return Event_Skip;
        // Events also come from objects that are not windows, and from other top-level windows;
        // those are passed over.
        auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
        if (window != nullptr && wxGetTopLevelParent(window) == &m_frame)
            m_frame.OnMousePress(window->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition()));
        // The press is only watched: its window still gets it.
        return Event_Skip;
    }

private:
    CMainFrame& m_frame;
};

CMainFrame::CMainFrame() : CMainFrame(Options{}) {}

CMainFrame::CMainFrame(Options options) : CMainFrame(options, nullptr) {}

CMainFrame::CMainFrame(Options options, std::shared_ptr<ICloudSyncViews> cloudSyncViews)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, kDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL)
{
    // A positive scale in the options overrides the one measured for the screen.
    m_scaleX = options.scaleX > 0 ? options.scaleX : CAppResources::Get().GetScaleX();
    m_scaleY = options.scaleY > 0 ? options.scaleY : CAppResources::Get().GetScaleY();
    m_cloudSyncViews = std::move(cloudSyncViews);
    m_recordsView = options.recordsView;
    m_IconKeywords.LoadFromResource();
    SetBackgroundColour(BarBackgroundColour());
    SetTitle(CAppUtility::GetInstance().Utf8ToWide(CAppUtility::GetInstance().GetProductVersionText()));

    // The order matters: CreateColumns reads the height of the top bar, and the sizer below needs
    // both the bar and the outer splitter.
    CreateViewSwitching();
    CreateTopBar();
    CreateColumns();
    BindCommands();
    BindRecordCommands();
    // Registered under a fixed id, by which the notice handlers below look the frame up each time
    // instead of holding a pointer to it.
    CWindowRegistry::Get().Register(kMainFrameWindowId, this);
    // The cloud client's notices find this window when they run; gone, they
    // do nothing.
    SetAccountNoticeHandlers({
        [] {
            if (auto* frame = CWindowRegistry::Get().FindAs<CMainFrame>(kMainFrameWindowId))
                frame->OnAccountPanelChanged();
        },
        [] {
            if (auto* frame = CWindowRegistry::Get().FindAs<CMainFrame>(kMainFrameWindowId))
                frame->OnSyncMethodChanged();
        },
    });

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_topBar, 0, wxEXPAND);
    sizer->Add(m_wndSplitterA, 1, wxEXPAND);
    SetSizer(sizer);

    // From here on, OnSize and KeepDraggedWidths do their work; before this they return at once,
    // as the columns may be incomplete.
    m_bLayoutReady = true;
    SetNavMode(static_cast<int>(NavMode::Records));
    m_wndSplitterB->SetActiveColumn(0);
    // Runs before the size handler is bound, so size events handled during it do not reach OnSize.
    RestorePlacement();
    UpdateMinimumSize();
    m_normalRect = GetRect();
    m_normalClient = GetClientSize();
    Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
    Bind(wxEVT_MOVE, [this](wxMoveEvent& event) {
        event.Skip();
        KeepNormalRect();
    });
    Bind(wxEVT_SHOW, &CMainFrame::OnShow, this);
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Layout();
    ArrangeColumns();
    // Comes last, so a mouse press reaches OnMousePress only once the window is complete.
    m_clickFilter = std::make_unique<CClickFilter>(*this);
}

CMainFrame::~CMainFrame()
{
    // Removed first, as it would otherwise pass presses to a frame that is being destroyed.
    m_clickFilter.reset();
    // The phone servers post to this window; they stop before it goes.
    if (const auto sync = GetWiFiSync())
        sync->StopServers();
}

void CMainFrame::CreateTopBar()
{
    m_topBar = new CTopBar(this, m_scaleX, m_scaleY);
    m_topBar->SetTitle(GetTitle());
    // The emblem drawn for twice the pixels from scale 2 on.
    const int imageId = m_scaleX >= 2 ? 421 : 419;
    CResourceImage image;
    // The size asked for doubles with the image, 96 instead of 48. If loading fails, no image is
    // set and the menu still works.
    if (image.LoadFromResource(imageId, imageId, m_scaleX >= 2 ? 96 : 48))
        m_topBar->SetButtonImage(*image.GetBitmap());
    m_topBar->SetMenu(BuildAppMenu());
}

void CMainFrame::CreateColumns()
{
    PaneWidths stored;
    CAppPrefMgr::GetInstance()->GetPrefs()->GetPaneWidths(stored.navigation, stored.middle, stored.right);
    // Made before the splitters, because the toolbar height and the first column widths below come
    // from it.
    m_layout = std::make_unique<CColumnLayout>(m_scaleX, m_scaleY, stored, m_topBar->GetMinSize().y);
    const PaneWidths& widths = m_layout->Widths();
    const wxColour white(*wxWHITE);

    m_wndSplitterA = new CColumnSplitter(this, wxID_ANY);
    // The least pane size grows with the scale: 52 pixels at scale 1, 104 at scale 2.
    m_wndSplitterA->SetMinimumPaneSize(52 * m_scaleX);
    auto* navigation = new CAnchorPane(m_wndSplitterA, *this, m_navigation);
    m_wndSplitterB = new CColumnSplitter(m_wndSplitterA, wxID_ANY);

    // The right column: its pane over the toolbar row, in a sizer, so that
    // their boundary stays where it is.
    m_pRightColumn =
        new wxPanel(m_wndSplitterB, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    m_pRightColumn->SetBackgroundColour(BarBackgroundColour());
    // Without a maker for this kind, an empty white pane takes the place, so the column has a pane
    // in either case.
    m_pRightPane = MakePane(PaneKind::RecordDetails, m_pRightColumn);
    if (m_pRightPane == nullptr)
        m_pRightPane = MakeEmptyPane(m_pRightColumn, white);
    if (m_recordsView)
        m_pToolbarRow = new CRecordToolbar(m_pRightColumn, *this);
    else
        m_pToolbarRow = MakeEmptyPane(m_pRightColumn, BarBackgroundColour());
    const int toolbarHeight = m_layout->ToolbarHeight();
    // Equal least and greatest heights fix the row, while -1 leaves its width free.
    m_pToolbarRow->SetMinSize(wxSize(-1, toolbarHeight));
    m_pToolbarRow->SetMaxSize(wxSize(-1, toolbarHeight));
    auto* rightSizer = new wxBoxSizer(wxVERTICAL);
    // Only the pane stretches; the toolbar row keeps its height at the bottom.
    rightSizer->Add(m_pRightPane, 1, wxEXPAND);
    rightSizer->Add(m_pToolbarRow, 0, wxEXPAND);
    m_pRightColumn->SetSizer(rightSizer);

    // The list comes last: it shows its first record in the right column.
    wxWindow* list = MakePane(PaneKind::RecordList, m_wndSplitterB);
    if (list == nullptr)
        list = MakeEmptyPane(m_wndSplitterB, white);
    m_wndSplitterB->SplitColumns(list, m_pRightColumn, widths.middle);
    // Joined only now that the toolbar and the details view can both exist; either may be absent.
    if (auto* toolbar = GetRecordToolbar()) {
        toolbar->UpdateButtons();
        if (auto* details = GetRecordDetailsView())
            details->SetToolbar(toolbar);
    }
    // The outer split comes after the inner one, so the second splitter already holds its two
    // columns when it is placed.
    m_wndSplitterA->SplitColumns(navigation, m_wndSplitterB, widths.navigation);
    navigation->FillEntries();
    for (auto* splitter : {m_wndSplitterA, m_wndSplitterB})
        splitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [this](wxSplitterEvent& event) {
            // The widths are read after the splitter has finished with the event, when the sash is
            // at its final place.
            event.Skip();
            CallAfter([this] { KeepDraggedWidths(); });
        });
}

wxWindow* CMainFrame::MakeEmptyPane(wxWindow* parent, const wxColour& background)
{
    auto* pane = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    pane->SetBackgroundColour(background);
    return pane;
}

void CMainFrame::RestorePlacement()
{
    wxRect rect;
    int flags = 0;
    int showCmd = 0;
    // Nothing has changed yet at this return, so the window keeps its default size and OnShow may
    // still place it.
    if (!LoadMainWindowPlacement(rect, flags, showCmd))
        return;
    // A placement on a screen that is gone would leave the window unreachable.
    if (wxDisplay::GetFromPoint(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2)) == wxNOT_FOUND)
        return;
    // Nor may it be larger than the screen it is on, or reach past it.
    SetSize(FitWindowToMonitor(rect));
    // Maximised after the size is set, so that leaving the maximised state returns to the stored
    // rectangle.
    if (showCmd == kShowMaximized)
        Maximize();
    // The early returns above leave this false, which lets OnShow place the window by the dialog
    // instead.
    m_placementRestored = true;
}

void CMainFrame::OnShow(wxShowEvent& event)
{
    event.Skip();
    // Only the first showing can move the window. The flag is set before the dialog's rectangle is
    // read, so even a failed read is not tried again.
    if (!event.IsShown() || m_placementRestored)
        return;
    // On a first start the window appears where the set-up dialogs were.
    m_placementRestored = true;
    wxRect dialog;
    if (!LoadDialogPlacementRect(dialog))
        return;
    const wxSize size = GetSize();
    // GetRight and GetBottom name the last pixel inside the rectangle, so 1 is added for the edge:
    // left 100 and width 400 give 499, passed as 500.
    const Point at =
        CentreOn(dialog.GetLeft(), dialog.GetTop(), dialog.GetRight() + 1, dialog.GetBottom() + 1, size.x, size.y);
    // Centred on a small dialog near a corner, it would reach off the screen.
    SetSize(FitWindowToMonitor(wxRect(wxPoint(at.x, at.y), size)));
}

void CMainFrame::OnSize(wxSizeEvent& event)
{
    event.Skip();
    // A minimised window is skipped, so its size changes neither the columns nor the kept
    // rectangle.
    if (!m_bLayoutReady || IsIconized())
        return;
    KeepNormalRect();
    // Layout gives the splitters their new size first; only then can the sashes be set within it.
    Layout();
    ArrangeColumns();
}

void CMainFrame::KeepNormalRect()
{
    // What a maximised window goes back to is not asked of it later.
    if (IsMaximized() || IsFullScreen())
        return;
    const wxSize client = GetClientSize();
    if (client == m_normalClient && GetSize() != m_normalRect.GetSize()) {
        // The toolkit sizes a new window by the frame it last saw round any
        // window (a dialog's lacks the resize handle) and, told this one's,
        // keeps the client area and grows the window by the difference: no
        // resize of the person's. Kept, the window would grow at every start.
        // Set within the toolkit's own resize, the size would not hold.
        CallAfter([this] {
            // Tested again because the window may have been maximised or resized between the event
            // and this deferred call.
            if (!IsMaximized() && !IsFullScreen() && GetClientSize() == m_normalClient)
                SetSize(m_normalRect.GetSize());
        });
        return;
    }
    // The two are kept together: the next event compares its client area with this one to tell a
    // real resize from a change of the border alone.
    m_normalClient = client;
    m_normalRect = GetRect();
}

void CMainFrame::ArrangeColumns()
{
    const wxSize client = GetClientSize();
    // Both sashes take width from the columns, so the layout is told their sum.
    const int sashes = m_wndSplitterA->GetSashSize() + m_wndSplitterB->GetSashSize();
    const ColumnSizes sizes =
        m_layout->Arrange(client.x, client.y, GetNavMode(), m_wndSplitterB->GetSashPosition(), sashes);
    // Hidden columns are skipped, as there is no visible width to set for them.
    if (!m_wndSplitterA->IsColumnHidden(0))
        m_wndSplitterA->SetLeftWidth(sizes.navigation);
    if (!m_wndSplitterB->IsColumnHidden(0))
        m_wndSplitterB->SetLeftWidth(sizes.middle);
    UpdateMinimumSize();
}

void CMainFrame::KeepDraggedWidths()
{
    if (!m_bLayoutReady)
        return;
    const int navigation = m_wndSplitterA->ColumnWidth(0);
    // With the right column hidden (dashboard, backups) the middle column is
    // the whole width: the list's and the details' widths stay as they were.
    const bool rightShown = !m_wndSplitterB->IsColumnHidden(1);
    // Zero means "not known" here. On the dashboard both values are 0, so the call below hands the
    // layout its own middle and right widths again.
    const int middle = rightShown ? m_wndSplitterB->ColumnWidth(0) : 0;
    const int right = rightShown ? m_wndSplitterB->ColumnWidth(1) : 0;
    m_layout->SetDraggedWidths(navigation > 0 ? navigation : m_layout->Widths().navigation,
                               middle > 0 ? middle : m_layout->Widths().middle,
                               right > 0 ? right : m_layout->Widths().right);
    UpdateMinimumSize();
}

void CMainFrame::UpdateMinimumSize()
{
    // What the title bar and borders add in height. The layout counts the client area only, while
    // the minimum applies to the whole window: 768 outside and 730 inside give 38.
    const int decoration = std::max(GetSize().y - GetClientSize().y, 0);
    const int navigationHeight = GetAnchorPane() != nullptr ? GetAnchorPane()->GetMinimumHeight() : 0;
    // A window on no display is measured against display 0.
    const int display = wxDisplay::GetFromWindow(this);
    const wxRect workArea = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
    // Neither side may exceed the work area: if 760 pixels of height are needed and the work area
    // has 700, the minimum is 700.
    const wxSize minimum(std::min(m_layout->MinimumWidth(), workArea.width),
                         std::min(m_layout->MinimumHeight(navigationHeight, workArea.height) + decoration,
                                  workArea.height));
    // Set only when it differs, since this also runs on each handled resize through
    // ArrangeColumns.
    if (GetMinSize() != minimum)
        SetMinSize(minimum);
}

int CMainFrame::GetDetailsColumnWidth() const
{
    const int width = m_wndSplitterB != nullptr ? m_wndSplitterB->ColumnWidth(1) : 0;
    // A column that has no width at the moment, or is not built yet, is answered with the width
    // kept in the layout.
    return width > 0 ? width : m_layout->Widths().right;
}

wxWindow* CMainFrame::GetNavigationPane() const
{
    // Null until the splitter exists, so callers must test the answer, as UpdateMinimumSize does
    // with the pane's height.
    return m_wndSplitterA != nullptr ? m_wndSplitterA->GetPane(0) : nullptr;
}

wxWindow* CMainFrame::GetMiddlePane() const
{
    return m_wndSplitterB != nullptr ? m_wndSplitterB->GetPane(0) : nullptr;
}

void CMainFrame::ReportSplitterError()
{
    wxMessageBox(kSplitterError, kSplitterErrorCaption, wxOK | wxICON_ERROR, this);
}

void CMainFrame::SavePlacementAndWidths()
{
    // Takes in the latest sash positions before the widths are read for storing.
    KeepDraggedWidths();
    const PaneWidths& widths = m_layout->Widths();
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPaneWidths(widths.navigation, widths.middle, widths.right);
    // The normal rectangle is stored even for a maximised window; the show command beside it tells
    // RestorePlacement to maximise again.
    SaveMainWindowPlacement(m_normalRect, 0, IsMaximized() ? kShowMaximized : kShowNormal);
}

// When this returns false the error box has already been shown, so callers need not report the
// failure again.
bool CMainFrame::ReplacePane(CColumnSplitter& splitter, int column, wxWindow* pane)
{
    if (splitter.ReplacePane(column, pane))
        return true;
    ReportSplitterError();
    return false;
}

bool CMainFrame::ReplaceRightPane(wxWindow* pane)
{
    // The sizer arranges children of the right column, so a pane made under another parent is
    // refused and the current one stays.
    if (pane == nullptr || pane->GetParent() != m_pRightColumn) {
        ReportSplitterError();
        return false;
    }
    // The sizer lets go of the old pane before it is destroyed. The new pane must be another
    // window than the current one, which does not outlive this call.
    m_pRightColumn->GetSizer()->Replace(m_pRightPane, pane);
    m_pRightPane->Destroy();
    m_pRightPane = pane;
    m_pRightColumn->Layout();
    return true;
}

void CMainFrame::ShowToolbarRow(bool show)
{
    // A hidden row takes no room in the sizer, so after the layout the pane above fills the whole
    // column.
    m_pRightColumn->GetSizer()->Show(m_pToolbarRow, show);
    m_pRightColumn->Layout();
}

void CMainFrame::OnCharHook(wxKeyEvent& event)
{
    // Only the bare key counts: Shift+Delete or Ctrl+Delete goes on to the focused control.
    if (event.GetKeyCode() != WXK_DELETE || event.GetModifiers() != wxMOD_NONE) {
        event.Skip();
        return;
    }
    // A text field deletes its own character; elsewhere Delete deletes items.
    const auto* entry = dynamic_cast<wxTextEntryBase*>(wxWindow::FindFocus());
    // A read-only field does not keep the key, and neither does a window without any focus.
    if (entry != nullptr && entry->IsEditable()) {
        event.Skip();
        return;
    }
    // The event is not skipped here, so the focused control does not handle the same key as well.
    OnDeleteKey();
}

void CMainFrame::MoveFocusBetweenColumns(bool forward)
{
    // Gathered from left to right and without hidden columns, so a step moves between neighbours
    // on the screen.
    std::vector<wxWindow*> columns;
    for (wxWindow* column : {GetNavigationPane(), GetMiddlePane(), m_pRightColumn})
        if (column != nullptr && column->IsShownOnScreen())
            columns.push_back(column);
    if (columns.empty())
        return;
    const wxWindow* focus = wxWindow::FindFocus();
    std::size_t current = columns.size() - 1;
    bool found = false;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (IsInside(focus, columns[i])) {
            current = i;
            found = true;
        }
    // Wraps round at both ends: of three columns, forward from 2 gives (2 + 1) % 3 = 0, and
    // backward from 0 gives (0 + 3 - 1) % 3 = 2. Adding the count first keeps the unsigned value
    // from going below zero. With the focus in no column, forward starts at the first and backward
    // at the last.
    std::size_t next;
    if (!found)
        next = forward ? 0 : columns.size() - 1;
    else
        next = forward ? (current + 1) % columns.size() : (current + columns.size() - 1) % columns.size();
    columns[next]->SetFocus();
}

void CMainFrame::BindCommands()
{
    std::vector<wxAcceleratorEntry> entries;
    // Keys carry the same window ids that the routes below bind, so an accelerator arrives in
    // OnCommand as a menu event does.
    for (const FrameKey& key : FrameKeys())
        entries.emplace_back(AccelFlagsOf(key), KeyCodeOf(key), WindowIdOfCommand(key.command));
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
    // One handler serves all routes and has to tell them apart by the id. A key whose command has
    // no route would not reach it through this loop.
    for (const CommandRoute& route : CommandRoutes())
        Bind(wxEVT_MENU, &CMainFrame::OnCommand, this, WindowIdOfCommand(route.command));
    BindUpdateUI();
}
