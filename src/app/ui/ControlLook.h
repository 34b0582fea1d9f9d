#pragma once

#include <wx/colour.h>
#include <wx/font.h>

#include "app/ControlGeometry.h"

class wxGraphicsContext;
class wxWindow;

// The whole-number design scale of the screen (1 up to 191 DPI).
int ScreenScaleX();
int ScreenScaleY();

// "Open Sans" at a fixed point size.
wxFont ControlFont(int points);
// The font's line height on the screen.
int FontCharHeight(const wxFont& font);

inline wxColour ToWx(const Rgb& c)
{
    return {c.r, c.g, c.b};
}
inline wxRect ToWx(const RowRect& r)
{
    return {r.left, r.top, r.Width(), r.Height()};
}

// A graphics context on the DC with the smoothing the owner-drawn controls
// use.
wxGraphicsContext* MakeSmoothContext(wxDC& dc);
// The same, with the control's `size` painted white first.
wxGraphicsContext* MakeWhiteContext(wxDC& dc, const wxSize& size);

namespace look {
const wxColour kPane(225, 233, 241);
const wxColour kPaneHover(235, 243, 251);
const wxColour kAccent(0, 127, 255);
const wxColour kAccentText(245, 245, 245);
const wxColour kSelection(204, 228, 255);
const wxColour kText(60, 60, 60);
const wxColour kFrame(200, 200, 200);
} // namespace look
