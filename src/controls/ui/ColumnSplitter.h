#pragma once

#include <wx/splitter.h>

// Colours of the bars and of the frames around the columns.
wxColour BarBackgroundColour();

// Two columns side by side, split by a thin flat sash in the bar colour, each
// column framed in two greys. A column can be hidden keeping its width and be
// shown again, and a column's pane can be replaced while the window lives.
class CColumnSplitter final : public wxSplitterWindow {
public:
    CColumnSplitter(wxWindow* parent, wxWindowID id);

    // Both panes must be children of this window.
    void SplitColumns(wxWindow* left, wxWindow* right, int leftWidth);
    wxWindow* GetPane(int column) const { return m_panes[column]; }
    int ColumnWidth(int column) const;
    // The left column's width, the sash moved accordingly.
    void SetLeftWidth(int width);

    // The active pane leaves a hidden column for the next one, wrapping.
    int GetActiveColumn() const { return m_active; }
    void SetActiveColumn(int column) { m_active = column; }

    void HideColumn(int column);
    // Only while a column is hidden; it comes back at the width it had.
    void ShowColumn();
    bool IsColumnHidden(int column) const { return m_hidden == column; }

    // Puts `pane` (a child of this window) in place of the column's pane, which
    // is destroyed. False, and nothing changed, when `pane` is null.
    [[nodiscard]] bool ReplacePane(int column, wxWindow* pane);

    // The width each column's frame takes on either side.
    static constexpr int kFrameWidth = 2;

protected:
    void DrawSash(wxDC& dc) override;
    void SizeWindows() override;
    bool SashHitTest(int x, int y) override;

private:
    wxWindow* m_panes[2] = {nullptr, nullptr};
    int m_hidden = -1;
    int m_keptWidth = 0;
    int m_active = 0;
};
