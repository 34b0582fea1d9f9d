#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <wx/font.h>
#include <wx/window.h>

class wxGraphicsContext;

// A window's default colours and font, read from the toolkit once. Asking
// the toolkit makes a widget or walks its style every time, and every paint
// asks (the paint DC takes the window's colours and font). Read again after
// a theme change (wxEVT_SYS_COLOUR_CHANGED anywhere in the program).
class CCachedLook {
public:
    const wxVisualAttributes& Get(const std::function<wxVisualAttributes()>& read) const;

private:
    mutable std::optional<wxVisualAttributes> m_look;
    mutable std::uint64_t m_theme = 0;
};

// Sets the font and colour of text drawn next on `gc`. Making a graphics font
// asks the X server where the window is (for its DPI), so each font is made
// once and kept: the text is laid out by Pango, which does not use that DPI.
void SetCachedFont(wxGraphicsContext& gc, const wxFont& font, const wxColour& colour);
