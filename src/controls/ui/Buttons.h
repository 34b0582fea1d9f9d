#pragma once

#include <wx/colour.h>
#include <wx/font.h>

#include "controls/ControlGeometry.h"
#include "controls/ui/ControlLook.h"
#include "controls/ui/FlatButton.h"
#include "controls/ui/ResourceImage.h"

// A flat push button of one colour with a centred caption: the blue action
// buttons (white-ish text on the accent blue unless told otherwise).
class CColorBGButton : public CFlatButton {
public:
    CColorBGButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, const wxColour& background = look::kAccent,
                   const wxColour& text = look::kAccentText);

protected:
    void Paint(wxDC& dc, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const override;

private:
    wxColour m_background;
    wxColour m_text;
    wxFont m_font;
};

// A face-coloured button with a light border (Copy, Generate, Mask of the
// field rows). As a check box (Mask) each click flips its checked state,
// which shows as pressed.
class CColoredButton : public CFlatButton {
public:
    CColoredButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);

    void SetFaceColor(const wxColour& face);
    void SetTextColor(const wxColour& text);
    void SetCheckBox(bool checkBox) { m_checkBox = checkBox; }
    bool IsChecked() const { return m_checked.IsChecked(); }
    // Returns the previous state.
    bool SetChecked(bool checked);

protected:
    void Paint(wxDC& dc, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const override;
    void OnClick() override;

private:
    wxColour m_face = *wxWHITE;
    wxColour m_text = wxColour(60, 60, 60);
    bool m_checkBox = false;
    CToggleState m_checked;
};

// A small picture and a caption side by side on the pale pane colour, which
// lightens under the mouse (record toolbar, list panes).
class CPngButton : public CFlatButton {
public:
    CPngButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

    // Both pictures at 24 pixels; the second is kept and not drawn. A
    // picture that does not load leaves the button without one.
    void SetImages(int imageResourceId, int secondResourceId, const wxColour& text);

protected:
    void Paint(wxDC& dc, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const override;

private:
    CResourceImage m_image;
    CResourceImage m_secondImage;
    wxColour m_text = wxColour(60, 60, 60);
};

// An on/off button: one of two pictures beside its caption; every click
// flips it and still reaches the parent as wxEVT_BUTTON.
class CToggleButton : public CFlatButton {
public:
    CToggleButton(wxWindow* parent, wxWindowID id, const wxString& label, int offImageId, int onImageId,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    bool IsChecked() const { return m_checked.IsChecked(); }
    // Repaints at once; returns the previous state.
    bool SetChecked(bool checked);
    // On white instead of the pane colour.
    void SetTransparent(bool transparent);
    using CFlatButton::SetTransparent; // the window's alpha, kept in reach

protected:
    void Paint(wxDC& dc, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const override;
    void OnClick() override;
    bool ShowsHover() const override { return false; }

private:
    CResourceImage m_offImage;
    CResourceImage m_onImage;
    CToggleState m_checked;
    bool m_transparent = false;
};
