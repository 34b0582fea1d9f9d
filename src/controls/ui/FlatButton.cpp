/*
 * Turns mouse, key and focus events into the looks and clicks of a button whose drawing is left to
 * subclasses. The handlers keep m_hovered and m_pressed and request a repaint; OnPaint then passes
 * a snapshot from GetState through PaintTo to the subclass's Paint. A completed mouse click or a
 * key press ends in the virtual OnClick, which by default sends wxEVT_BUTTON. A subclass using the
 * default constructor must call Create before the button is used.
 */
#include "controls/ui/FlatButton.h"

#include <memory>

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include "controls/ui/ControlLook.h"

CFlatButton::CFlatButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size)
{
    (void)Create(parent, id, label, pos, size);
}

bool CFlatButton::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size)
{
    // wxWANTS_CHARS lets Enter reach OnKeyDown instead of being taken for dialog navigation. A
    // resize must repaint everything because centred content moves.
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE))
        return false;
    // wxAutoBufferedPaintDC needs this style, which also stops the background from being erased
    // before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::SetLabel(label);
    Bind(wxEVT_PAINT, &CFlatButton::OnPaint, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& event) {
        SetHovered(true);
        event.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        SetHovered(false);
        event.Skip();
    });
    Bind(wxEVT_LEFT_DOWN, &CFlatButton::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click, not as a button-down; without
    // this binding that click would be lost.
    Bind(wxEVT_LEFT_DCLICK, &CFlatButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CFlatButton::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CFlatButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CFlatButton::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    });
    return true;
}

FlatButtonState CFlatButton::GetState() const
{
    return {m_hovered && ShowsHover(), m_pressed, !IsEnabled()};
}

void CFlatButton::PaintTo(wxDC& dc, const FlatButtonState& state) const
{
    std::unique_ptr<wxGraphicsContext> gc(MakeSmoothContext(dc));
    if (gc)
        Paint(dc, *gc, wxRect(GetClientSize()), state);
}

void CFlatButton::SetLabel(const wxString& label)
{
    wxControl::SetLabel(label);
    Refresh();
}

bool CFlatButton::Enable(bool enable)
{
    const bool changed = wxControl::Enable(enable);
    // Dropping the press here means that a later button release does not count as a click.
    if (!enable)
        m_pressed = false;
    Refresh();
    return changed;
}

void CFlatButton::OnClick()
{
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    ProcessWindowEvent(event);
}

void CFlatButton::SetHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    Refresh();
    Update();
}

wxSize CFlatButton::DoGetBestClientSize() const
{
    wxSize text = GetTextExtent(GetLabel());
    // Leaves 12 pixels at each side and 6 above and below: a caption of 50 by 15 gives 74 by 27.
    return {text.x + 24, text.y + 12};
}

wxVisualAttributes CFlatButton::GetDefaultAttributes() const
{
    return m_look.Get([this] { return wxControl::GetDefaultAttributes(); });
}

wxSize CFlatButton::MeasureText(wxGraphicsContext& gc, const wxString& text)
{
    if (text.empty())
        return {0, 0};
    double w = 0, h = 0;
    gc.GetTextExtent(text, &w, &h);
    return {static_cast<int>(w), static_cast<int>(h)};
}

void CFlatButton::DrawCentredText(wxGraphicsContext& gc, const wxString& text, const wxRect& rect)
{
    const wxSize size = MeasureText(gc, text);
    gc.DrawText(text, rect.x + (rect.width - size.x) / 2, rect.y + (rect.height - size.y) / 2);
}

void CFlatButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    PaintTo(dc, GetState());
}

void CFlatButton::OnLeftDown(wxMouseEvent& event)
{
    if (!IsEnabled())
        return;
    SetFocus();
    m_pressed = true;
    // The capture brings the release here even when the mouse has left the button. Capturing twice
    // is an error in wx, hence the test.
    if (!HasCapture())
        CaptureMouse();
    Refresh();
    event.Skip();
}

void CFlatButton::OnLeftUp(wxMouseEvent& event)
{
    // The press is cleared and the mouse released before OnClick runs, since a handler may open a
    // dialog or disable the button. Releasing outside the button cancels the click.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (HasCapture())
        ReleaseMouse();
    Refresh();
    event.Skip();
    if (wasPressed && IsEnabled() && wxRect(GetClientSize()).Contains(event.GetPosition()))
        OnClick();
}

void CFlatButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    m_pressed = false;
    Refresh();
}

void CFlatButton::OnKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_SPACE:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (IsEnabled())
            OnClick();
        return;
    default:
        // wxWANTS_CHARS also brings Tab here, so navigation has to be passed on by hand.
        if (!HandleAsNavigationKey(event))
            event.Skip();
    }
}
