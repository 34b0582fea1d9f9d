/*
 * Implements one row of the details form: a label edit above a value edit, up to three buttons
 * beside them and a separator line on top. CreateWindow makes the panel and its event bindings,
 * and CreateRow then adds the children, which is why many methods accept that an edit or button
 * does not exist. Layout measures the text and applies the geometry that LayOutFieldRow computes.
 * What the user does is reported to the form by command events that climb the parents. CEditEx at
 * the end is a separate single-line text control that passes the mouse wheel to its parent.
 */
#include "records/ui/FieldWnd.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>

#include "controls/EditFieldState.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ControlEvents.h"
#include "session/SessionState.h"
#include "prefs/AppPrefMgr.h"
#include "records/FieldRowLayout.h"
#include "records/ui/FieldRowEvents.h"

// The definitions for the declarations in FieldRowEvents.h. Each type must be defined in just one
// source file, or the program does not link.
wxDEFINE_EVENT(TW_EVT_FIELD_COPY, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_FIELD_GENERATE, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_FIELD_MASK, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_DESCRIPTION_LEFT, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_ATTACHMENT_CLICKED, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_ATTACHMENT_OPEN, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_ATTACHMENT_SAVE, wxCommandEvent);

namespace {

// GTK's text view keeps this much room beside its lines.
constexpr int kTextPadding = 6;

// Missing preferences count as the normal, not compact, view.
bool CompactView()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    return prefs != nullptr && prefs->GetCompactView() != 0;
}

} // namespace

bool CFieldWnd::CreateWindow(wxWindow* parent, wxWindowID rowId, const wxRect& rect)
{
    if (!wxPanel::Create(parent, rowId, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE | wxTAB_TRAVERSAL))
        return false;
    // Set before any child exists, because CreateRow places the children with it.
    m_margin = FieldRowMargin(CAppResources::Get().GetScaleX(), CompactView());
    Bind(wxEVT_PAINT, &CFieldWnd::OnPaint, this);
    Bind(TW_EVT_EDIT_GREW, &CFieldWnd::OnEditGrew, this);
    Bind(TW_EVT_EDIT_FOCUS_LOST, &CFieldWnd::OnEditFocusLost, this);
    // The form scrolls; the edits do not.
    Bind(TW_EVT_EDIT_WHEEL, [this](wxMouseEvent& event) {
        if (GetParent() != nullptr)
            GetParent()->ProcessWindowEvent(event);
    });
    // Scroll events are not command events and do not climb to the parent by themselves, so the
    // row hands these eight types on.
    for (const wxEventType type :
         {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
          wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE}) {
        Bind(wxEventTypeTag<wxScrollWinEvent>(type), [this](wxScrollWinEvent& event) {
            if (GetParent() != nullptr)
                GetParent()->ProcessWindowEvent(event);
        });
    }
    return true;
}

// The positions and sizes given here are only a start; Layout sets the widths, the value's height
// and the button places once the parent's width is known.
bool CFieldWnd::CreateRow(wxWindow* parent, wxWindowID rowId, wxWindowID valueId, const wxRect& rect, bool withButtons)
{
    if (!CreateWindow(parent, rowId, rect))
        return false;
    const CAppResources& resources = CAppResources::Get();
    const int h1 = LineHeight(resources.GetUIFontSmall()) + 8;
    const int h2 = LineHeight(resources.GetUIFont()) + 8;
    // The label edit shares the row's id; only the value edit has an id of its own.
    m_label = MakeEdit(rowId, wxRect(m_margin, m_margin, 500 - m_margin, h1), resources.GetUIFontSmall(),
                       wxColour(100, 100, 100));
    m_value = MakeEdit(valueId, wxRect(m_margin, m_margin + h1, 500 - m_margin, h2), resources.GetUIFont(),
                       wxColour(50, 50, 50));
    if (withButtons) {
        int left = 500 * resources.GetScaleX() + m_margin;
        const wxString captions[] = {"Copy", "Generate", "Unmask"};
        // The ids follow the order of the captions: 334 Copy, 335 Generate, 336 Mask. GetButton
        // relies on the same order.
        for (int i = 0; i < 3; ++i) {
            m_buttons[i] = MakeButton(kIdCopyButton + i, captions[i], wxPoint(left, h1));
            left += m_buttons[i]->GetSize().x + m_margin;
        }
        m_buttons[2]->SetCheckBox(true);
        m_buttons[0]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { SendRowEvent(TW_EVT_FIELD_COPY, GetId()); });
        m_buttons[1]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            g_bEditingField = true;
            SendRowEvent(TW_EVT_FIELD_GENERATE, GetId());
        });
        m_buttons[2]->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnMaskPressed(); });
        // Nothing to copy from an empty value, however it was filled.
        m_buttons[0]->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
            event.Show(m_buttonsShown && !m_value->GetTextCtrl()->IsEmpty());
        });
        ShowButtons(true);
    }
    return true;
}

CTarnEditCtrl* CFieldWnd::MakeEdit(wxWindowID id, const wxRect& rect, const wxFont& font, const wxColour& text)
{
    auto* edit = new CTarnEditCtrl(this, id, rect.GetPosition(), rect.GetSize());
    wxTextCtrl* inner = edit->GetTextCtrl();
    inner->SetFont(font);
    inner->SetForegroundColour(text);
    // The default style gives text inserted later the same font and colours.
    inner->SetDefaultStyle(wxTextAttr(text, *wxWHITE, font));
    edit->EnableLinks();
    return edit;
}

CColoredButton* CFieldWnd::MakeButton(wxWindowID id, const wxString& caption, const wxPoint& pos)
{
    auto* button = new CColoredButton(this, id, caption, pos);
    button->SetFont(CAppResources::Get().GetFont(8));
    button->SetFaceColor(*wxWHITE);
    button->SetTextColor(wxColour(50, 50, 230));
    // Measured after the font is set, so that the size fits the caption in that font. The button
    // stays hidden until ShowButtons or UpdateMaskButton shows it.
    button->SetSize(button->GetBestSize());
    button->Hide();
    return button;
}

// "Ag" reaches both above and below the base line. The height already includes the descent, so
// only the leading is added: 15 and 1 give 16.
int CFieldWnd::LineHeight(const wxFont& font)
{
    wxScreenDC dc;
    dc.SetFont(font);
    wxCoord width = 0, height = 0, descent = 0, leading = 0;
    dc.GetTextExtent("Ag", &width, &height, &descent, &leading);
    return height + leading;
}

int CFieldWnd::LineCount(const CTarnEditCtrl& edit)
{
    const wxTextCtrl* text = edit.GetTextCtrl();
    wxClientDC dc(const_cast<wxTextCtrl*>(text));
    dc.SetFont(text->GetFont());
    // An edit 300 wide leaves 292 for text. The lower limit of 1 keeps the width positive when the
    // edit is still very narrow.
    const int width = std::max(1, edit.GetSize().x - 2 - kTextPadding);
    return CountWrappedLines(text->GetValue().ToStdWstring(), width, [&dc](std::wstring_view piece) {
        return dc.GetTextExtent(wxString(piece.data(), piece.size())).x;
    });
}

// Really resizes the value edit, since LineCount takes the width from the control; the height
// stays as it was.
int CFieldWnd::LinesAtWidth(int width)
{
    m_value->SetSize(width, m_value->GetSize().y);
    return LineCount(*m_value);
}

int CFieldWnd::LabelHeight() const
{
    return m_label != nullptr && m_label->IsShown() ? m_label->GetSize().y : 0;
}

void CFieldWnd::SetLabel(const wxString& label)
{
    if (m_label == nullptr)
        return;
    m_label->SetText(label);
    // An empty label is hidden, so LabelHeight returns 0 and Layout reserves no room for it.
    if (label.empty()) {
        m_label->Hide();
        m_label->SetSize(0, 0);
    }
}

wxString CFieldWnd::GetLabel() const
{
    return m_label != nullptr ? m_label->GetText() : wxString();
}

void CFieldWnd::SetValue(const wxString& value)
{
    if (m_value != nullptr)
        m_value->SetText(value);
}

wxString CFieldWnd::GetValue() const
{
    return m_value != nullptr ? m_value->GetText() : wxString();
}

// Fails without a value edit or a parent, as the row's width comes from the parent's client area.
bool CFieldWnd::Layout()
{
    if (m_value == nullptr || GetParent() == nullptr)
        return false;
    const CAppResources& resources = CAppResources::Get();
    FieldRowInput in{};
    in.parentWidth = GetParent()->GetClientSize().x;
    in.rowLeft = GetPosition().x;
    in.margin = m_margin;
    in.scaleY = resources.GetScaleY();
    in.lineHeight = LineHeight(resources.GetUIFont());
    in.separatorHeight = SeparatorHeight();
    in.labelHeight = LabelHeight();
    in.valueLeft = m_value->GetPosition().x;
    // CreateRow makes all three buttons or none, so testing one is enough.
    in.hasButtons = m_buttons[2] != nullptr;
    for (int i = 0; i < 3 && in.hasButtons; ++i)
        in.buttonWidths[i] = m_buttons[i]->GetSize().x;
    // The height depends on the number of lines, and that on the width. The first pass, with no
    // lines yet, yields the width; the text is wrapped at it, and the second pass yields the final
    // geometry. This holds as long as the line count does not influence the width.
    in.lines = LinesAtWidth(LayOutFieldRow(in).valueWidth);
    const FieldRowGeometry out = LayOutFieldRow(in);

    if (m_label != nullptr && m_label->IsShown())
        m_label->SetSize(out.labelWidth, m_label->GetSize().y);
    m_value->SetSize(out.valueWidth, out.valueHeight);
    SetSize(out.rowWidth, out.rowHeight);
    if (in.hasButtons) {
        for (int i = 0; i < 3; ++i)
            m_buttons[i]->Move(out.buttonLefts[i], out.buttonTop);
    }
    Refresh();
    return true;
}

// Caption, check mark and visibility follow from `masked`, the session's showAllPasswords and
// g_bEditingField. The row does not watch the last two, so this has to be called again when they
// change.
void CFieldWnd::UpdateMaskButton(bool masked)
{
    CColoredButton* mask = m_buttons[2];
    if (mask == nullptr)
        return;
    const bool showAll = CSessionState::GetInstance().showAllPasswords.load() != 0;
    const MaskButtonState state = ComputeMaskButton(masked, showAll, g_bEditingField);
    (void)mask->SetChecked(state.checked);
    mask->SetLabel(state.caption);
    mask->Show(state.visible);
}

bool CFieldWnd::IsMasked() const
{
    return m_buttons[2] != nullptr && m_buttons[2]->IsChecked();
}

// Remembers the wish for the update handler of Copy. With an empty value, Generate and Mask appear
// and Copy stays hidden. Mask is shown regardless of its own rule, so UpdateMaskButton has to come
// after this call.
void CFieldWnd::ShowButtons(bool show)
{
    m_buttonsShown = show;
    for (CColoredButton* button : m_buttons) {
        if (button != nullptr)
            button->Show(show && (button != m_buttons[0] || !m_value->GetTextCtrl()->IsEmpty()));
    }
}

// Appends without clearing, so one list can collect the stops of several rows.
void CFieldWnd::CollectTabStops(std::vector<wxWindow*>& stops) const
{
    if (m_value != nullptr)
        stops.push_back(m_value);
}

CColoredButton* CFieldWnd::GetButton(int id) const
{
    // Id 335 gives index 1; 338 gives 4, which is out of range and returns null. A row without
    // buttons returns null as well.
    const int index = id - kIdCopyButton;
    return index >= 0 && index < 3 ? m_buttons[index] : nullptr;
}

void CFieldWnd::SendRowEvent(wxEventType type, wxWindowID id)
{
    wxCommandEvent event(type, id);
    event.SetEventObject(this);
    // Handled at once: when this returns, the handlers have run.
    ProcessWindowEvent(event);
}

void CFieldWnd::OnMaskPressed()
{
    // The button has flipped itself already.
    m_buttons[2]->SetLabel(MaskCaption(m_buttons[2]->IsChecked()));
    SendRowEvent(TW_EVT_FIELD_MASK, GetId());
}

void CFieldWnd::OnEditGrew(wxCommandEvent& event)
{
    // The row takes its new height before the event travels on, so the form stacks with the final
    // size.
    Layout();
    // The form re-places the rows below.
    event.Skip();
}

void CFieldWnd::OnEditFocusLost(wxCommandEvent& event)
{
    event.Skip();
    // Index 0 marks the description row; the others just let the event pass.
    if (m_fieldIndex == 0)
        SendRowEvent(TW_EVT_DESCRIPTION_LEFT, GetId());
}

void CFieldWnd::OnPaint(wxPaintEvent&)
{
    // The paint DC must be created even when nothing is drawn, as it marks the area as painted;
    // otherwise the paint event can keep coming.
    wxPaintDC dc(this);
    if (!m_showSeparator)
        return;
    // A sunken line: shadow over light.
    const int width = GetClientSize().x;
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW)));
    dc.DrawLine(0, 0, width, 0);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DHIGHLIGHT)));
    dc.DrawLine(0, 1, width, 1);
}

// Removes wxTE_MULTILINE from whatever style the caller passes, so the control is always created
// with a single line.
CEditEx::CEditEx(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos, const wxSize& size,
                 long style)
    : wxTextCtrl(parent, id, value, pos, size, style & ~wxTE_MULTILINE)
{
    Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& event) {
        if (GetParent() != nullptr) {
            // A copy goes to the parent with this control as its source. The original is not
            // skipped, so the text control does not act on the wheel itself.
            wxMouseEvent wheel(event);
            wheel.SetEventObject(this);
            GetParent()->ProcessWindowEvent(wheel);
        }
    });
}
