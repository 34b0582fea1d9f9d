#pragma once

#include <string>

#include <wx/panel.h>
#include <wx/srchctrl.h>
#include <wx/textctrl.h>

#include "controls/ui/FlatButton.h"
#include "controls/ui/ResourceImage.h"

// The search box of the list panes: a hint while empty, a cancel button
// while it holds text, TW_EVT_SEARCH_CHANGED on every change of its text,
// also when the cancel button empties it.
class CSearchEdit : public wxSearchCtrl {
public:
    CSearchEdit(wxWindow* parent, wxWindowID id, const wxString& hint, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    bool IsCancelShown() const { return m_cancelShown; }
    // Replaces the text as the program does, without a change event.
    void ChangeText(const wxString& text);

private:
    void OnText(wxCommandEvent& event);

    bool m_cancelShown = false;
};

// The small picture button at the right end of an edit: a 16-pixel picture
// on white, one pixel lower while pressed. It is for the mouse: Tab goes from
// the edit to the next field, never to it.
class CEditImageButton : public CFlatButton {
public:
    CEditImageButton(wxWindow* parent, wxWindowID id);
    void SetImage(const CResourceImage* image);
    bool AcceptsFocusFromKeyboard() const override { return false; }

protected:
    void Paint(wxDC& dc, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const override;

private:
    const CResourceImage* m_image = nullptr;
};

// A password box with an eye at its right end that shows or hides the
// typed text; hidden characters show as U+25CF.
class CPasswordEdit : public wxPanel {
public:
    CPasswordEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    wxTextCtrl* GetTextCtrl() const { return m_text; }
    CEditImageButton* GetEyeButton() const { return m_eye; }
    bool IsRevealed() const { return m_revealed; }
    // What the eye does.
    void ToggleReveal();
    // The id of the picture the eye shows now: 458 hidden, 457 revealed.
    int GetEyeImageId() const;
    // Whether the entry itself shows its characters.
    bool IsTextVisible() const;

private:
    wxTextCtrl* m_text = nullptr;
    CEditImageButton* m_eye = nullptr;
    CResourceImage m_showImage;
    CResourceImage m_hideImage;
    bool m_revealed = false;
};
