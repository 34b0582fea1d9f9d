#pragma once

#include <wx/font.h>
#include <wx/vlbox.h>

#include "controls/ui/CachedLook.h"

// An owner-drawn list whose rows have a title and a smaller grey line under
// it, with a separator; subclasses give both texts of each row.
class CTwoLineListbox : public wxVListBox {
public:
    CTwoLineListbox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE);

    virtual wxString GetFirstLineText(size_t row) const = 0;
    virtual wxString GetSecondLineText(size_t row) const = 0;

    int GetRowHeight() const;
    // Draws one row as the list does (pictures and probes).
    void DrawRow(wxDC& dc, const wxRect& rect, size_t row, bool selected, bool focused) const;

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC&, const wxRect&, size_t) const override {}
    wxCoord OnMeasureItem(size_t n) const override;
    wxVisualAttributes GetDefaultAttributes() const override;

private:
    wxFont m_titleFont;
    wxFont m_detailFont;
    int m_titleHeight = 0;
    int m_detailHeight = 0;
    int m_baseHeight = 0;
    // The screen's scale, read once: each reading asks the X server.
    int m_scaleX = 1;
    int m_scaleY = 1;
    CCachedLook m_look;
};
