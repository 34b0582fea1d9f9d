#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/region.h>
#include <wx/vlbox.h>

#include "controls/IconListLayout.h"
#include "controls/IconListRows.h"
#include "controls/ui/CachedLook.h"
#include "controls/ui/ResourceImage.h"

class wxDC;
class wxGraphicsContext;

// The owner-drawn list under the program's long lists: per row an optional
// round check mark, an icon from an icon list by the row's image id, and one
// to three lines of text. Rows come from an IIconListRows, read only when
// drawn. Always created with multiple selection: out of check mode a choice
// of several rows is cut back to the current one.
class CIconListCtrl : public wxVListBox {
public:
    CIconListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);

    // Call both before rows are drawn: fonts first, then the line count.
    void SetItemFont(const wxString& faceName, double pointSize);
    void SetLineCount(int lineCount);
    const wxFont& GetItemFont() const { return m_primaryFont; }
    void SetImageList(const CResourceImageList* icons);
    void SetSelectedImageList(const CResourceImageList* icons);

    // The row source is not owned; call RefreshRows when its count changed.
    void SetRows(const IIconListRows* rows);
    void RefreshRows();
    using wxVListBox::RefreshRows; // a range of rows

    void ToggleCheckMode();
    bool IsCheckMode() const { return m_checks.IsOn(); }
    // False for a row without a mark (added after check mode was turned on).
    bool ToggleItemCheck(std::size_t row);
    bool IsItemChecked(std::size_t row) const { return m_checks.IsChecked(row); }
    void CheckAll();
    void UncheckAll();
    int GetCheckedCount() const;

    // The selected row out of check mode; wxNOT_FOUND when none.
    int GetSelectedRow() const;
    // Selects the row; out of check mode it becomes the only selected one.
    void SelectRow(std::size_t row);
    // Selects the row and scrolls it into view; a row outside the list
    // clears the selection.
    void ShowSelectedRow(int row);

    const IconListMetrics& GetMetrics() const { return m_metrics; }
    int GetItemHeight() const { return ItemHeight(m_metrics, m_scaleY); }
    int GetScaleX() const { return m_scaleX; }

    // Draws one row; `reserved` is kept free at the right end of the first
    // line for a subclass's own mark.
    void DrawRow(wxDC& dc, const wxRect& rect, std::size_t row, int reserved, bool highlighted) const;

    // Every change of what the list shows comes through these: the rows
    // they name are drawn again at the next paint.
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;

protected:
    // Subclasses draw their own marks around DrawRow.
    virtual void DrawItem(wxDC& dc, const wxRect& rect, std::size_t row, bool highlighted) const;

    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC&, const wxRect&, size_t) const override {}
    wxCoord OnMeasureItem(size_t n) const override;
    wxVisualAttributes GetDefaultAttributes() const override;

private:
    void OnPaintRows(wxPaintEvent& event);
    // Draws the rows of the stale part into the kept picture.
    void DrawStaleRows();
    // The graphics context of the paint under way on `dc`, made by its first
    // row; a DC outside a paint gets one of its own in `own`.
    wxGraphicsContext* ContextFor(wxDC& dc, std::unique_ptr<wxGraphicsContext>& own) const;
    // The line cut to `width` with an ellipsis; `font` is set on `gc`.
    wxString FitLine(wxDC& dc, wxGraphicsContext& gc, const wxFont& font, std::wstring_view line, double width,
                     double& height) const;
    void OnKeyDown(wxKeyEvent& event);
    void OnSelectionChanged(wxCommandEvent& event);
    void RemeasureRows();

    const IIconListRows* m_rows = nullptr;
    const CResourceImageList* m_icons = nullptr;
    const CResourceImageList* m_selectedIcons = nullptr;
    wxFont m_primaryFont;
    wxFont m_secondaryFont;
    int m_primaryHeight = 0;
    int m_secondaryHeight = 0;
    int m_scaleX = 1;
    int m_scaleY = 1;
    IconListMetrics m_metrics;
    CCheckMarks m_checks;
    CResourceImage m_checkedImage;
    CResourceImage m_uncheckedImage;
    CCachedLook m_look;
    bool m_painting = false;
    mutable const wxDC* m_paintDc = nullptr;
    mutable std::unique_ptr<wxGraphicsContext> m_paintContext;
    // Lines too long for their box, by font, width and text, as drawn; until
    // the rows change.
    mutable std::unordered_map<std::wstring, wxString> m_cutLines;
    // The list as last drawn, from row m_keptFirst on: a paint the toolkit
    // asks for on its own (the overlay scroll bar fading in and out, a
    // window moved away) copies it instead of drawing every row again.
    wxBitmap m_kept;
    std::size_t m_keptFirst = 0;
    wxColour m_keptBackground;
    wxRegion m_stale;
};
