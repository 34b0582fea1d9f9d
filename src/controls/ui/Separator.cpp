#include "controls/ui/Separator.h"

#include <wx/dcbuffer.h>
#include <wx/dialog.h>
#include <wx/settings.h>

#include "controls/SeparatorGeometry.h"

CSeparator::CSeparator(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxTRANSPARENT_WINDOW)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        // Outside a dialog the line lies on its parent's own colour.
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        Draw(dc);
    });
}

void CSeparator::Draw(wxDC& dc) const
{
    const wxSize size = GetClientSize();
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    // A dialog's separator lies on the button face; panes keep their colour.
    if (dynamic_cast<const wxDialog*>(GetParent()) != nullptr) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.DrawRectangle(0, 0, size.x, size.y);
    }
    const SeparatorLines lines = SeparatorGeometry(0, 0, size.x, size.y);
    // One-pixel rectangles: lines of the toolkit's painters straddle pixels.
    const auto drawLine = [&](const SeparatorLine& line, wxSystemColour colour) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(colour)));
        if (lines.horizontal)
            dc.DrawRectangle(line.x, line.y, line.length, 1);
        else
            dc.DrawRectangle(line.x, line.y, 1, line.length);
    };
    drawLine(lines.shadow, wxSYS_COLOUR_BTNSHADOW);
    drawLine(lines.light, wxSYS_COLOUR_3DLIGHT);
    dc.SetBrush(oldBrush);
    dc.SetPen(oldPen);
}
