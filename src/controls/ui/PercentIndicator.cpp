/*
 * Draws a ring gauge with a number in its centre. SetValues stores the figures and asks for a
 * repaint; the paint handler and direct callers share PaintTo, which takes its geometry from
 * LayoutRing.
 */
#include "controls/ui/PercentIndicator.h"

#include <cmath>
#include <memory>

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include "controls/ControlGeometry.h"
#include "controls/ui/ControlLook.h"

CPercentIndicator::CPercentIndicator(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_font(ControlFont(10))
{
    // wxAutoBufferedPaintDC requires this style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        PaintTo(dc);
    });
}

// The two are independent: `percent` sets the arc, `value` is the number printed.
void CPercentIndicator::SetValues(int percent, int value)
{
    m_percent = percent;
    m_value = value;
    Refresh();
}

void CPercentIndicator::PaintTo(wxDC& dc) const
{
    const wxSize size = GetClientSize();
    std::unique_ptr<wxGraphicsContext> gc(MakeWhiteContext(dc, size));
    if (!gc)
        return;

    const RingGeometry ring = LayoutRing(size.x, size.y, m_percent, ScreenScaleX());
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    gc->SetPen(wxPen(wxColour(229, 229, 229), static_cast<int>(ring.penWidth)));
    gc->DrawEllipse(ring.left, ring.top, ring.size, ring.size);
    if (ring.sweepDegrees > 0) {
        const double radius = ring.size / 2;
        // The layout is in degrees, AddArc takes radians: 90 becomes M_PI / 2.
        const double start = ring.startDegrees * M_PI / 180.0;
        const double end = (ring.startDegrees + ring.sweepDegrees) * M_PI / 180.0;
        wxGraphicsPath arc = gc->CreatePath();
        arc.AddArc(ring.left + radius, ring.top + radius, radius, start, end, true);
        gc->SetPen(wxPen(look::kAccent, static_cast<int>(ring.penWidth)));
        gc->StrokePath(arc);
    }
    gc->SetFont(m_font, look::kAccent);
    const wxString text = wxString::Format("%d", m_value);
    double w = 0, h = 0;
    gc->GetTextExtent(text, &w, &h);
    // Centres the text by its measured size: in a ring of 100, a text 20 wide starts 40 from the
    // left.
    gc->DrawText(text, ring.left + (ring.size - w) / 2, ring.top + (ring.size - h) / 2);
}
