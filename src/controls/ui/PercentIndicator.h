#pragma once

#include <wx/control.h>
#include <wx/font.h>

// A dashboard gauge: a light grey circle, a blue arc from the top clockwise
// for the percentage and a number in the middle.
class CPercentIndicator : public wxControl {
public:
    CPercentIndicator(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize);

    void SetValues(int percent, int value);
    int GetPercent() const { return m_percent; }
    int GetValue() const { return m_value; }
    // Paints the gauge into a DC of the control's size (pictures and probes).
    void PaintTo(wxDC& dc) const;

private:
    wxFont m_font;
    int m_percent = 0;
    int m_value = 0;
};
