/*
 * Draws a list of icon rows whose texts, image positions and owner objects live in m_rows, while
 * wxVListBox handles scrolling and selection. The two must agree on the number of rows, so adding
 * and clearing update both. The base class asks for heights through OnMeasureItem and for painting
 * through OnDrawItem, which leads to DrawRow. CDropList reuses all this with its own pictures,
 * colours and fixed row height.
 */
#include "controls/ui/IconListBox.h"

#include "controls/ui/ListKeys.h"

#include <wx/control.h>
#include <wx/dc.h>

#include "controls/ControlGeometry.h"
#include "controls/ui/ControlLook.h"

CIconListBox::CIconListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxVListBox(parent, id, pos, size, style), m_scaleX(ScreenScaleX()), m_scaleY(ScreenScaleY()),
      m_font(ControlFont(10))
{
    SetBackgroundColour(m_back);
    IgnoreMoveKeysWhenEmpty(*this);
}

wxVisualAttributes CIconListBox::GetDefaultAttributes() const
{
    return m_look.Get([this] { return wxVListBox::GetDefaultAttributes(); });
}

int CIconListBox::AddString(const wxString& text, int imagePosition)
{
    const auto index = m_rows.Add(text.ToStdWstring(), imagePosition);
    // Without this the base class would neither scroll to nor draw the new row.
    SetItemCount(m_rows.GetCount());
    return static_cast<int>(index);
}

void CIconListBox::SetItemText(int index, const wxString& text)
{
    if (index < 0 || index >= GetCount())
        return;
    m_rows.SetText(static_cast<std::size_t>(index), text.ToStdWstring());
    RefreshRow(static_cast<std::size_t>(index));
}

wxString CIconListBox::GetItemText(int index) const
{
    // A negative index must be stopped before the cast, which would turn it into a huge unsigned
    // number.
    const auto* row = index < 0 ? nullptr : m_rows.Get(static_cast<std::size_t>(index));
    return row ? wxString(row->text) : wxString();
}

int CIconListBox::GetItemImage(int index) const
{
    const auto* row = index < 0 ? nullptr : m_rows.Get(static_cast<std::size_t>(index));
    return row ? row->imagePosition : -1;
}

void* CIconListBox::GetItemObject(int index) const
{
    return index < 0 ? nullptr : m_rows.GetObject(static_cast<std::size_t>(index));
}

void CIconListBox::SetItemObject(int index, void* object)
{
    if (index >= 0)
        m_rows.SetObject(static_cast<std::size_t>(index), object);
}

void CIconListBox::ResetContent()
{
    m_rows.Clear();
    SetItemCount(0);
    Refresh();
}

void CIconListBox::SetImageLists(const CResourceImageList* icons, const CResourceImageList* selectedIcons)
{
    m_icons = icons;
    m_selectedIcons = selectedIcons;
    Refresh();
}

void CIconListBox::SetMargin(int pixels)
{
    // The margin is part of the row height, so the scroll range has to be worked out again as well
    // as the picture. The same holds for the icon size.
    m_margin = pixels;
    RefreshAll();
}

void CIconListBox::SetIconSize(int pixels)
{
    m_iconSize = pixels;
    RefreshAll();
}

void CIconListBox::SetBackColor(const wxColour& colour)
{
    m_back = colour;
    SetBackgroundColour(colour);
    Refresh();
}

void CIconListBox::SetSelectedBackColor(const wxColour& colour)
{
    m_selectedBack = colour;
    Refresh();
}

void CIconListBox::SetTextColor(const wxColour& colour)
{
    m_textColour = colour;
    Refresh();
}

void CIconListBox::SetSelectedTextColor(const wxColour& colour)
{
    m_selectedText = colour;
    Refresh();
}

void CIconListBox::SetRowFont(const wxFont& font)
{
    // The font does not enter the row height, so a plain repaint is enough; a font taller than the
    // row does not enlarge it.
    m_font = font;
    Refresh();
}

int CIconListBox::GetTotalHeight() const
{
    // GetRowHeight is virtual, so a subclass's height counts here too.
    return GetCount() * GetRowHeight();
}

int CIconListBox::GetRowHeight() const
{
    return IconRowHeight(m_iconSize, m_margin, m_scaleY);
}

wxCoord CIconListBox::OnMeasureItem(size_t) const
{
    return GetRowHeight();
}

void CIconListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const
{
    DrawRow(dc, rect, static_cast<int>(n), IsSelected(n));
}

void CIconListBox::DrawRow(wxDC& dc, const wxRect& rect, int index, bool selected) const
{
    dc.SetPen(*wxTRANSPARENT_PEN);
    // OnDrawBackground does nothing, so this fill is the row's only background. It comes before
    // the index check, which leaves an invalid row blank.
    dc.SetBrush(wxBrush(selected ? m_selectedBack : m_back));
    dc.DrawRectangle(rect);
    const auto* row = index < 0 ? nullptr : m_rows.Get(static_cast<std::size_t>(index));
    if (row == nullptr)
        return;
    // A position past the end of the list gives no icon.
    const CResourceImageList* list = selected && m_selectedIcons ? m_selectedIcons : m_icons;
    const CResourceImage* icon = nullptr;
    if (list != nullptr && row->imagePosition >= 0)
        icon = list->GetAt(static_cast<std::size_t>(row->imagePosition));
    // GetRight and GetBottom name the last pixel inside, while RowRect ends one past it: x 10 and
    // width 100 give 109, stored as 110.
    const RowRect r{rect.x, rect.y, rect.GetRight() + 1, rect.GetBottom() + 1};
    // A width of -1 stands for a row without an icon.
    const IconRowPlace place = PlaceIconRow(r, m_margin, m_scaleX, m_scaleY, icon ? icon->GetWidth() : -1);
    if (icon != nullptr)
        icon->Draw(dc, wxRect(place.iconX, place.iconY, icon->GetWidth(), icon->GetHeight()));
    // The font must be set before the captions are measured below.
    dc.SetFont(m_font);
    dc.SetTextForeground(selected ? m_selectedText : m_textColour);
    const int width = r.right - place.textX;
    // One caption that is too wide removes the text from every row, so the list looks uniform. The
    // test runs for each row drawn and measures captions until it finds one that does not fit.
    if (m_iconsAloneWhenCut)
        for (std::size_t i = 0; i < m_rows.GetCount(); ++i)
            if (const auto* other = m_rows.Get(i); other != nullptr && dc.GetTextExtent(other->text).x > width)
                return;
    const wxString text = FitCaption(row->text, dc, width);
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, place.textX, rect.y + (rect.height - extent.y) / 2);
}

namespace {

// Normal and chosen pictures of the drop lists, by image id 0 to 3.
constexpr int kNormalIcons[] = {445, 443, 441, 451};
// Both tables share one index: id 2 is picture 441 in a normal row and 442 in the selected one.
constexpr int kSelectedIcons[] = {446, 444, 442, 449};

} // namespace

CDropList::CDropList(wxWindow* parent, wxWindowID id)
    : CIconListBox(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE)
{
    for (int i = 0; i < 4; ++i) {
        (void)m_dropIcons.AddFromResource(kNormalIcons[i], i);
        (void)m_dropSelectedIcons.AddFromResource(kSelectedIcons[i], i);
    }
    // The base class only borrows these lists; here they are members, so they last as long as the
    // control's use of them.
    SetImageLists(&m_dropIcons, &m_dropSelectedIcons);
    SetBackColor(look::kPane);
    SetSelectedBackColor(look::kAccent);
    SetSelectedTextColor(*wxWHITE);
    // Set directly, without the setters, because there are no rows yet to measure or repaint.
    m_iconSize = 24;
    m_margin = 5;
}

int CDropList::GetRowHeight() const
{
    // A 24-pixel icon with 5 pixels above and below makes 34, or 68 at scale 2. The numbers are
    // fixed, so SetIconSize and SetMargin do not change this height.
    return (24 + 10) * m_scaleY;
}
