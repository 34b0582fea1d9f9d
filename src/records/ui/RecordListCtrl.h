#pragma once

#include "controls/ui/IconListCtrl.h"
#include "controls/ui/ResourceImage.h"

class CRecordListModel;

// The record list: rows of the pane's model with a favourite mark at the
// right end of each row's first line.
class CRecordListCtrl : public CIconListCtrl {
public:
    CRecordListCtrl(wxWindow* parent, wxWindowID id, const CRecordListModel& model);

    // The hit rectangle of the row's mark: the mark and a margin-wide strip
    // left of and above it.
    wxRect GetMarkRect(std::size_t row) const;
    void RedrawItem(std::size_t row);
    int GetMarkSize() const { return m_markSize; }

protected:
    void DrawItem(wxDC& dc, const wxRect& rect, std::size_t row, bool highlighted) const override;

private:
    const CRecordListModel& m_model;
    CResourceImage m_plainMark;
    CResourceImage m_favouriteMark;
    int m_markSize = 24;
};
