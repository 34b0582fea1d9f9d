/*
 * Draws a list of up to three text lines per row, with icons and optional check boxes, from rows
 * supplied by an IIconListRows. Painting goes through the bitmap m_kept: Refresh and ScrollWindow
 * collect outdated areas in m_stale, OnPaintRows has DrawStaleRows redraw those rows, and the
 * bitmap is then copied to the window. Fonts and the image list should be set before SetLineCount,
 * which computes the row metrics from them. Outside check mode the code keeps the selection to one
 * row.
 */
#include "controls/ui/IconListCtrl.h"

#include "controls/ui/ListKeys.h"

#include <memory>

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include "controls/ui/CachedLook.h"
#include "controls/ui/ControlLook.h"
#include "controls/ui/ScrollBars.h"

namespace {

const wxColour kBackground(255, 255, 255);
const wxColour kHighlight(204, 228, 255);
const wxColour kPrimaryText(60, 60, 60);
const wxColour kSecondaryText = look::kSecondaryText;
const wxColour kSeparator(211, 211, 211);

constexpr int kCheckedImageResource = 423;
constexpr int kUncheckedImageResource = 424;

} // namespace

// The multiple style is needed for check mode, where several rows may be selected. Outside it,
// SelectRow and OnSelectionChanged bring the selection back to one.
CIconListCtrl::CIconListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxVListBox(parent, id, pos, size, wxLB_MULTIPLE | wxBORDER_NONE)
{
    SetBackgroundColour(kBackground);
    ShowScrollBarAlways(*this);
    m_scaleX = ScreenScaleX();
    m_scaleY = ScreenScaleY();
    const int checkSize = m_scaleX * 24;
    (void)m_checkedImage.LoadFromResource(kCheckedImageResource, 0, checkSize);
    (void)m_uncheckedImage.LoadFromResource(kUncheckedImageResource, 1, checkSize);
    Bind(wxEVT_KEY_DOWN, &CIconListCtrl::OnKeyDown, this);
    IgnoreMoveKeysWhenEmpty(*this);
    Bind(wxEVT_LISTBOX, &CIconListCtrl::OnSelectionChanged, this);
    // OnPaintRows does not skip the event, so it replaces the painting of wxVListBox.
    Bind(wxEVT_PAINT, &CIconListCtrl::OnPaintRows, this);
}

wxVisualAttributes CIconListCtrl::GetDefaultAttributes() const
{
    return m_look.Get([this] { return wxVListBox::GetDefaultAttributes(); });
}

// Records the area before passing the call on; otherwise the next paint would copy old pixels from
// m_kept. A null rect means the whole client area.
void CIconListCtrl::Refresh(bool eraseBackground, const wxRect* rect)
{
    if (rect != nullptr)
        m_stale.Union(*rect);
    else
        m_stale.Union(wxRect(GetClientSize()));
    wxVListBox::Refresh(eraseBackground, rect);
}

void CIconListCtrl::ScrollWindow(int dx, int dy, const wxRect* rect)
{
    // Scrolling moves the pixels of the window but not those of m_kept, so the whole bitmap is out
    // of date.
    m_stale.Union(wxRect(GetClientSize()));
    wxVListBox::ScrollWindow(dx, dy, rect);
}

void CIconListCtrl::OnPaintRows(wxPaintEvent&)
{
    // A paint handler must create this DC even when it draws nothing, so it comes before the early
    // return.
    wxPaintDC dc(this);
    const wxSize client = GetClientSize();
    if (client.x <= 0 || client.y <= 0)
        return;
    // Scrolled, resized or recoloured without a refresh of ours: all anew.
    if (!m_kept.IsOk() || m_kept.GetSize() != client) {
        // A new bitmap has no defined content, so all of it must be drawn.
        m_kept = wxBitmap(client, 24);
        m_stale = wxRegion(wxRect(client));
    }
    // Catches changes of the first row or the colour that did not come through Refresh.
    if (m_keptFirst != GetVisibleBegin() || m_keptBackground != GetBackgroundColour())
        m_stale = wxRegion(wxRect(client));
    if (!m_stale.IsEmpty())
        DrawStaleRows();
    // The paint is clipped to what the toolkit asked for.
    dc.DrawBitmap(m_kept, 0, 0, false);
}

void CIconListCtrl::DrawStaleRows()
{
    wxMemoryDC dc(m_kept);
    // Records what the bitmap is about to show, for the comparison in OnPaintRows.
    m_keptFirst = GetVisibleBegin();
    m_keptBackground = GetBackgroundColour();
    // One graphics context for all the rows drawn.
    m_painting = true;
    const wxSize client = GetClientSize();
    wxRect row(0, 0, client.x, 0);
    const std::size_t end = GetVisibleEnd();
    // The first visible row starts at y 0 and skipped rows still advance y. With rows 60 high, a
    // stale area from 70 to 80 redraws only the second one, at 60 to 120.
    for (std::size_t line = m_keptFirst; line < end && row.y < client.y; ++line) {
        row.height = OnGetRowHeight(line);
        if (m_stale.Contains(row) != wxOutRegion) {
            // Keeps a row from drawing over neighbours that are not being redrawn.
            wxDCClipper clip(dc, row);
            dc.SetBrush(wxBrush(m_keptBackground));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.DrawRectangle(row);
            wxRect item = row;
            const wxPoint margins = GetMargins();
            item.Deflate(margins.x, margins.y);
            OnDrawItem(dc, item, line);
        }
        row.y += row.height;
    }
    // The rows may end above the bottom edge; the strip left over gets the background.
    if (row.y < client.y) {
        dc.SetBrush(wxBrush(m_keptBackground));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(0, row.y, client.x, client.y - row.y);
    }
    m_painting = false;
    // The context draws on the local dc, so it must be destroyed first. Clearing m_paintDc goes
    // with it, as that pointer would otherwise outlast the DC.
    m_paintContext.reset();
    m_paintDc = nullptr;
    m_stale.Clear();
}

wxGraphicsContext* CIconListCtrl::ContextFor(wxDC& dc, std::unique_ptr<wxGraphicsContext>& own) const
{
    // During DrawStaleRows all rows share m_paintContext. At other times the context goes into the
    // caller's pointer and lives as long as that does. A context made for another DC is dropped
    // and built anew.
    std::unique_ptr<wxGraphicsContext>& context = m_painting ? m_paintContext : own;
    if (context && m_paintDc != &dc)
        context.reset();
    if (!context) {
        context.reset(wxGraphicsContext::CreateFromUnknownDC(dc));
        if (!context)
            return nullptr;
        context->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        context->SetInterpolationQuality(wxINTERPOLATION_BEST);
        if (m_painting)
            m_paintDc = &dc;
    }
    return context.get();
}

void CIconListCtrl::SetItemFont(const wxString& faceName, double pointSize)
{
    m_primaryFont = wxFont(wxFontInfo(pointSize).FaceName(faceName));
    // The lower lines use a smaller font: 12 points for the first line give 10 for the others.
    m_secondaryFont = wxFont(wxFontInfo(pointSize / 1.2).FaceName(faceName));
    m_primaryHeight = FontCharHeight(m_primaryFont);
    m_secondaryHeight = FontCharHeight(m_secondaryFont);
    // The shortened lines were measured in the old fonts. The new heights reach the row metrics
    // only through SetLineCount, so call it after this.
    m_cutLines.clear();
}

void CIconListCtrl::SetLineCount(int lineCount)
{
    ::SetLineCount(m_metrics, lineCount, m_scaleX, m_scaleY, m_primaryHeight, m_secondaryHeight, m_icons != nullptr);
    RemeasureRows();
}

void CIconListCtrl::SetImageList(const CResourceImageList* icons)
{
    // The list is borrowed, not copied. SetLineCount takes account of whether there is one, so a
    // change between null and a list needs that call again.
    m_icons = icons;
}

void CIconListCtrl::SetSelectedImageList(const CResourceImageList* icons)
{
    m_selectedIcons = icons;
}

void CIconListCtrl::SetRows(const IIconListRows* rows)
{
    // The rows are borrowed and read at each drawing, so they must live until replaced. Null
    // empties the list.
    m_rows = rows;
    RefreshRows();
}

void CIconListCtrl::RefreshRows()
{
    // Cut lines are record texts: none outlives the rows it was cut from.
    m_cutLines.clear();
    SetItemCount(m_rows != nullptr ? m_rows->GetRowCount() : 0);
    Refresh();
}

void CIconListCtrl::RemeasureRows()
{
    // The scroll helper caches row heights; setting the count again drops them.
    SetItemCount(GetItemCount());
    Refresh();
}

void CIconListCtrl::ToggleCheckMode()
{
    m_checks.Toggle(GetItemCount());
    // Check mode may leave several rows selected; on leaving it only the first of them stays
    // selected.
    if (!m_checks.IsOn()) {
        const int first = GetSelectedRow();
        DeselectAll();
        if (first != wxNOT_FOUND)
            Select(first);
    }
    Refresh();
}

bool CIconListCtrl::ToggleItemCheck(std::size_t row)
{
    if (!m_checks.ToggleItem(row))
        return false;
    RefreshRow(row);
    return true;
}

void CIconListCtrl::CheckAll()
{
    m_checks.CheckAll(GetItemCount());
    Refresh();
    // Paints at once instead of waiting for the event loop.
    Update();
}

void CIconListCtrl::UncheckAll()
{
    m_checks.UncheckAll(GetItemCount());
    Refresh();
    Update();
}

int CIconListCtrl::GetCheckedCount() const
{
    return m_checks.GetCheckedCount(GetItemCount());
}

int CIconListCtrl::GetSelectedRow() const
{
    unsigned long cookie = 0;
    return GetFirstSelected(cookie);
}

void CIconListCtrl::SelectRow(std::size_t row)
{
    if (row >= GetItemCount())
        return;
    // In check mode the row is added to the selection; otherwise it replaces it.
    if (!m_checks.IsOn())
        DeselectAll();
    Select(row, true);
}

void CIconListCtrl::ShowSelectedRow(int row)
{
    // A row outside the list, such as -1, clears the selection and does not scroll.
    if (row < 0 || static_cast<std::size_t>(row) >= GetItemCount()) {
        DeselectAll();
        return;
    }
    SelectRow(static_cast<std::size_t>(row));
    ScrollToRow(static_cast<std::size_t>(row));
}

wxCoord CIconListCtrl::OnMeasureItem(size_t) const
{
    return GetItemHeight();
}

void CIconListCtrl::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const
{
    // The keyboard's current row is highlighted even when it is not selected, but only while the
    // list has the focus.
    const bool focused = IsCurrent(n) && HasFocus();
    DrawItem(dc, rect, n, IsSelected(n) || focused);
}

void CIconListCtrl::DrawItem(wxDC& dc, const wxRect& rect, std::size_t row, bool highlighted) const
{
    DrawRow(dc, rect, row, 0, highlighted);
}

void CIconListCtrl::DrawRow(wxDC& dc, const wxRect& rect, std::size_t row, int reserved, bool highlighted) const
{
    std::wstring text;
    int imageId = 0;
    // Without row data nothing is drawn, and the background painted by DrawStaleRows remains.
    if (m_rows == nullptr || !m_rows->GetRow(row, text, imageId))
        return;
    std::unique_ptr<wxGraphicsContext> own;
    wxGraphicsContext* gc = ContextFor(dc, own);
    if (gc == nullptr)
        return;

    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(highlighted ? kHighlight : kBackground));
    gc->DrawRectangle(rect.x, rect.y, rect.width, rect.height);

    const RowRect r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    const RowLayout layout = LayoutRow(r, m_metrics, m_checks.IsOn(), m_scaleX * 24, m_scaleY, m_primaryHeight,
                                       m_secondaryHeight, m_primaryHeight, reserved);
    if (layout.hasCheckBox) {
        const CResourceImage& mark = m_checks.IsChecked(row) ? m_checkedImage : m_uncheckedImage;
        mark.Draw(*gc, wxRect(layout.checkX, layout.checkY, mark.GetWidth(), mark.GetHeight()));
    }
    // The icon follows the real selection, not the highlight, so a row that merely has the focus
    // keeps its normal icon.
    if (const CResourceImage* icon = PickRowIcon(IsSelected(row), imageId, m_selectedIcons, m_icons))
        icon->Draw(*gc, ToWx(layout.icon));

    const auto lines = SplitRowText(text);
    const auto drawLine = [&](std::size_t index, const wxFont& font, const wxColour& colour, const RowRect& box,
                              bool centred) {
        // A record may have fewer lines than the metrics allow; the missing ones stay blank.
        if (index >= lines.size() || box.Width() <= 0)
            return;
        SetCachedFont(*gc, font, colour);
        double height = 0;
        const wxString shown = FitLine(dc, *gc, font, lines[index], box.Width(), height);
        // A box from 10 to 40 with text 18 high puts the text at 16 when centred.
        const double y = centred ? box.top + (box.Height() - height) / 2 : box.top;
        // The state keeps the clip of the paint (the row, the window): a reset
        // clip would let later rows draw over the neighbouring windows.
        gc->PushState();
        gc->Clip(box.left, box.top, box.Width(), box.Height());
        gc->DrawText(shown, box.left, y);
        gc->PopState();
    };
    // A single line is centred in its box; with more lines each starts at the top of its own.
    if (m_metrics.lineCount <= 1) {
        drawLine(0, m_primaryFont, kPrimaryText, layout.firstLine, true);
    } else {
        drawLine(0, m_primaryFont, kPrimaryText, layout.firstLine, false);
        drawLine(1, m_secondaryFont, kSecondaryText, layout.secondLine, false);
        if (m_metrics.lineCount >= 3)
            drawLine(2, m_secondaryFont, kSecondaryText, layout.thirdLine, false);
    }

    // A filled pixel row: a stroked line would be blended over two rows.
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(kSeparator));
    // Starts at 0 and not at rect.x, so the line also crosses the left margin.
    gc->DrawRectangle(0, layout.separatorY, r.right, 1);
}

// Returns the line whole if it fits, else shortened with an ellipsis, and sets height for the text
// returned. The font must be the member itself, because the cache key tells the two fonts apart by
// address.
wxString CIconListCtrl::FitLine(wxDC& dc, wxGraphicsContext& gc, const wxFont& font, std::wstring_view line,
                               double width, double& height) const
{
    wxString text(line.data(), line.size());
    double textWidth = 0;
    gc.GetTextExtent(text, &textWidth, &height);
    if (textWidth <= width)
        return text;
    // Few lines are cut, and the DC's font is set only for them.
    std::wstring key = std::to_wstring(static_cast<int>(width)) + (&font == &m_primaryFont ? L"p" : L"s");
    // The key joins width, font letter and text: "Mail" at 120.7 in the primary font becomes
    // "120pMail". A resized column therefore finds no old cuts.
    key.append(line);
    auto found = m_cutLines.find(key);
    if (found == m_cutLines.end()) {
        constexpr std::size_t kMostCutLines = 4096;
        // A full cache is emptied as a whole, which bounds its memory without tracking which
        // entries are in use.
        if (m_cutLines.size() >= kMostCutLines)
            m_cutLines.clear();
        // Ellipsize measures with the DC's font, while the test above used the graphics context.
        dc.SetFont(font);
        found = m_cutLines
                    .emplace(std::move(key), wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, static_cast<int>(width),
                                                                  wxELLIPSIZE_FLAGS_NONE))
                    .first;
    }
    // Measured again because the height so far belongs to the uncut text, and the caller centres
    // by it.
    gc.GetTextExtent(found->second, &textWidth, &height);
    return found->second;
}

void CIconListCtrl::OnKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
        return; // rows have no columns to move between
    default:
        event.Skip();
    }
}

void CIconListCtrl::OnSelectionChanged(wxCommandEvent& event)
{
    // The event names the row just chosen; it alone stays selected.
    if (!m_checks.IsOn() && GetSelectedCount() > 1 && event.GetSelection() >= 0) {
        DeselectAll();
        // Select raises no wxEVT_LISTBOX, so this does not call the handler again.
        Select(event.GetSelection());
    }
    // Passed on only after the correction, so the handlers that follow find the selection already
    // settled.
    event.Skip();
}
