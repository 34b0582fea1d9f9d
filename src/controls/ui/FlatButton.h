#pragma once

#include <wx/control.h>

#include "controls/ui/CachedLook.h"

class wxGraphicsContext;

// How a flat button looks at one moment.
struct FlatButtonState {
    bool hovered = false;
    bool pressed = false;
    bool disabled = false;
};

// The base of the program's flat buttons: painted on a buffer, lighter under
// the mouse, focusable, clicked by the mouse, Space or Enter. A click sends
// wxEVT_BUTTON unless a subclass does something else with it.
class CFlatButton : public wxControl {
public:
    CFlatButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size);

    FlatButtonState GetState() const;
    bool IsHovered() const { return m_hovered; }
    // Paints the button as it looks in `state` (pictures and probes).
    void PaintTo(wxDC& dc, const FlatButtonState& state) const;

    void SetLabel(const wxString& label) override;
    bool Enable(bool enable = true) override;

protected:
    // Two-step creation for subclasses that make their window later.
    CFlatButton() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos, const wxSize& size);

    virtual void Paint(wxDC& dc, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const = 0;
    // A finished click.
    virtual void OnClick();
    // The button shows hover only while this holds.
    virtual bool ShowsHover() const { return true; }
    void SetHovered(bool hovered);
    wxSize DoGetBestClientSize() const override;
    wxVisualAttributes GetDefaultAttributes() const override;

    // Caption helpers for the painters.
    static wxSize MeasureText(wxGraphicsContext& gc, const wxString& text);
    static void DrawCentredText(wxGraphicsContext& gc, const wxString& text, const wxRect& rect);

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnKeyDown(wxKeyEvent& event);

    bool m_hovered = false;
    bool m_pressed = false;
    CCachedLook m_look;
};
