#include "controls/ui/IconListCtrl.h"

#include "controls/ui/ListKeys.h"

#include <memory>

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/graphics.h>

#include "controls/ui/ControlLook.h"

namespace {

const wxColour kBackground(255, 255, 255);
const wxColour kHighlight(204, 228, 255);
const wxColour kPrimaryText(60, 60, 60);
const wxColour kSecondaryText = look::kSecondaryText;
const wxColour kSeparator(211, 211, 211);

constexpr int kCheckedImageResource = 423;
constexpr int kUncheckedImageResource = 424;

} // namespace

CIconListCtrl::CIconListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxVListBox(parent, id, pos, size, wxLB_MULTIPLE | wxBORDER_NONE)
{
    SetBackgroundColour(kBackground);
    m_scaleX = ScreenScaleX();
    m_scaleY = ScreenScaleY();
    const int checkSize = m_scaleX * 24;
    (void)m_checkedImage.LoadFromResource(kCheckedImageResource, 0, checkSize);
    (void)m_uncheckedImage.LoadFromResource(kUncheckedImageResource, 1, checkSize);
    Bind(wxEVT_KEY_DOWN, &CIconListCtrl::OnKeyDown, this);
    IgnoreMoveKeysWhenEmpty(*this);
    Bind(wxEVT_LISTBOX, &CIconListCtrl::OnSelectionChanged, this);
}

void CIconListCtrl::SetItemFont(const wxString& faceName, double pointSize)
{
    m_primaryFont = wxFont(wxFontInfo(pointSize).FaceName(faceName));
    m_secondaryFont = wxFont(wxFontInfo(pointSize / 1.2).FaceName(faceName));
    m_primaryHeight = FontCharHeight(m_primaryFont);
    m_secondaryHeight = FontCharHeight(m_secondaryFont);
}

void CIconListCtrl::SetLineCount(int lineCount)
{
    ::SetLineCount(m_metrics, lineCount, m_scaleX, m_scaleY, m_primaryHeight, m_secondaryHeight, m_icons != nullptr);
    RemeasureRows();
}

void CIconListCtrl::SetImageList(const CResourceImageList* icons)
{
    m_icons = icons;
}

void CIconListCtrl::SetSelectedImageList(const CResourceImageList* icons)
{
    m_selectedIcons = icons;
}

void CIconListCtrl::SetRows(const IIconListRows* rows)
{
    m_rows = rows;
    RefreshRows();
}

void CIconListCtrl::RefreshRows()
{
    SetItemCount(m_rows != nullptr ? m_rows->GetRowCount() : 0);
    Refresh();
}

void CIconListCtrl::RemeasureRows()
{
    // The scroll helper caches row heights; setting the count again drops them.
    SetItemCount(GetItemCount());
    Refresh();
}

void CIconListCtrl::ToggleCheckMode()
{
    m_checks.Toggle(GetItemCount());
    if (!m_checks.IsOn()) {
        const int first = GetSelectedRow();
        DeselectAll();
        if (first != wxNOT_FOUND)
            Select(first);
    }
    Refresh();
}

bool CIconListCtrl::ToggleItemCheck(std::size_t row)
{
    if (!m_checks.ToggleItem(row))
        return false;
    RefreshRow(row);
    return true;
}

void CIconListCtrl::CheckAll()
{
    m_checks.CheckAll(GetItemCount());
    Refresh();
    Update();
}

void CIconListCtrl::UncheckAll()
{
    m_checks.UncheckAll(GetItemCount());
    Refresh();
    Update();
}

int CIconListCtrl::GetCheckedCount() const
{
    return m_checks.GetCheckedCount(GetItemCount());
}

int CIconListCtrl::GetSelectedRow() const
{
    unsigned long cookie = 0;
    return GetFirstSelected(cookie);
}

void CIconListCtrl::SelectRow(std::size_t row)
{
    if (row >= GetItemCount())
        return;
    if (!m_checks.IsOn())
        DeselectAll();
    Select(row, true);
}

void CIconListCtrl::ShowSelectedRow(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= GetItemCount()) {
        DeselectAll();
        return;
    }
    SelectRow(static_cast<std::size_t>(row));
    ScrollToRow(static_cast<std::size_t>(row));
}

wxCoord CIconListCtrl::OnMeasureItem(size_t) const
{
    return GetItemHeight();
}

void CIconListCtrl::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const
{
    const bool focused = IsCurrent(n) && HasFocus();
    DrawItem(dc, rect, n, IsSelected(n) || focused);
}

void CIconListCtrl::DrawItem(wxDC& dc, const wxRect& rect, std::size_t row, bool highlighted) const
{
    DrawRow(dc, rect, row, 0, highlighted);
}

void CIconListCtrl::DrawRow(wxDC& dc, const wxRect& rect, std::size_t row, int reserved, bool highlighted) const
{
    std::wstring text;
    int imageId = 0;
    if (m_rows == nullptr || !m_rows->GetRow(row, text, imageId))
        return;
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
    if (!gc)
        return;
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    gc->SetInterpolationQuality(wxINTERPOLATION_BEST);

    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(highlighted ? kHighlight : kBackground));
    gc->DrawRectangle(rect.x, rect.y, rect.width, rect.height);

    const RowRect r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    const RowLayout layout = LayoutRow(r, m_metrics, m_checks.IsOn(), m_scaleX * 24, m_scaleY, m_primaryHeight,
                                       m_secondaryHeight, m_primaryHeight, reserved);
    if (layout.hasCheckBox) {
        const CResourceImage& mark = m_checks.IsChecked(row) ? m_checkedImage : m_uncheckedImage;
        mark.Draw(*gc, wxRect(layout.checkX, layout.checkY, mark.GetWidth(), mark.GetHeight()));
    }
    if (const CResourceImage* icon = PickRowIcon(IsSelected(row), imageId, m_selectedIcons, m_icons))
        icon->Draw(*gc, ToWx(layout.icon));

    const auto lines = SplitRowText(text);
    const auto drawLine = [&](std::size_t index, const wxFont& font, const wxColour& colour, const RowRect& box,
                              bool centred) {
        if (index >= lines.size() || box.Width() <= 0)
            return;
        dc.SetFont(font);
        const wxString shown = wxControl::Ellipsize(wxString(std::wstring(lines[index])), dc, wxELLIPSIZE_END,
                                                    box.Width(), wxELLIPSIZE_FLAGS_NONE);
        gc->SetFont(font, colour);
        double width = 0, height = 0;
        gc->GetTextExtent(shown, &width, &height);
        const double y = centred ? box.top + (box.Height() - height) / 2 : box.top;
        gc->Clip(box.left, box.top, box.Width(), box.Height());
        gc->DrawText(shown, box.left, y);
        gc->ResetClip();
    };
    if (m_metrics.lineCount <= 1) {
        drawLine(0, m_primaryFont, kPrimaryText, layout.firstLine, true);
    } else {
        drawLine(0, m_primaryFont, kPrimaryText, layout.firstLine, false);
        drawLine(1, m_secondaryFont, kSecondaryText, layout.secondLine, false);
        if (m_metrics.lineCount >= 3)
            drawLine(2, m_secondaryFont, kSecondaryText, layout.thirdLine, false);
    }

    // A filled pixel row: a stroked line would be blended over two rows.
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(kSeparator));
    gc->DrawRectangle(0, layout.separatorY, r.right, 1);
}

void CIconListCtrl::OnKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
        return; // rows have no columns to move between
    default:
        event.Skip();
    }
}

void CIconListCtrl::OnSelectionChanged(wxCommandEvent& event)
{
    // The event names the row just chosen; it alone stays selected.
    if (!m_checks.IsOn() && GetSelectedCount() > 1 && event.GetSelection() >= 0) {
        DeselectAll();
        Select(event.GetSelection());
    }
    event.Skip();
}
