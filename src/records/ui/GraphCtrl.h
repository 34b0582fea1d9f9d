#pragma once

#include <string>
#include <vector>

#include <wx/control.h>
#include <wx/font.h>
#include <wx/pen.h>

// The dashboard's line graph: one point per month, joined by a line, over a
// grid whose vertical scale follows the largest value. Until it has data it
// shows one line of text in the middle. Painted on a buffer.
class CGraphCtrl : public wxControl {
public:
    CGraphCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

    // Month labels (8-bit texts) and one value per label, oldest first.
    void SetData(const std::vector<std::string>& labels, const std::vector<int>& values);
    // Shown while there are no labels.
    void SetMessage(const wxString& text);

    const std::vector<std::string>& GetLabels() const { return m_labels; }
    const std::vector<int>& GetValues() const { return m_values; }
    const wxString& GetMessage() const { return m_message; }

    // Paints the graph into a DC of the control's size (pictures and probes).
    void PaintTo(wxDC& dc) const;

private:
    std::vector<std::string> m_labels;
    std::vector<int> m_values;
    wxPen m_gridPen;
    wxPen m_axisPen;
    wxPen m_linePen;
    wxFont m_font;
    int m_fontHeight = 0;
    wxString m_message;
};
