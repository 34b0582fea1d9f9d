#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>

#include "controls/EditFieldState.h"

class CFieldText;
class wxStaticText;

// The edit of a field row: a multi-line text that turns web addresses into
// links, grows to fit its text and never shrinks, and draws a one-pixel
// frame (blue while focused, grey when framed, else white). While
// g_bEditingField is false it takes no focus from code; a click into it
// starts an edit. Copy and cut go through CopyTextToClipboard. Sends TW_EVT_EDIT_GREW, TW_EVT_EDIT_CLICKED,
// TW_EVT_EDIT_FOCUS_LOST, TW_EVT_OPEN_LINK and, to its parent only,
// TW_EVT_EDIT_WHEEL.
class CTarnEditCtrl : public wxPanel {
public:
    CTarnEditCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long textStyle = 0);

    // Link clicks send TW_EVT_OPEN_LINK instead of starting an edit.
    void EnableLinks() { m_linksEnabled = true; }
    void SetText(const wxString& text);
    wxString GetText() const;
    void SetInactive() { m_state.SetInactive(); }
    void SetFramed();
    // A grey text over the edit while it is empty (also while focused, until
    // the first key); empty: none.
    void SetEmptyHint(const wxString& hint);
    bool IsHintShown() const;

    EditFrame GetFrame() const { return m_state.GetFrame(); }
    const CEditFieldState& GetState() const { return m_state; }
    wxTextCtrl* GetTextCtrl() const;

private:
    friend class CFieldText;
    void OnLeftDown(wxMouseEvent& event);
    void FinishClick();
    void OnTextUrl(wxTextUrlEvent& event);
    void OnFocusGained(wxFocusEvent& event);
    void OnFocusLost(wxFocusEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnCopyOrCut(wxClipboardTextEvent& event);
    void OnPaint(wxPaintEvent& event);
    // Grows to the height the wrapped text needs.
    void FitText();
    void ShowHint();
    void Send(wxEventType type, const wxString& text = {});

    CEditFieldState m_state;
    CFieldText* m_text = nullptr;
    wxStaticText* m_hint = nullptr;
    CGrowOnlyHeight m_height{0};
    bool m_linksEnabled = false;
    bool m_fitting = false;
};
