/*
 * Builds and lays out three special rows of a form: the description with its star and Login
 * button, the notes, and the attachment. Each row makes its child controls once at creation, with
 * provisional places, and Layout later measures them, asks the LayOut functions for the geometry
 * and applies it. Layout returns false until the controls and a parent exist. The attachment row
 * keeps its value in a model, and its buttons and link either change that model or send an event
 * to the form.
 */
#include "records/ui/SpecialRows.h"

#include <wx/dcscreen.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/FileDialog.h"
#include "platform/PathNames.h"
#include "records/FieldRowLayout.h"
#include "records/ui/FieldRowEvents.h"

namespace {

constexpr int kStarOffImage = 453;
constexpr int kStarOnImage = 452;
constexpr int kLoginWidth = 80;
// Shown while the description is empty: only when editing, since an empty
// description's row is hidden otherwise.
const wxString kDescriptionHint = "Description";

} // namespace

bool CDescriptionWnd::Create(wxWindow* parent, wxWindowID id, const wxRect& rect)
{
    m_showSeparator = false;
    if (!CreateWindow(parent, id, rect))
        return false;
    const CAppResources& resources = CAppResources::Get();
    const int scale = resources.GetScaleX();
    const int line = LineHeight(resources.GetUIFontLarge());
    m_star = new CToggleButton(this, kIdFavoriteStar, wxEmptyString, kStarOffImage, kStarOnImage,
                               wxPoint(rect.width - m_margin - kFavoriteStarSize, m_margin),
                               wxSize(kFavoriteStarSize, kFavoriteStarSize));
    m_star->SetTransparent(true);
    m_login = new CColorBGButton(this, kIdLoginButton, "Login", wxPoint(0, 0), wxSize(kLoginWidth, line));
    const int w = m_login->GetSize().x;
    // Provisional size until Layout runs. With a scale of 1 and a Login button 80 wide, the width
    // is 468 - 80 - 10 = 378.
    m_value = MakeEdit(id, wxRect(10 * scale, 10 * scale, 468 - w - 10 * scale, line + 8), resources.GetUIFontLarge(),
                       wxColour(50, 50, 50));
    m_value->SetEmptyHint(kDescriptionHint);
    return true;
}

bool CDescriptionWnd::Layout()
{
    // Create makes m_value last, so once it exists the star does too and can be moved below
    // without a test of its own.
    if (m_value == nullptr || GetParent() == nullptr)
        return false;
    const CAppResources& resources = CAppResources::Get();
    DescriptionRowInput in{};
    in.parentWidth = GetParent()->GetClientSize().x;
    in.rowLeft = GetPosition().x;
    in.margin = m_margin;
    in.scaleX = resources.GetScaleX();
    in.lineHeight = LineHeight(resources.GetUIFontLarge());
    in.valueLeft = m_value->GetPosition().x;
    // Read from the button itself, so ShowLoginButton and HideLoginButton affect the text width
    // and row size only at the next Layout.
    in.loginShown = m_login != nullptr && m_login->IsShown();
    in.loginWidth = m_login != nullptr ? m_login->GetSize().x : 0;
    // Two passes: the first, with `lines` still 0, is used just for the text width, which gives
    // the number of wrapped lines; the second then gives the heights. This relies on the width not
    // depending on the line count.
    in.lines = LinesAtWidth(LayOutDescriptionRow(in).valueWidth);
    const DescriptionRowGeometry out = LayOutDescriptionRow(in);
    m_value->SetSize(in.valueLeft, 0, out.valueWidth, out.valueHeight);
    SetSize(out.rowWidth, out.rowHeight);
    m_star->Move(out.starLeft, 0);
    if (m_login != nullptr)
        m_login->Move(out.loginLeft, out.loginTop);
    Refresh();
    return true;
}

bool CDescriptionWnd::SetFavoriteMark(bool favourite)
{
    return m_star != nullptr && m_star->SetChecked(favourite);
}

bool CDescriptionWnd::GetFavoriteMark() const
{
    return m_star != nullptr && m_star->IsChecked();
}

void CDescriptionWnd::ShowLoginButton()
{
    if (m_login != nullptr)
        m_login->Show();
}

void CDescriptionWnd::HideLoginButton()
{
    if (m_login != nullptr)
        m_login->Hide();
}

// The last argument is ignored, and the base class is given false whatever the caller passed.
bool CNotesFieldWnd::CreateRow(wxWindow* parent, wxWindowID rowId, wxWindowID valueId, const wxRect& rect, bool)
{
    const bool created = CFieldWnd::CreateRow(parent, rowId, valueId, rect, false);
    if (!created)
        return false;
    SetBackgroundColour(*wxWHITE);
    m_label->SetInactive();
    m_value->SetFramed();
    // A starting size of three times the height the base class gave: a 24 pixel edit becomes 72.
    // Layout later replaces it with one fitted to the text.
    m_value->SetSize(rect.width - 10 * CAppResources::Get().GetScaleX(), 3 * m_value->GetSize().y);
    return true;
}

bool CNotesFieldWnd::Layout()
{
    if (m_value == nullptr || GetParent() == nullptr)
        return false;
    const CAppResources& resources = CAppResources::Get();
    NotesRowInput in{};
    in.parentWidth = GetParent()->GetClientSize().x;
    in.margin = m_margin;
    in.scaleX = resources.GetScaleX();
    in.scaleY = resources.GetScaleY();
    in.lineHeight = LineHeight(resources.GetUIFont());
    in.separatorHeight = SeparatorHeight();
    in.labelHeight = LabelHeight();
    // Width first, then the lines that wrap at that width, then the full geometry, as in the
    // description row.
    in.lines = LinesAtWidth(LayOutNotesRow(in).valueWidth);
    const NotesRowGeometry out = LayOutNotesRow(in);
    m_value->SetSize(out.valueWidth, out.valueHeight);
    SetSize(out.rowWidth, out.rowHeight);
    Refresh();
    return true;
}

// Both callbacks capture `this` and look at the members only when called, so the model can be
// built before any control exists. The clicked event carries the value control's id, while the
// save and open events carry the row's own, so handlers bound by id must tell them apart.
CAttachmentFieldWnd::CAttachmentFieldWnd()
    : m_model({[this] {
                   wxCommandEvent event(TW_EVT_ATTACHMENT_CLICKED, m_value != nullptr ? m_value->GetId() : wxID_ANY);
                   event.SetEventObject(this);
                   ProcessWindowEvent(event);
               },
               [this] { return ChooseFile(); }})
{
}

// Returns no path when the dialog ends without a choice. A chooser set through SetFileChooser
// replaces the dialog altogether; setting an empty one brings the dialog back.
std::optional<std::filesystem::path> CAttachmentFieldWnd::ChooseFile()
{
    if (m_chooser)
        return m_chooser();
    std::filesystem::path path;
    if (!ShowFileDialog(true, this, L"", L"", path, {}))
        return std::nullopt;
    return path;
}

void CAttachmentFieldWnd::SetFileChooser(std::function<std::optional<std::filesystem::path>()> chooser)
{
    m_chooser = std::move(chooser);
}

bool CAttachmentFieldWnd::CreateRow(wxWindow* parent, wxWindowID rowId, wxWindowID valueId, const wxRect& rect, bool)
{
    const bool created = CFieldWnd::CreateRow(parent, rowId, valueId, rect, false);
    if (!created)
        return false;
    SetBackgroundColour(*wxWHITE);
    m_label->SetInactive();
    // The base class's value control is never shown in this row, but it must stay: Layout takes
    // the position and height of the visible controls from its rectangle.
    m_value->Hide();
    const CAppResources& resources = CAppResources::Get();
    const int hA = LineHeight(resources.GetFont(8)) + 8;
    const int hB = LineHeight(resources.GetFont(12)) + 8;
    const int x0 = 500 * resources.GetScaleX();
    m_attach = MakeButton(kIdAttachFile, "Attach File", wxPoint(m_margin, hA));
    m_delete = MakeButton(kIdDeleteAttachment, "Delete", wxPoint(x0 + m_margin, hA));
    // Placed after Delete. With a scale of 1, a margin of 10 and Delete 60 wide, x is 500 + 20 +
    // 60 = 580, until Layout moves it.
    m_save = MakeButton(kIdSaveAttachment, "Save", wxPoint(x0 + 2 * m_margin + m_delete->GetSize().x, hA));
    // A plain static: the name shows exactly as stored, markup and all.
    m_link = new wxStaticText(this, kIdAttachmentLink, wxEmptyString, wxPoint(m_margin, hA + m_margin), wxSize(500, hB),
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    wxFont font = resources.GetUIFont();
    font.SetUnderlined(true);
    m_link->SetFont(font);
    m_link->SetForegroundColour(wxColour(0, 102, 204));
    m_link->SetCursor(wxCursor(wxCURSOR_HAND));
    m_link->Hide();

    // The shape is redrawn only when the model reports a change, so an attach that returns false
    // leaves the row as it was.
    m_attach->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_model.AttachFile())
            ShowShape();
    });
    m_delete->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_model.DeleteAttachment())
            ShowShape();
    });
    // Saving and opening leave the model alone: the row only reports the request, naming itself as
    // the event object, and the form does the work.
    m_save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        wxCommandEvent event(TW_EVT_ATTACHMENT_SAVE, GetId());
        event.SetEventObject(this);
        ProcessWindowEvent(event);
    });
    m_link->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
        wxCommandEvent event(TW_EVT_ATTACHMENT_OPEN, GetId());
        event.SetEventObject(this);
        ProcessWindowEvent(event);
    });
    return true;
}

// The model must be set first, since ShowShape reads the name from it. Before the controls exist,
// ShowShape returns at once and the name is just held in the model.
void CAttachmentFieldWnd::SetValue(const wxString& name)
{
    m_model.SetValue(name.ToStdWstring());
    ShowShape();
}

wxString CAttachmentFieldWnd::GetValue() const
{
    return m_model.GetValue();
}

// Switches between two shapes: Attach File alone when the name is empty, or the link with Delete
// beside it. It does not resize the row, which is left to Layout.
void CAttachmentFieldWnd::ShowShape()
{
    if (m_link == nullptr)
        return;
    m_value->Hide();
    const wxString name = m_model.GetValue();
    m_link->SetLabelText(name);
    if (name.empty()) {
        m_attach->Move(m_link->GetPosition());
        m_attach->Show();
        m_link->Hide();
        m_delete->Hide();
        m_save->Hide();
        Refresh();
        return;
    }
    m_link->Show();
    m_attach->Hide();
    // GetRight is the last pixel inside the link, hence the + 1. A link at x 10 and 500 wide ends
    // at 509, so with a scale of 1 Delete starts at 520.
    m_delete->Move(m_link->GetRect().GetRight() + 1 + 10 * CAppResources::Get().GetScaleX(), m_link->GetPosition().y);
    m_delete->Show();
    // Save waits for the next Layout.
    m_save->Hide();
}

bool CAttachmentFieldWnd::Layout()
{
    if (m_link == nullptr || GetParent() == nullptr)
        return false;
    const wxRect value = m_value->GetRect();
    // The column width callback, when set, decides the row's width; the link and buttons are still
    // placed by the parent's client width.
    const int column = m_columnWidth ? m_columnWidth() : GetParent()->GetClientSize().x;
    if (m_model.GetValue().empty()) {
        m_attach->Move(value.GetPosition());
        m_attach->Show();
    } else {
        // The geometry function is called twice with different inputs filled in: here for the
        // horizontal places, below for the row size. The rest stay zero, so take from each result
        // only the fields its inputs cover.
        AttachmentRowInput in{};
        in.parentWidth = GetParent()->GetClientSize().x;
        in.margin = m_margin;
        in.linkLeft = m_link->GetPosition().x;
        in.deleteWidth = m_delete->GetSize().x;
        in.saveWidth = m_save->GetSize().x;
        const AttachmentRowGeometry out = LayOutAttachmentRow(in);
        m_link->SetSize(out.linkWidth, value.height);
        m_link->Show();
        m_delete->Move(out.deleteLeft, value.y);
        m_save->Move(out.saveLeft, value.y);
        m_delete->Show();
        m_save->Show();
    }
    AttachmentRowInput row{};
    row.columnWidth = column;
    row.margin = m_margin;
    row.separatorHeight = SeparatorHeight();
    row.labelHeight = LabelHeight();
    row.valueHeight = value.height;
    const AttachmentRowGeometry size = LayOutAttachmentRow(row);
    SetSize(size.rowWidth, size.rowHeight);
    Refresh();
    return true;
}

// Layout shows Save again whenever there is a name, so a caller that wants it hidden must call
// this after each Layout. Passing false shows it without looking at the name.
void CAttachmentFieldWnd::HideSaveButton(bool hide)
{
    if (m_save != nullptr)
        m_save->Show(!hide);
}
