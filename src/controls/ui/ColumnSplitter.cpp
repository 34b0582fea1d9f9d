#include "controls/ui/ColumnSplitter.h"

#include <climits>

#include <wx/dc.h>

namespace {

const wxColour kOuterFrame(194, 194, 194);
const wxColour kInnerFrame(210, 210, 210);

// A splitter inside a column frames its own columns; a frame around it too
// would double the lines.
int FrameOf(const wxWindow* pane)
{
    return dynamic_cast<const CColumnSplitter*>(pane) != nullptr ? 0 : CColumnSplitter::kFrameWidth;
}

} // namespace

wxColour BarBackgroundColour()
{
    return {225, 233, 241};
}

CColumnSplitter::CColumnSplitter(wxWindow* parent, wxWindowID id)
    : wxSplitterWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_NOBORDER)
{
    SetBackgroundColour(BarBackgroundColour());
    // The panes keep what they have; a pane is never dragged away.
    SetMinimumPaneSize(1);
    SetSashGravity(0.0);
}

void CColumnSplitter::SplitColumns(wxWindow* left, wxWindow* right, int leftWidth)
{
    m_panes[0] = left;
    m_panes[1] = right;
    SplitVertically(left, right, leftWidth);
}

int CColumnSplitter::ColumnWidth(int column) const
{
    wxWindow* pane = m_panes[column];
    if (pane == nullptr || !pane->IsShown() || IsColumnHidden(column))
        return 0;
    return pane->GetSize().x + 2 * FrameOf(pane);
}

void CColumnSplitter::SetLeftWidth(int width)
{
    if (IsSplit())
        SetSashPosition(width, true);
}

void CColumnSplitter::HideColumn(int column)
{
    if (m_hidden >= 0 || !IsSplit())
        return;
    m_keptWidth = ColumnWidth(column);
    m_hidden = column;
    if (m_active == column)
        m_active = (column + 1) % 2;
    Unsplit(m_panes[column]);
}

void CColumnSplitter::ShowColumn()
{
    if (m_hidden < 0)
        return;
    const int column = m_hidden;
    m_hidden = -1;
    m_panes[column]->Show();
    const int total = GetClientSize().x;
    const int leftWidth = column == 0 ? m_keptWidth : total - GetSashSize() - m_keptWidth;
    SplitVertically(m_panes[0], m_panes[1], std::max(leftWidth, 1));
}

bool CColumnSplitter::ReplacePane(int column, wxWindow* pane)
{
    if (pane == nullptr)
        return false;
    wxWindow* old = m_panes[column];
    if (old == nullptr || pane == old)
        return false;
    if (IsColumnHidden(column)) {
        // Takes the old pane's place when the column is shown again.
        pane->Hide();
    } else if (!ReplaceWindow(old, pane)) {
        return false;
    }
    m_panes[column] = pane;
    old->Destroy();
    SizeWindows();
    return true;
}

void CColumnSplitter::SizeWindows()
{
    // As the base class places the panes, but each inside its frame: a pane
    // sized twice while the toolkit lays out is not painted again.
    if (m_requestedSashPosition != INT_MAX) {
        const int position = ConvertSashPosition(m_requestedSashPosition);
        if (position != m_sashPosition)
            DoSetSashPosition(position);
        if (position <= m_sashPosition)
            m_requestedSashPosition = INT_MAX;
    }
    const wxSize client = GetClientSize();
    const auto place = [](wxWindow* pane, wxRect rect) {
        if (pane != nullptr)
            pane->SetSize(rect.Deflate(FrameOf(pane)));
    };
    if (IsSplit()) {
        const int position = GetSashPosition();
        const int after = position + GetSashSize();
        if (GetSplitMode() == wxSPLIT_VERTICAL) {
            place(GetWindow1(), wxRect(0, 0, position, client.y));
            place(GetWindow2(), wxRect(after, 0, client.x - after, client.y));
        } else {
            place(GetWindow1(), wxRect(0, 0, client.x, position));
            place(GetWindow2(), wxRect(0, after, client.x, client.y - after));
        }
    } else {
        place(GetWindow1(), wxRect(client));
    }
    Refresh();
}

bool CColumnSplitter::SashHitTest(int x, int y)
{
    if (!IsSplit() || IsSashInvisible())
        return false;
    // The frames beside the sash are grips too; the sash alone is thin.
    const int z = GetSplitMode() == wxSPLIT_VERTICAL ? x : y;
    const int position = GetSashPosition();
    return z >= position - kFrameWidth && z < position + GetSashSize() + kFrameWidth;
}

void CColumnSplitter::DrawSash(wxDC& dc)
{
    // Also called with a client context when the mouse crosses the sash:
    // drawing over the panes' places would wipe what they show.
    if (IsSplit() && !IsSashInvisible()) {
        const wxSize client = GetClientSize();
        const int position = GetSashPosition();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(BarBackgroundColour()));
        if (GetSplitMode() == wxSPLIT_VERTICAL)
            dc.DrawRectangle(position, 0, GetSashSize(), client.y);
        else
            dc.DrawRectangle(0, position, client.x, GetSashSize());
    }
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (wxWindow* pane : {GetWindow1(), GetWindow2()}) {
        if (pane == nullptr || !pane->IsShown() || FrameOf(pane) == 0)
            continue;
        wxRect rect = pane->GetRect();
        rect.Inflate(FrameOf(pane));
        dc.SetPen(wxPen(kOuterFrame));
        dc.DrawRectangle(rect);
        rect.Deflate(1);
        dc.SetPen(wxPen(kInnerFrame));
        dc.DrawRectangle(rect);
    }
}
