#include "controls/ui/TarnEditCtrl.h"

#include <wx/dcclient.h>
#include <wx/stattext.h>

#include "controls/ui/ClipboardText.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/ControlLook.h"

// The text inside: it refuses focus from code and from the keyboard while
// its edit may not take it.
class CFieldText : public wxTextCtrl {
public:
    CFieldText(CTarnEditCtrl* owner, long style)
        : wxTextCtrl(owner, wxID_ANY, wxEmptyString, wxPoint(1, 1), wxDefaultSize, style), m_owner(owner)
    {
    }
    void SetFocus() override
    {
        if (m_owner->m_state.MayTakeFocus())
            wxTextCtrl::SetFocus();
    }
    bool AcceptsFocusFromKeyboard() const override
    {
        return m_owner->m_state.MayTakeFocus() && wxTextCtrl::AcceptsFocusFromKeyboard();
    }

private:
    CTarnEditCtrl* m_owner;
};

namespace {

// GTK's text view keeps a little room around its lines.
constexpr int kTextPadding = 4;

} // namespace

CTarnEditCtrl::CTarnEditCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long textStyle)
    : wxPanel(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    SetBackgroundColour(*wxWHITE);
    m_text = new CFieldText(this, wxTE_MULTILINE | wxTE_RICH2 | wxTE_AUTO_URL | wxTE_NO_VSCROLL | wxTE_WORDWRAP |
                                      wxBORDER_NONE | textStyle);
    m_text->SetBackgroundColour(*wxWHITE);
    m_height = CGrowOnlyHeight(GetSize().y);
    m_text->SetSize(1, 1, std::max(1, GetSize().x - 2), std::max(1, GetSize().y - 2));

    m_text->Bind(wxEVT_LEFT_DOWN, &CTarnEditCtrl::OnLeftDown, this);
    m_text->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& event) {
        if (!m_state.IsInactive())
            event.Skip();
    });
    m_text->Bind(wxEVT_TEXT_URL, &CTarnEditCtrl::OnTextUrl, this);
    m_text->Bind(wxEVT_SET_FOCUS, &CTarnEditCtrl::OnFocusGained, this);
    m_text->Bind(wxEVT_KILL_FOCUS, &CTarnEditCtrl::OnFocusLost, this);
    m_text->Bind(wxEVT_MOUSEWHEEL, &CTarnEditCtrl::OnWheel, this);
    m_text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        FitText();
        ShowHint();
    });
    m_text->Bind(wxEVT_TEXT_COPY, &CTarnEditCtrl::OnCopyOrCut, this);
    m_text->Bind(wxEVT_TEXT_CUT, &CTarnEditCtrl::OnCopyOrCut, this);
    Bind(wxEVT_PAINT, &CTarnEditCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        m_text->SetSize(1, 1, std::max(1, event.GetSize().x - 2), std::max(1, event.GetSize().y - 2));
        if (!m_fitting)
            CallAfter(&CTarnEditCtrl::FitText);
    });
}

void CTarnEditCtrl::OnCopyOrCut(wxClipboardTextEvent& event)
{
    // Not skipped: the toolkit's own copy would put a field's secret on the
    // clipboard unmarked and never clear it.
    long from = 0;
    long to = 0;
    m_text->GetSelection(&from, &to);
    if (from == to || !CopyTextToClipboard(m_text->GetStringSelection().ToStdWstring()))
        return;
    if (event.GetEventType() == wxEVT_TEXT_CUT && m_text->IsEditable())
        m_text->Remove(from, to);
}

wxTextCtrl* CTarnEditCtrl::GetTextCtrl() const
{
    return m_text;
}

wxString CTarnEditCtrl::GetText() const
{
    return m_text->GetValue();
}

void CTarnEditCtrl::SetText(const wxString& text)
{
    m_text->ChangeValue(text);
    FitText();
    ShowHint();
}

void CTarnEditCtrl::SetEmptyHint(const wxString& hint)
{
    if (m_hint == nullptr) {
        // Made after the text, so that it is drawn over it; a label takes no
        // clicks, which reach the text beneath.
        m_hint = new wxStaticText(this, wxID_ANY, hint, wxPoint(1, 1));
        m_hint->SetForegroundColour(look::kSecondaryText);
    }
    m_hint->SetFont(m_text->GetFont());
    m_hint->SetLabel(hint);
    // Sized by the text's own font: the label's best size still follows the
    // font it was made with until it is drawn.
    m_hint->SetSize(m_text->GetTextExtent(hint) + wxSize(2, 2));
    ShowHint();
}

bool CTarnEditCtrl::IsHintShown() const
{
    return m_hint != nullptr && m_hint->IsShown();
}

void CTarnEditCtrl::ShowHint()
{
    if (m_hint != nullptr)
        m_hint->Show(!m_hint->GetLabel().empty() && m_text->IsEmpty());
}

void CTarnEditCtrl::SetFramed()
{
    m_state.SetFramed();
    Refresh();
}

void CTarnEditCtrl::Send(wxEventType type, const wxString& text)
{
    wxCommandEvent event(type, GetId());
    event.SetEventObject(this);
    event.SetString(text);
    ProcessWindowEvent(event);
}

void CTarnEditCtrl::OnLeftDown(wxMouseEvent& event)
{
    if (!m_state.AcceptsClicks())
        return;
    // The text places its caret (and reports a link) first.
    event.Skip();
    CallAfter(&CTarnEditCtrl::FinishClick);
}

void CTarnEditCtrl::FinishClick()
{
    if (m_state.FinishClick() != CEditFieldState::Click::Edit)
        return;
    if (wxWindow::FindFocus() != m_text)
        m_text->SetFocus();
    Refresh();
    Send(TW_EVT_EDIT_CLICKED);
}

void CTarnEditCtrl::OnTextUrl(wxTextUrlEvent& event)
{
    event.Skip();
    if (!m_linksEnabled || !event.GetMouseEvent().LeftDown() || m_state.IsInactive())
        return;
    m_state.OnLinkClicked();
    Send(TW_EVT_OPEN_LINK, LinkTextAt(m_text->GetValue().ToStdWstring(), event.GetURLStart(), event.GetURLEnd()));
}

void CTarnEditCtrl::OnFocusGained(wxFocusEvent& event)
{
    event.Skip();
    if (m_state.OnFocus()) {
        Refresh();
        return;
    }
    // The toolkit gave it the focus (a window opening, a link click): keep
    // the caret away until an edit starts. A click that starts one is
    // finished before this runs.
    CallAfter([this] {
        if (wxWindow::FindFocus() == m_text && !m_state.MayTakeFocus())
            SetFocusIgnoringChildren();
    });
}

void CTarnEditCtrl::OnFocusLost(wxFocusEvent& event)
{
    event.Skip();
    const bool wasFocused = m_state.IsFocused();
    m_state.OnFocusLost();
    if (wasFocused)
        Refresh();
    Send(TW_EVT_EDIT_FOCUS_LOST);
}

void CTarnEditCtrl::OnWheel(wxMouseEvent& event)
{
    if (GetParent() == nullptr)
        return;
    wxMouseEvent wheel(event);
    wheel.SetEventType(TW_EVT_EDIT_WHEEL);
    wheel.SetEventObject(this);
    wheel.SetId(GetId());
    GetParent()->ProcessWindowEvent(wheel);
}

void CTarnEditCtrl::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    static const wxColour colours[] = {*wxWHITE, look::kFrame, look::kAccent};
    dc.SetPen(wxPen(colours[static_cast<int>(m_state.GetFrame())], 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(GetClientSize()));
}

void CTarnEditCtrl::FitText()
{
    const int width = m_text->GetClientSize().x - kTextPadding;
    if (width <= 0)
        return;
    wxClientDC dc(m_text);
    dc.SetFont(m_text->GetFont());
    const int lines = CountWrappedLines(m_text->GetValue().ToStdWstring(), width, [&dc](std::wstring_view piece) {
        return dc.GetTextExtent(wxString(piece.data(), piece.size())).x;
    });
    const int wanted = lines * dc.GetCharHeight() + kTextPadding + 2;
    // The owner may have made it taller meanwhile; that is no growth of ours.
    if (GetSize().y > m_height.Get())
        m_height = CGrowOnlyHeight(GetSize().y);
    if (!m_height.Offer(wanted))
        return;
    m_fitting = true;
    // A sizer keeps the new height too.
    SetMinSize(wxSize(GetMinSize().x, m_height.Get()));
    SetSize(GetSize().x, m_height.Get());
    m_fitting = false;
    Send(TW_EVT_EDIT_GREW);
}
