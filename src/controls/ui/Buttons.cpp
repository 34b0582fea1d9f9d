/*
 * Paints the flat buttons and keeps their checked states. Each Paint fills the background first,
 * then adds borders or pictures and the caption, taking colours from the button state or the
 * stored flags. Setters store a value and call Refresh, so the change shows at the next paint.
 * Clicks pass through OnClick, where a checkable button flips its state before the base class
 * handles the click.
 */
#include "controls/ui/Buttons.h"

#include <wx/graphics.h>
#include <wx/settings.h>

#include "controls/ui/ControlLook.h"

namespace {

// Converts position and size to edges, with right and bottom one past the last pixel.
RowRect ToRow(const wxRect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

void FillRect(wxGraphicsContext& gc, const wxRect& r, const wxColour& colour)
{
    // Without a pen the shape gets no outline, which would otherwise spill past the rectangle.
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(colour));
    gc.DrawRectangle(r.x, r.y, r.width, r.height);
}

void StrokeLine(wxGraphicsContext& gc, const wxColour& colour, double x1, double y1, double x2, double y2)
{
    gc.SetPen(wxPen(colour, 1));
    gc.StrokeLine(x1, y1, x2, y2);
}

} // namespace

CColorBGButton::CColorBGButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                               const wxSize& size, const wxColour& background, const wxColour& text)
    : CFlatButton(parent, id, label, pos, size), m_background(background), m_text(text), m_font(ControlFont(9))
{
    // The window gets the font that Paint draws with, so that measuring by the window's font
    // agrees with the picture.
    SetFont(m_font);
}

void CColorBGButton::Paint(wxDC&, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const
{
    const ColorBGLayout layout = LayoutColorBGButton(ToRow(rect), state.pressed, state.disabled);
    FillRect(gc, ToWx(layout.fill), m_background);
    // White at 128 of 255, about half opaque, goes over the fill but under the caption, so only
    // the background is lightened.
    if (layout.veil)
        FillRect(gc, ToWx(layout.fill), wxColour(255, 255, 255, 128));
    SetCachedFont(gc, m_font, m_text);
    DrawCentredText(gc, GetLabel(), ToWx(layout.text));
}

CColoredButton::CColoredButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                               const wxSize& size)
    : CFlatButton(parent, id, label, pos, size)
{
}

void CColoredButton::SetFaceColor(const wxColour& face)
{
    m_face = face;
    Refresh();
}

void CColoredButton::SetTextColor(const wxColour& text)
{
    m_text = text;
    Refresh();
}

// Does not go through OnClick, so setting the state from code does not act as a click.
bool CColoredButton::SetChecked(bool checked)
{
    const bool previous = m_checked.Set(checked);
    Refresh();
    return previous;
}

void CColoredButton::OnClick()
{
    // Only a check box flips. It does so before the base call, so a handler run by that call reads
    // the new state from IsChecked.
    if (m_checkBox) {
        m_checked.Click();
        Refresh();
    }
    CFlatButton::OnClick();
}

void CColoredButton::Paint(wxDC&, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const
{
    FillRect(gc, rect, m_face);
    // A checked button takes the pressed border, so it goes on looking held down after the mouse
    // is released.
    const BorderColours border = ColoredButtonBorder(state.pressed || m_checked.IsChecked());
    // The context puts one-pixel lines on whole pixels itself.
    const int right = rect.GetRight();
    // GetRight and GetBottom are the last pixels inside: x 0 and width 80 give 79, which keeps the
    // border within the button.
    const int bottom = rect.GetBottom();
    StrokeLine(gc, ToWx(border.topLeft), rect.x, bottom, rect.x, rect.y);
    StrokeLine(gc, ToWx(border.topLeft), rect.x, rect.y, right, rect.y);
    // Drawn after the top and left lines, so this colour wins at the two corners where the pairs
    // meet.
    StrokeLine(gc, ToWx(border.bottomRight), right, rect.y, right, bottom);
    StrokeLine(gc, ToWx(border.bottomRight), right, bottom, rect.x, bottom);
    SetCachedFont(gc, GetFont(), state.disabled ? wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT) : m_text);
    DrawCentredText(gc, GetLabel(), rect);
}

CPngButton::CPngButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size)
    : CFlatButton(parent, id, label, pos, size)
{
}

void CPngButton::SetImages(int imageResourceId, int secondResourceId, const wxColour& text)
{
    // Freed before loading, so that a failed load does not leave the former picture on show.
    m_image.Free();
    m_secondImage.Free();
    (void)m_image.LoadFromResource(imageResourceId, 0, 24);
    (void)m_secondImage.LoadFromResource(secondResourceId, 0, 24);
    m_text = text;
    Refresh();
}

void CPngButton::Paint(wxDC&, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const
{
    // Pressed is tested before hovered, since the mouse is normally over a button while pressing
    // it.
    const wxColour fill = state.pressed   ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)
                          : state.hovered ? look::kPaneHover
                                          : look::kPane;
    FillRect(gc, rect, fill);
    SetCachedFont(gc, GetFont(), state.disabled ? wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT) : m_text);
    // Measured after the font is set, because the context measures with its current font.
    const wxSize text = MeasureText(gc, GetLabel());
    const PngButtonLayout layout =
        LayoutPngButton(rect.width, rect.height, m_image.GetWidth(), m_image.GetHeight(), text.x, ScreenScaleX());
    const wxColour border = wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVEBORDER);
    // Only the top and right edges get a line.
    StrokeLine(gc, border, rect.x, rect.y, rect.GetRight() + 1, rect.y);
    StrokeLine(gc, border, rect.GetRight(), rect.y, rect.GetRight(), rect.GetBottom() + 1);
    m_image.Draw(gc, wxRect(layout.imageX, layout.imageY, m_image.GetWidth(), m_image.GetHeight()));
    if (!GetLabel().empty())
        gc.DrawText(GetLabel(), layout.textLeft, rect.y + (rect.height - text.y) / 2);
}

CToggleButton::CToggleButton(wxWindow* parent, wxWindowID id, const wxString& label, int offImageId, int onImageId,
                             const wxPoint& pos, const wxSize& size)
    : CFlatButton(parent, id, label, pos, size)
{
    (void)m_offImage.LoadFromResource(offImageId, 0, 24);
    (void)m_onImage.LoadFromResource(onImageId, 1, 24);
}

bool CToggleButton::SetChecked(bool checked)
{
    const bool previous = m_checked.Set(checked);
    Refresh();
    return previous;
}

void CToggleButton::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    Refresh();
}

void CToggleButton::OnClick()
{
    // Flipped before the base call, so that a handler of the click already sees the new state.
    m_checked.Click();
    Refresh();
    CFlatButton::OnClick();
}

// The button state is unused: pressed and disabled buttons are painted like any other.
void CToggleButton::Paint(wxDC&, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState&) const
{
    FillRect(gc, rect, m_transparent ? *wxWHITE : look::kPane);
    // Width kept free for the picture: at scale 2 it is 48, so a 200-pixel button centres its
    // caption in the remaining 152.
    const int s = ScreenScaleY() * 24;
    const wxRect image = ToWx(ToggleImageRect(ToRow(rect), ScreenScaleY()));
    const bool checked = m_checked.IsChecked();
    (checked ? m_onImage : m_offImage).Draw(gc, image);
    SetCachedFont(gc, GetFont(), checked ? look::kAccent : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    DrawCentredText(gc, GetLabel(), wxRect(rect.x + s, rect.y, rect.width - s, rect.height));
}
