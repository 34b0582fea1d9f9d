#pragma once

#include <wx/colour.h>
#include <wx/font.h>

#include "controls/ControlGeometry.h"
#include "controls/Palette.h"

class wxDC;
class wxGraphicsContext;
class wxWindow;

// The whole-number design scale of the screen (1 up to 191 DPI).
int ScreenScaleX();
int ScreenScaleY();

// "Open Sans" at a fixed point size.
wxFont ControlFont(int points);
// A section heading: larger and heavier than the options under it.
wxFont HeadingFont();
// The caption cut to `width` on the DC's font with an ellipsis; a trailing
// count stays whole and the name before it is shortened.
wxString FitCaption(const wxString& caption, wxDC& dc, int width);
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
const wxColour kPane = ToWx(palette::kPane);
const wxColour kPaneHover = ToWx(palette::kPaneHover);
const wxColour kAccent = ToWx(palette::kAccent);
const wxColour kAccentText = ToWx(palette::kAccentText);
const wxColour kDanger = ToWx(palette::kDanger);
const wxColour kQuietFace = ToWx(palette::kQuietFace);
const wxColour kQuietText = ToWx(palette::kQuietText);
const wxColour kSelection = ToWx(palette::kSelection);
const wxColour kText = ToWx(palette::kText);
const wxColour kSecondaryText = ToWx(palette::kSecondaryText);
const wxColour kFrame = ToWx(palette::kFrame);
} // namespace look
