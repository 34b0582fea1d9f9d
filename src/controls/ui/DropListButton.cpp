/*
 * Runs a button that opens a list of choices in a transient pop-up below itself. Initialize makes
 * the window, the pop-up and its list, and has to succeed before the list is used. Clicks switch
 * between OpenList and CloseList, while a row picked in the pop-up returns through Choose, which
 * closes the list and then tells the owner. m_open records whether the list is up: OpenList sets
 * it and ListClosed clears it, and it also decides whether the button shows hover.
 */
#include "controls/ui/DropListButton.h"

#include <wx/control.h>
#include <wx/graphics.h>
#include <wx/popupwin.h>

#include "controls/ControlGeometry.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/ControlLook.h"

namespace {

constexpr wxWindowID kDropListId = 1125;

} // namespace

// Holds the list while it is open; closes itself on a click outside it.
class CDropListPopup : public wxPopupTransientWindow {
public:
    explicit CDropListPopup(CDropListButton* owner) : wxPopupTransientWindow(owner, wxBORDER_NONE), m_owner(owner)
    {
        list = new CDropList(this, kDropListId);
        list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) { m_owner->Choose(event.GetSelection()); });
        // Escape is used up here; other keys are skipped on, so the list keeps its own keyboard
        // handling.
        list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE)
                m_owner->CloseList();
            else
                event.Skip();
        });
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            list->SetSize(GetClientSize());
            event.Skip();
        });
    }

    CDropList* list = nullptr;

protected:
    // The toolkit calls this when the pop-up goes away by itself, such as on a click outside, but
    // not after a direct call to Dismiss.
    void OnDismiss() override { m_owner->ListClosed(); }

private:
    CDropListButton* m_owner;
};

CDropListButton::CDropListButton() = default;

CDropListButton::~CDropListButton()
{
    // The pop-up is null when Initialize was not called or failed. Dismiss is called directly
    // here, since CloseList would also refresh a button that is being destroyed.
    if (m_popup != nullptr) {
        if (m_open)
            m_popup->Dismiss();
        m_popup->Destroy();
    }
}

bool CDropListButton::Initialize(const wxString& caption, const wxRect& rect, wxWindow* parent, wxWindowID id,
                                 const wxColour& background, const wxColour& hover, const wxColour& text,
                                 const wxColour& second, const wxFont* font)
{
    // The hover colour counts only together with a background; a background given alone serves for
    // both, so the face then does not change under the mouse.
    if (background.IsOk()) {
        m_background = background;
        m_hover = hover.IsOk() ? hover : background;
    } else {
        m_background = look::kPane;
        m_hover = look::kPaneHover;
    }
    m_text = text.IsOk() ? text : wxColour(50, 50, 50);
    m_second = second.IsOk() ? second : wxColour(40, 40, 40);
    // On failure the pop-up and list pointers stay null, so GetList must not be used after a false
    // result.
    if (!Create(parent, id, caption, rect.GetPosition(), rect.GetSize()))
        return false;
    // A press on the button while the list is open only closes the list
    // (the list takes it); when it is the second press of a double click the
    // button receives it too and must not open the list again.
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
    m_popup = new CDropListPopup(this);
    m_list = m_popup->list;
    // Set after m_list, so that the same font reaches the list's rows as well as the button.
    SetFont(font != nullptr ? *font : ControlFont(10));
    return true;
}

bool CDropListButton::SetFont(const wxFont& font)
{
    // Before Initialize has made the list, only the button's own font is changed.
    if (m_list != nullptr)
        m_list->SetRowFont(font);
    const bool changed = CFlatButton::SetFont(font);
    Refresh();
    return changed;
}

void CDropListButton::SetCurSel(int index)
{
    if (index < 0 || index >= m_list->GetCount())
        return;
    SetLabel(m_list->GetItemText(index));
    m_list->SetSelection(index);
    // Painted with the window: painting at once would draw a neighbour
    // whose size the toolkit has not settled yet.
    Refresh();
}

wxRect CDropListButton::GetListRect() const
{
    const int rowHeight = m_list->GetCount() > 0 ? m_list->GetRowHeight() : 0;
    const int height = DropListOpenHeight(static_cast<std::size_t>(m_list->GetCount()), rowHeight, m_maxListHeight);
    const wxRect button = GetScreenRect();
    // GetBottom is the last row of pixels inside the button, hence the 1: a button at y 100 and 34
    // high ends at 133, and the list starts at 134.
    return {button.GetLeft(), button.GetBottom() + 1, button.GetWidth(), height};
}

void CDropListButton::OpenList()
{
    if (m_open || m_popup == nullptr)
        return;
    // Worked out at each opening, so rows added and window moves since the last one are taken into
    // account.
    const wxRect rect = GetListRect();
    m_popup->SetSize(rect);
    m_list->SetSize(m_popup->GetClientSize());
    m_open = true;
    SetHovered(false);
    m_popup->Popup(m_list);
    Refresh();
}

void CDropListButton::CloseList()
{
    if (!m_open)
        return;
    m_popup->Dismiss();
    // Dismiss does not lead to OnDismiss when called from code, so the state has to be cleared
    // here or the button would go on counting as open.
    ListClosed();
}

void CDropListButton::CloseListOnClick(const wxPoint& screen)
{
    // A press on the button is its own click, which closes the list.
    if (m_open && !GetScreenRect().Contains(screen) && !m_popup->GetScreenRect().Contains(screen))
        CloseList();
}

void CDropListButton::ListClosed()
{
    m_open = false;
    Refresh();
}

void CDropListButton::OnClick()
{
    if (m_open)
        CloseList();
    else
        OpenList();
}

void CDropListButton::Choose(int row)
{
    // Closed before anything else, so that a choice without a valid row still closes the list, and
    // the owner's handler runs with the list already gone.
    CloseList();
    if (row < 0 || row >= m_list->GetCount())
        return;
    if (m_captionFollowsChoice) {
        SetLabel(m_list->GetItemText(row));
        Refresh();
    }
    // Sent after the caption has changed, so a handler that reads the label finds the new choice.
    // It is handled before Choose returns.
    wxCommandEvent event(TW_EVT_DROP_LIST_CHOSEN, GetId());
    event.SetEventObject(this);
    event.SetInt(row);
    ProcessWindowEvent(event);
}

void CDropListButton::Paint(wxDC& dc, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const
{
    gc.SetPen(wxPen(look::kFrame, 1));
    gc.SetBrush(wxBrush(state.hovered ? m_hover : m_background));
    // The outline reaches x plus the width, so one pixel less keeps the right and bottom lines
    // inside: a button 220 wide has its right line at 219.
    gc.DrawRectangle(rect.x, rect.y, rect.width - 1, rect.height - 1);

    SetCachedFont(gc, GetFont(), m_text);
    const wxSize m = MeasureText(gc, "M");
    const wxString label = GetLabel();
    // An empty label is measured as "M", which gives the layout a real line height to work with.
    const wxSize caption = MeasureText(gc, label.empty() ? wxString("M") : label);
    const RowRect item{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    const DropButtonLayout layout = LayoutDropListButton(item, m.x, m.y, caption.y, ScreenScaleX());

    wxGraphicsPath arrow = gc.CreatePath();
    arrow.MoveToPoint(layout.arrowX[0], layout.arrowY[0]);
    arrow.AddLineToPoint(layout.arrowX[1], layout.arrowY[1]);
    arrow.AddLineToPoint(layout.arrowX[2], layout.arrowY[2]);
    arrow.CloseSubpath();
    gc.SetPen(wxPen(m_text, 1));
    gc.SetBrush(wxBrush(m_text));
    gc.DrawPath(arrow);

    // FitCaption measures on the DC, not on the graphics context, so the DC needs the button's
    // font too.
    dc.SetFont(GetFont());
    const wxRect captionRect = ToWx(layout.caption);
    const wxString shown = FitCaption(label, dc, captionRect.width);
    // Centres the text in its area: 34 pixels high with text of 18 leaves 8 above it.
    gc.DrawText(shown, captionRect.x, captionRect.y + (captionRect.height - caption.y) / 2);
}
