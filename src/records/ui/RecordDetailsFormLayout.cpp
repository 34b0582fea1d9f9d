// Where the details form's rows sit and how it scrolls; its keys (Tab
// order, Escape, Ctrl+S) and the edits' Cut, Copy and Paste.

#include "records/ui/RecordDetailsForm.h"

#include <algorithm>

#include <wx/bmpbuttn.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/DropListButton.h"
#include "records/ui/SpecialRows.h"

namespace {

// Pixels a wheel notch scrolls.
constexpr int kWheelStep = 40;
// Narrower than this, rows are not laid out.
constexpr int kNarrowest = 200;

} // namespace

// y counts from the top of the whole form, not of the visible part; CalcScrolledPosition turns it
// into a window position. The gap is added above the row, and y leaves as the row's bottom edge.
void CRecordDetailsForm::PlaceRow(wxWindow* row, int& y, int x)
{
    y += m_rowGap;
    row->Move(CalcScrolledPosition(wxPoint(x, y)));
    y += row->GetSize().y;
}

// Stacks the shown rows by their present heights, so a row whose content changed must be laid out
// first. Hidden rows take no space.
void CRecordDetailsForm::PlaceRows()
{
    // With a drop list 28 high and a margin of 10, top is 48; a 72 pixel icon then ends at 120,
    // and the description starts at x = 82.
    const int top = (m_category != nullptr ? m_category->GetSize().y : 0) + 2 * m_margin;
    m_iconButton->Move(CalcScrolledPosition(wxPoint(m_margin, top)));
    const int iconBottom = top + m_iconButton->GetSize().y;
    const int x0 = m_margin + m_iconButton->GetSize().x;
    // PlaceRow adds the gap again, so the description's top lines up with the icon's.
    int y = top - m_rowGap;
    if (m_description->IsShown())
        PlaceRow(m_description, y, x0);
    if (m_lastModified->IsShown()) {
        // The date sits directly under the description without a gap, moved right by the margin
        // and 8 pixels.
        m_lastModified->Move(CalcScrolledPosition(wxPoint(x0 + m_margin + 8, y)));
        y += m_lastModified->GetSize().y;
    }
    // The field rows span the full width, so they start below the icon or the date, whichever ends
    // lower.
    y = std::max(y, iconBottom);
    for (CFieldWnd* row : m_rows)
        if (row->IsShown())
            PlaceRow(row, y, 0);
    if (m_attachment->IsShown())
        PlaceRow(m_attachment, y, 0);
    if (m_notes->IsShown())
        PlaceRow(m_notes, y, 0);
    SetVirtualSize(-1, y + m_rowGap);
    Refresh();
}

void CRecordDetailsForm::LayOut(wxWindow* row)
{
    // A form not sized yet would give the rows negative widths; its first
    // size event lays them out.
    if (GetClientSize().x >= kNarrowest)
        row->Layout();
}

// Needed after a change of width or labels: all shown rows settle their heights first, then
// PlaceRows stacks them once.
void CRecordDetailsForm::RelayoutRows()
{
    // The three pointers have different types, so the list has to name the common base.
    for (wxWindow* row : std::initializer_list<wxWindow*>{m_description, m_attachment, m_notes})
        if (row->IsShown())
            LayOut(row);
    for (CFieldWnd* row : m_rows)
        if (row->IsShown())
            LayOut(row);
    PlaceRows();
}

void CRecordDetailsForm::OnSize(wxSizeEvent& event)
{
    // Lets the scrolled window's own size handling run too.
    event.Skip();
    if (m_category != nullptr) {
        const int half = GetClientSize().x / 2;
        // Each button takes half the width; for 701 pixels that is 350 each. The y position is
        // kept, as it may be a scrolled one.
        m_category->SetSize(0, m_category->GetPosition().y, half, m_category->GetSize().y);
        m_type->SetSize(half, m_type->GetPosition().y, half, m_type->GetSize().y);
    }
    RelayoutRows();
}

// Takes a pixel position and limits it to the scroll range: with a form of 900 and a window of
// 600, a request for 350 ends at 300. Callers can therefore pass sums that run past either end.
void CRecordDetailsForm::ScrollToY(int y)
{
    const int most = std::max(GetVirtualSize().y - GetClientSize().y, 0);
    Scroll(-1, std::clamp(y, 0, most));
}

// Also carries the drop list buttons along, which PlaceRows doesn't move.
void CRecordDetailsForm::ScrollWindow(int dx, int dy, const wxRect*)
{
    // The toolkit's own scroll shifts hidden rows as well and complains about
    // each; hidden rows are placed when they show.
    for (wxWindow* child : GetChildren())
        if (child->IsShown())
            child->Move(child->GetPosition() + wxPoint(dx, dy));
    Refresh();
}

void CRecordDetailsForm::OnWheel(wxMouseEvent& event)
{
    // Turning up is positive and reduces the position: a rotation of -240 with a delta of 120 is
    // -2 notches and scrolls 80 pixels down. The max keeps a delta of 0 from dividing by zero.
    const int notches = event.GetWheelRotation() / std::max(event.GetWheelDelta(), 1);
    ScrollToY(GetViewStart().y - notches * kWheelStep);
}

void CRecordDetailsForm::ScrollIntoView(const wxWindow* control)
{
    if (control == nullptr)
        return;
    const wxRect rect(ScreenToClient(control->GetScreenPosition()), control->GetSize());
    const int height = GetClientSize().y;
    // GetBottom is the last pixel inside the control, hence the + 1: a bottom of 649 in a window
    // of 600 scrolls by 50.
    if (rect.GetBottom() >= height)
        ScrollToY(GetViewStart().y + rect.GetBottom() + 1 - height);
    else if (rect.y < 0)
        ScrollToY(GetViewStart().y + rect.y);
}

// Runs when an edit grows and after the Up and Down keys. It only scrolls down, when the caret's
// line ends below the window.
void CRecordDetailsForm::KeepCaretInView()
{
    wxTextCtrl* text = FocusedText();
    if (text == nullptr)
        return;
    const wxPoint caret = text->PositionToCoords(text->GetInsertionPoint());
    if (caret == wxDefaultPosition)
        return;
    const CAppResources& resources = CAppResources::Get();
    // The caret position is the top of its line, so the font size and a scaled allowance stand in
    // for the line's height.
    const int bottom =
        ScreenToClient(text->ClientToScreen(caret)).y + resources.GetUIFontSize() + 10 * resources.GetScaleY();
    if (bottom > GetClientSize().y)
        ScrollToY(GetViewStart().y + bottom - GetClientSize().y);
}

// The focus is usually in the text control inside an edit, while the Tab order holds the edit
// itself; walking up the parents finds it.
wxWindow* CRecordDetailsForm::FocusedTabStop() const
{
    for (const wxWindow* focus = wxWindow::FindFocus(); focus != nullptr; focus = focus->GetParent())
        for (wxWindow* stop : m_tabOrder)
            if (stop == focus)
                return stop;
    return nullptr;
}

// A focused text outside this form, such as a search box, gives null, so the edit commands leave
// it alone.
wxTextCtrl* CRecordDetailsForm::FocusedText() const
{
    auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
    return text != nullptr && IsDescendant(text) ? text : nullptr;
}

void CRecordDetailsForm::MoveFocus(bool forward)
{
    if (m_tabOrder.empty())
        return;
    const auto at = std::find(m_tabOrder.begin(), m_tabOrder.end(), FocusedTabStop());
    const std::size_t count = m_tabOrder.size();
    std::size_t next = 0;
    if (at == m_tabOrder.end())
        next = forward ? 0 : count - 1;
    else
        next = (static_cast<std::size_t>(at - m_tabOrder.begin()) + (forward ? 1 : count - 1)) % count;
    wxWindow* target = m_tabOrder[next];
    // An edit is a wrapper, so the focus goes to the text control inside it, with the caret at the
    // end.
    if (auto* edit = dynamic_cast<CTarnEditCtrl*>(target)) {
        edit->GetTextCtrl()->SetFocus();
        edit->GetTextCtrl()->SetInsertionPointEnd();
    } else {
        target->SetFocus();
    }
    ScrollIntoView(target);
}

// A key handled here returns without Skip, so the focused control doesn't get it as well. Tab is
// taken over only during an edit.
void CRecordDetailsForm::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
        LeaveEditMode();
        return;
    }
    if (event.GetModifiers() == wxMOD_CONTROL && (key == 'S' || key == 's')) {
        OnSave();
        return;
    }
    if (key == WXK_TAB && m_model.IsEditing() &&
        (event.GetModifiers() == wxMOD_NONE || event.GetModifiers() == wxMOD_SHIFT)) {
        MoveFocus(!event.ShiftDown());
        return;
    }
    // The hook runs before the edit moves its caret, so the check is put off until the key has
    // been handled.
    if (key == WXK_UP || key == WXK_DOWN)
        CallAfter(&CRecordDetailsForm::KeepCaretInView);
    event.Skip();
}

void CRecordDetailsForm::OnEditCommand(wxCommandEvent& event)
{
    wxTextCtrl* text = FocusedText();
    if (text == nullptr)
        return;
    switch (event.GetId()) {
    case wxID_CUT:
        text->Cut();
        break;
    case wxID_COPY:
        text->Copy();
        break;
    case wxID_PASTE:
        // Plain text only: what a rich source formats stays behind.
        text->Paste();
        break;
    case wxID_UNDO:
        text->Undo();
        break;
    case wxID_REDO:
        text->Redo();
        break;
    case wxID_SELECTALL:
        OnEditSelectAll();
        break;
    default:
        break;
    }
}

void CRecordDetailsForm::OnContextMenu(wxContextMenuEvent& event)
{
    wxTextCtrl* text = FocusedText();
    const wxPoint point = event.GetPosition();
    // The default position means the menu was asked for by keyboard, so there is no point to test
    // against the text.
    if (!m_model.IsEditing() || text == nullptr ||
        (point != wxDefaultPosition && !text->GetScreenRect().Contains(point))) {
        event.Skip();
        return;
    }
    wxMenu menu;
    menu.Append(wxID_CUT, "Cu&t\tCtrl+X");
    menu.Append(wxID_COPY, "&Copy\tCtrl+C");
    menu.Append(wxID_PASTE, "&Paste\tCtrl+V");
    // The event's point is in screen coordinates, while PopupMenu wants the form's own. The chosen
    // command comes back to OnEditCommand.
    PopupMenu(&menu, point == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(point));
}

void CRecordDetailsForm::OnEditSelectAll()
{
    // In wxWidgets, -1 for both ends selects the whole text.
    if (wxTextCtrl* text = FocusedText())
        text->SetSelection(-1, -1);
}
