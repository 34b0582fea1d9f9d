/*
 * Draws the record rows with one of two mark images at the right end and works out where a click
 * on that mark counts. The mark is picked from the model's record while painting, so after a
 * record changes, RedrawItem is enough to bring the new mark up.
 */
#include "records/ui/RecordListCtrl.h"

#include <wx/dc.h>

#include "controls/ui/AppResources.h"
#include "items/Record.h"
#include "records/RecordListModel.h"

namespace {
constexpr int kPlainMarkImage = 453;
constexpr int kFavouriteMarkImage = 452;
} // namespace

CRecordListCtrl::CRecordListCtrl(wxWindow* parent, wxWindowID id, const CRecordListModel& model)
    : CIconListCtrl(parent, id), m_model(model), m_markSize(CAppResources::Get().GetScaleX() * 24)
{
    (void)m_plainMark.LoadFromResource(kPlainMarkImage, kPlainMarkImage, m_markSize);
    (void)m_favouriteMark.LoadFromResource(kFavouriteMarkImage, kFavouriteMarkImage, m_markSize);
}

wxRect CRecordListCtrl::GetMarkRect(std::size_t row) const
{
    const int margin = GetMetrics().margin;
    const wxRect bounds = GetItemRect(row);
    // The client area already leaves out the scroll bar.
    const int right = GetClientSize().x;
    // Both corners belong to the rectangle, hence the two "- 1". With a mark of 24, a margin of 4
    // and a client width of 300 it runs from x 268 to 295, which is 28 wide, and DrawItem puts the
    // mark itself at 272.
    return wxRect(wxPoint(right - m_markSize - 2 * margin, bounds.y),
                  wxPoint(right - margin - 1, bounds.y + margin + m_markSize - 1));
}

void CRecordListCtrl::RedrawItem(std::size_t row)
{
    RefreshRect(GetMarkRect(row), true);
}

void CRecordListCtrl::DrawItem(wxDC& dc, const wxRect& rect, std::size_t row, bool highlighted) const
{
    const int margin = GetMetrics().margin;
    DrawRow(dc, rect, row, m_markSize + 2 * margin, highlighted);
    const auto& shown = m_model.Shown();
    if (row >= shown.size())
        return;
    const CResourceImage& mark = shown[row]->IsFavorite() ? m_favouriteMark : m_plainMark;
    if (const wxBitmap* bitmap = mark.GetBitmap())
        dc.DrawBitmap(*bitmap, rect.GetRight() + 1 - m_markSize - margin, rect.y + margin, true);
}
