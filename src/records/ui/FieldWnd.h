#pragma once

#include <vector>

#include <wx/panel.h>

#include "controls/ui/Buttons.h"
#include "controls/ui/TarnEditCtrl.h"

// One row of the record details form: a separator line, the field's label
// above its value, and Copy, Generate and Mask beside the value. The form
// gives it texts and reads them back; presses and edit events go to the form
// as the events of FieldRowEvents.h.
class CFieldWnd : public wxPanel {
public:
    CFieldWnd() = default;

    // Creates the row and its children at `rect` in the parent.
    virtual bool CreateRow(wxWindow* parent, wxWindowID rowId, wxWindowID valueId, const wxRect& rect,
                           bool withButtons);

    // An empty label hides the label and shrinks it to nothing.
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override;
    virtual void SetValue(const wxString& value);
    virtual wxString GetValue() const;
    // Sizes the row to its parent's width and its value's lines.
    bool Layout() override;

    // The Mask button as the mask bit, Show All Passwords and the edit flag
    // ask; nothing when the row has no buttons.
    void UpdateMaskButton(bool masked);
    bool IsMasked() const;
    void ShowButtons(bool show);
    void SetFieldIndex(int index) { m_fieldIndex = index; }
    int GetFieldIndex() const { return m_fieldIndex; }
    // Appends the value edit (the form's tab order).
    void CollectTabStops(std::vector<wxWindow*>& stops) const;

    CTarnEditCtrl* GetLabelEdit() const { return m_label; }
    CTarnEditCtrl* GetValueEdit() const { return m_value; }
    CColoredButton* GetButton(int id) const;
    int GetMargin() const { return m_margin; }

protected:
    // The row window alone, white or see-through, with its event handlers.
    bool CreateWindow(wxWindow* parent, wxWindowID rowId, const wxRect& rect);
    CTarnEditCtrl* MakeEdit(wxWindowID id, const wxRect& rect, const wxFont& font, const wxColour& text);
    // A flat button with the rows' look, sized to its caption.
    CColoredButton* MakeButton(wxWindowID id, const wxString& caption, const wxPoint& pos);
    // Lines the edit's text needs at its present width.
    static int LineCount(const CTarnEditCtrl& edit);
    // Gives the value its width, which does not depend on its lines, and
    // counts the lines it needs there.
    int LinesAtWidth(int width);
    // Height plus external leading.
    static int LineHeight(const wxFont& font);
    int SeparatorHeight() const { return m_showSeparator ? kSeparatorHeight : 0; }
    int LabelHeight() const;
    void SendRowEvent(wxEventType type, wxWindowID id);

    static constexpr int kSeparatorHeight = 2;
    bool m_showSeparator = true;
    CTarnEditCtrl* m_label = nullptr;
    CTarnEditCtrl* m_value = nullptr;
    CColoredButton* m_buttons[3] = {};
    bool m_buttonsShown = false;
    int m_fieldIndex = 0;
    int m_margin = 10;

private:
    void OnPaint(wxPaintEvent& event);
    void OnEditGrew(wxCommandEvent& event);
    void OnEditFocusLost(wxCommandEvent& event);
    void OnMaskPressed();
};

// A one-line edit that leaves the wheel to its parent, which scrolls.
class CEditEx : public wxTextCtrl {
public:
    CEditEx(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
};
