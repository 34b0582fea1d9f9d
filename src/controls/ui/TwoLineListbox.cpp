/*
 * Paints each row of a virtual list box as a title, an optional smaller line under it and a
 * separator. The constructor measures the fonts and the screen scale once, and both the row height
 * and the layout are worked out from those stored numbers. The row texts are not kept here but
 * asked of the subclass at each draw.
 */
#include "controls/ui/TwoLineListbox.h"

#include "controls/ui/ListKeys.h"

#include <wx/dc.h>

#include "controls/ControlGeometry.h"
#include "controls/ui/ControlLook.h"

namespace {

const wxColour kTitle(60, 60, 60);
const wxColour kDetail = look::kSecondaryText;
const wxColour kSelected = look::kSelection;

} // namespace

CTwoLineListbox::CTwoLineListbox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxVListBox(parent, id, pos, size, style), m_titleFont(ControlFont(10)), m_detailFont(ControlFont(8)),
      m_scaleX(ScreenScaleX()), m_scaleY(ScreenScaleY())
{
    SetBackgroundColour(*wxWHITE);
    IgnoreMoveKeysWhenEmpty(*this);
    m_titleHeight = FontCharHeight(m_titleFont);
    m_detailHeight = FontCharHeight(m_detailFont);
    // What a plain list row of the window's font is tall.
    m_baseHeight = FontCharHeight(GetFont());
}

wxVisualAttributes CTwoLineListbox::GetDefaultAttributes() const
{
    return m_look.Get([this] { return wxVListBox::GetDefaultAttributes(); });
}

int CTwoLineListbox::GetRowHeight() const
{
    return TwoLineRowHeight(m_baseHeight, m_titleHeight, m_detailHeight, m_scaleY);
}

wxCoord CTwoLineListbox::OnMeasureItem(size_t) const
{
    return GetRowHeight();
}

// The frame needs both the list's focus and the current row, so a selected row keeps its fill when
// the list loses the focus but shows no frame.
void CTwoLineListbox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const
{
    DrawRow(dc, rect, n, IsSelected(n), HasFocus() && IsCurrent(n));
}

void CTwoLineListbox::DrawRow(wxDC& dc, const wxRect& rect, size_t row, bool selected, bool focused) const
{
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(selected ? kSelected : *wxWHITE));
    dc.DrawRectangle(rect);
    if (focused) {
        dc.SetPen(wxPen(look::kFrame, 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(rect);
    }
    // RowRect takes edges, not sizes: a row at y 40 that is 30 high gives a bottom of 70.
    const RowRect r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    const TwoLineLayout layout = LayoutTwoLineRow(r, m_scaleX, m_scaleY, m_detailHeight);
    dc.SetFont(m_titleFont);
    dc.SetTextForeground(kTitle);
    dc.DrawText(GetFirstLineText(row), layout.textLeft, layout.titleTop);
    const wxString second = GetSecondLineText(row);
    // The layout does not know whether there is a second line, so without one the title keeps its
    // place and the row its height.
    if (!second.empty()) {
        dc.SetFont(m_detailFont);
        dc.SetTextForeground(kDetail);
        dc.DrawText(second, layout.textLeft, layout.detailTop);
    }
    dc.SetPen(wxPen(look::kFrame, layout.separatorWidth));
    dc.DrawLine(r.left, layout.separatorY, r.right, layout.separatorY);
}
