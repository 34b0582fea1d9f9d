#pragma once

#include <functional>

#include <wx/vscroll.h>

#include "records/IconGridLayout.h"

class CResourceImageList;

// The icons of a list as a grid that fills its width and scrolls down by
// rows, never sideways. One icon is selected; a click or the arrow keys
// select, a double click or Enter activates. Reads the list when it paints,
// so a reloaded list shows after Reload().
class CIconGridCtrl : public wxVScrolledWindow {
public:
    CIconGridCtrl(wxWindow* parent, wxWindowID id, CResourceImageList& icons, const wxSize& size);

    // Lays the grid out again for the list's present count.
    void Reload();
    int GetSelection() const { return m_selected; }
    // Selects (or, for -1, clears) and scrolls the icon into view.
    void SetSelection(int index);
    void EnsureVisible(int index);

    const IconGridLayout& GetLayout() const { return m_grid; }
    // The icon's cell in client coordinates; empty while scrolled away.
    wxRect GetCellRect(int index) const;

    // The person chose an icon (click or keys); and activated one.
    void SetOnSelect(std::function<void(int)> onSelect) { m_onSelect = std::move(onSelect); }
    void SetOnActivate(std::function<void(int)> onActivate) { m_onActivate = std::move(onActivate); }

private:
    wxCoord OnGetRowHeight(size_t row) const override;
    void LayOut();
    int WholeRowsShown() const;
    void Choose(int index);
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);

    CResourceImageList& m_icons;
    IconGridLayout m_grid;
    int m_cell = 0;
    int m_selected = -1;
    std::function<void(int)> m_onSelect;
    std::function<void(int)> m_onActivate;
};
