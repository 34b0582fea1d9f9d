/*
 * Shows an image list as a scrolling grid of square cells with one selected icon. LayOut derives
 * columns and rows from the icon count and client width, and painting, hit testing and key moves
 * all use that one m_grid. The base class scrolls by whole rows of m_cell pixels, so grid and
 * client coordinates differ by the first visible row times m_cell. Clicks and keys go through
 * Choose, which reports a change to m_onSelect, while SetSelection called from outside reports
 * nothing.
 */
#include "records/ui/IconGridCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <memory>

#include "controls/ui/AppResources.h"
#include "controls/ui/ControlLook.h"
#include "controls/ui/ResourceImage.h"
#include "controls/ui/ScrollBars.h"

namespace {

// Room around each icon, so that the selection shows as a tile.
constexpr int kIconGridMargin = 8;

} // namespace

CIconGridCtrl::CIconGridCtrl(wxWindow* parent, wxWindowID id, CResourceImageList& icons, const wxSize& size)
    : wxVScrolledWindow(parent, id, wxDefaultPosition, size, wxBORDER_THEME), m_icons(icons)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    ShowScrollBarAlways(*this);
    // At scale 1, icons of 32 give max(32, 48) + 2 * 8 = 64 pixels. The cell is fixed here and
    // LayOut does not change it.
    m_cell = std::max(icons.GetSize(), 48) + 2 * kIconGridMargin * CAppResources::Get().GetScaleX();
    Bind(wxEVT_PAINT, &CIconGridCtrl::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CIconGridCtrl::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CIconGridCtrl::OnDoubleClick, this);
    Bind(wxEVT_KEY_DOWN, &CIconGridCtrl::OnKey, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        LayOut();
    });
    // The outline of the selected tile depends on the focus, so gaining or losing it needs a
    // repaint.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        Refresh();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        Refresh();
    });
    LayOut();
}

void CIconGridCtrl::Reload()
{
    LayOut();
    // This needs the new count, so it follows LayOut. Selection 9 in a list cut to 5 icons becomes
    // 4, and an empty list gives -1, no selection. m_onSelect is not called.
    if (m_selected >= m_grid.count)
        m_selected = m_grid.count - 1;
    Refresh();
}

void CIconGridCtrl::LayOut()
{
    // The first icon shown, or the selection, stays in view when the
    // columns change.
    const int firstIcon = static_cast<int>(GetVisibleRowsBegin()) * m_grid.columns;
    m_grid = LayOutIconGrid(static_cast<int>(m_icons.GetCount()), GetClientSize().x, m_cell);
    // The base class needs the new row count before it is asked to scroll to one of the rows.
    SetRowCount(static_cast<size_t>(m_grid.rows));
    if (m_selected >= 0)
        EnsureVisible(m_selected);
    else if (const int row = m_grid.RowOf(firstIcon); row > 0 && row < m_grid.rows)
        ScrollToRow(static_cast<size_t>(row));
    Refresh();
}

// All rows have the same height. The conversions between client and grid coordinates rely on this.
wxCoord CIconGridCtrl::OnGetRowHeight(size_t) const
{
    return m_cell;
}

// Rows cut off at the bottom do not count: a client height of 200 with cells of 64 gives 3. The
// result is at least 1, so a page move still has a distance in a very low window.
int CIconGridCtrl::WholeRowsShown() const
{
    return m_cell > 0 ? std::max(1, GetClientSize().y / m_cell) : 1;
}

void CIconGridCtrl::SetSelection(int index)
{
    // An index outside the grid clears the selection, as -1 does.
    m_selected = index >= 0 && index < m_grid.count ? index : -1;
    if (m_selected >= 0)
        EnsureVisible(m_selected);
    Refresh();
}

void CIconGridCtrl::EnsureVisible(int index)
{
    const int row = m_grid.RowOf(index);
    if (row < 0 || row >= m_grid.rows)
        return;
    const int first = static_cast<int>(GetVisibleRowsBegin());
    // Scrolls only if the row needs it, so selecting an icon already in view leaves the grid
    // still.
    const int to = ScrollRowToShow(first, WholeRowsShown(), row);
    if (to != first)
        ScrollToRow(static_cast<size_t>(to));
}

wxRect CIconGridCtrl::GetCellRect(int index) const
{
    const RowRect cell = m_grid.CellOf(index);
    if (cell.Width() == 0)
        return {};
    // With two rows of 64 scrolled away, a cell whose top is 192 in the grid lies at 192 - 128 =
    // 64 in the window. A cell partly in view is returned whole, not clipped.
    const int top = cell.top - static_cast<int>(GetVisibleRowsBegin()) * m_cell;
    const wxRect rect(cell.left, top, cell.Width(), cell.Height());
    return rect.Intersects(wxRect(GetClientSize())) ? rect : wxRect();
}

void CIconGridCtrl::Choose(int index)
{
    // A negative index means that no icon was hit. A repeated choice is dropped too, so m_onSelect
    // hears only of changes, and by then GetSelection already gives the new icon.
    if (index < 0 || index == m_selected)
        return;
    SetSelection(index);
    if (m_onSelect)
        m_onSelect(index);
}

void CIconGridCtrl::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const int firstRow = static_cast<int>(GetVisibleRowsBegin());
    // The end is one past the last visible row, and a partly visible row is included.
    const int endRow = static_cast<int>(GetVisibleRowsEnd());
    const std::unique_ptr<wxGraphicsContext> gc(MakeSmoothContext(dc));
    if (!gc)
        return;
    const bool focused = HasFocus();
    for (int row = firstRow; row < endRow; ++row) {
        for (int column = 0; column < m_grid.columns; ++column) {
            const int index = row * m_grid.columns + column;
            // The last row may be shorter than the others.
            if (index >= m_grid.count)
                break;
            const RowRect cell = m_grid.CellOf(index);
            const int top = cell.top - firstRow * m_cell;
            if (index == m_selected) {
                gc->SetBrush(wxBrush(look::kSelection));
                gc->SetPen(focused ? wxPen(look::kAccent, 2) : *wxTRANSPARENT_PEN);
                gc->DrawRoundedRectangle(cell.left + 2, top + 2, cell.Width() - 4, cell.Height() - 4, 6);
            }
            const CResourceImage* image = m_icons.GetAt(static_cast<std::size_t>(index));
            const wxBitmap* bitmap = image != nullptr ? image->GetBitmap() : nullptr;
            // An icon without a usable bitmap leaves its cell blank but keeps its place, so
            // indexes still match the list. Its selection tile is already drawn.
            if (bitmap == nullptr || !bitmap->IsOk())
                continue;
            // The icon is drawn as a square that leaves the margin free: size 48 in a cell of 64
            // gives min(48, 64 - 16) = 48, placed 8 pixels in. A list without a size uses the
            // bitmap's width.
            const int side = std::min(m_icons.GetSize() > 0 ? m_icons.GetSize() : bitmap->GetWidth(),
                                      m_cell - 2 * kIconGridMargin);
            gc->DrawBitmap(*bitmap, cell.left + (cell.Width() - side) / 2, top + (cell.Height() - side) / 2, side,
                           side);
        }
    }
}

void CIconGridCtrl::OnLeftDown(wxMouseEvent& event)
{
    // The arrow keys work after a click only if the grid has the focus.
    SetFocus();
    const int y = event.GetY() + static_cast<int>(GetVisibleRowsBegin()) * m_cell;
    Choose(m_grid.IndexAt(event.GetX(), y));
}

void CIconGridCtrl::OnDoubleClick(wxMouseEvent& event)
{
    const int y = event.GetY() + static_cast<int>(GetVisibleRowsBegin()) * m_cell;
    const int index = m_grid.IndexAt(event.GetX(), y);
    if (index < 0)
        return;
    // Selects before activating, so m_onSelect runs ahead of m_onActivate. If the icon was already
    // selected, Choose does nothing and the activation still follows.
    Choose(index);
    if (m_onActivate)
        m_onActivate(index);
}

void CIconGridCtrl::OnKey(wxKeyEvent& event)
{
    GridKey key{};
    switch (event.GetKeyCode()) {
    case WXK_LEFT: key = GridKey::Left; break;
    case WXK_RIGHT: key = GridKey::Right; break;
    case WXK_UP: key = GridKey::Up; break;
    case WXK_DOWN: key = GridKey::Down; break;
    case WXK_HOME: key = GridKey::Home; break;
    case WXK_END: key = GridKey::End; break;
    case WXK_PAGEUP: key = GridKey::PageUp; break;
    case WXK_PAGEDOWN: key = GridKey::PageDown; break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (m_selected >= 0 && m_onActivate)
            m_onActivate(m_selected);
        // Enter is consumed even when no icon is selected.
        return;
    default:
        // Tab and Escape go on to the dialog.
        event.Skip();
        return;
    }
    // Page keys move by the number of whole rows in view. If the move ends on the same icon,
    // Choose ignores it.
    Choose(MoveInIconGrid(m_grid, m_selected, key, WholeRowsShown()));
}
