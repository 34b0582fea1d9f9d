/*
 * Builds a search field whose cancel button follows its text, and a password panel that joins a
 * text entry with an eye button. In the search field every wxEVT_TEXT runs through OnText, which
 * updates the button and then reports the change, while ChangeText updates the button silently.
 * The password panel keeps its state in m_revealed and applies it to the native GTK entry through
 * EntryCalls, a table of functions looked up by name. When the needed functions are absent, those
 * native steps are skipped and the rest of the panel still works.
 */
#include "controls/ui/Edits.h"

#include <wx/graphics.h>
#include <wx/sizer.h>

#include "controls/ui/ControlEvents.h"
#include "controls/ui/ToolkitCall.h"

CSearchEdit::CSearchEdit(wxWindow* parent, wxWindowID id, const wxString& hint, const wxPoint& pos, const wxSize& size)
    : wxSearchCtrl(parent, id, wxEmptyString, pos, size)
{
    SetDescriptiveText(hint);
    ShowSearchButton(false);
    ShowCancelButton(false);
    Bind(wxEVT_TEXT, &CSearchEdit::OnText, this);
    // Clear raises wxEVT_TEXT, so OnText hides the button and reports the change. On an empty
    // field nothing is sent.
    Bind(wxEVT_SEARCH_CANCEL, [this](wxCommandEvent&) {
        if (!GetValue().empty())
            Clear();
    });
}

void CSearchEdit::ChangeText(const wxString& text)
{
    // ChangeValue raises no wxEVT_TEXT, so OnText does not run and the cancel button has to be
    // updated here.
    ChangeValue(text);
    m_cancelShown = !text.empty();
    ShowCancelButton(m_cancelShown);
}

void CSearchEdit::OnText(wxCommandEvent& event)
{
    event.Skip();
    m_cancelShown = !GetValue().empty();
    ShowCancelButton(m_cancelShown);
    // Sent after the button is updated, so a handler that asks IsCancelShown gets the new state.
    wxCommandEvent changed(TW_EVT_SEARCH_CHANGED, GetId());
    changed.SetEventObject(this);
    ProcessWindowEvent(changed);
}

CEditImageButton::CEditImageButton(wxWindow* parent, wxWindowID id)
    : CFlatButton(parent, id, wxEmptyString, wxDefaultPosition, wxSize(22, 22))
{
}

void CEditImageButton::SetImage(const CResourceImage* image)
{
    // Only the pointer is kept: the image must outlive its use here, and null leaves a plain white
    // button.
    m_image = image;
    Refresh();
}

void CEditImageButton::Paint(wxDC&, wxGraphicsContext& gc, const wxRect& rect, const FlatButtonState& state) const
{
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(*wxWHITE_BRUSH);
    gc.DrawRectangle(rect.x, rect.y, rect.width, rect.height);
    if (m_image == nullptr)
        return;
    // In a 22 by 22 rect at 0,0 the centre is 11,11, so the picture starts at 4,4, or at 5,5 while
    // pressed.
    const wxPoint centre(rect.x + rect.width / 2, rect.y + rect.height / 2);
    const int shift = state.pressed ? 1 : 0;
    m_image->Draw(gc, wxRect(centre.x - 7 + shift, centre.y - 7 + shift, m_image->GetWidth(), m_image->GetHeight()));
}

namespace {

constexpr int kShowImage = 458; // an eye
constexpr int kHideImage = 457; // a crossed-out eye
constexpr wchar_t kHiddenChar = 0x25CF;

// The native entry's visibility, reached through the toolkit already loaded
// (its headers are not needed for three calls).
struct EntryCalls {
    // Handles pass as void* because the GTK types are not declared here. A slot left null makes
    // IsReady or MakeFrameless decline to call.
    void (*setVisibility)(void*, int) = nullptr;
    int (*getVisibility)(void*) = nullptr;
    void (*setInvisibleChar)(void*, unsigned) = nullptr;
    void* (*styleContext)(void*) = nullptr;
    void* (*newCssProvider)() = nullptr;
    int (*loadCss)(void*, const char*, long, void**) = nullptr;
    void (*addProvider)(void*, void*, unsigned) = nullptr;

    static const EntryCalls& Get()
    {
        // The lookup runs once, on the first call, and all password fields share its result.
        static const EntryCalls calls = [] {
            EntryCalls c;
            const auto find = [](auto& slot, const char* name) { return FindToolkitCall(slot, name); };
            find(c.setVisibility, "gtk_entry_set_visibility");
            find(c.getVisibility, "gtk_entry_get_visibility");
            find(c.setInvisibleChar, "gtk_entry_set_invisible_char");
            find(c.styleContext, "gtk_widget_get_style_context");
            find(c.newCssProvider, "gtk_css_provider_new");
            find(c.loadCss, "gtk_css_provider_load_from_data");
            find(c.addProvider, "gtk_style_context_add_provider");
            return c;
        }();
        return calls;
    }
    // The style functions are left out on purpose of this test: revealing the text works without
    // them, and MakeFrameless checks its own four.
    bool IsReady() const { return setVisibility && getVisibility && setInvisibleChar; }

    // The entry sits inside the field's own frame: without this style it
    // draws a second frame when focused and its text touches the edge.
    void MakeFrameless(void* entry) const
    {
        if (!styleContext || !newCssProvider || !loadCss || !addProvider)
            return;
        // One style provider serves every entry. It is made on the first call and kept until the
        // program ends.
        static void* const provider = [this] {
            void* made = newCssProvider();
            static const char css[] = "entry, entry:focus { border: none; border-radius: 0; box-shadow: none; "
                                      "outline: none; background: transparent; padding: 0 4px 0 8px; }";
            (void)loadCss(made, css, -1, nullptr);
            return made;
        }();
        // GTK ranks this priority above the theme's, so these rules win over the theme's own entry
        // frame.
        constexpr unsigned kApplicationPriority = 600;
        addProvider(styleContext(entry), provider, kApplicationPriority);
    }
};

} // namespace

CPasswordEdit::CPasswordEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxBORDER_THEME)
{
    SetBackgroundColour(*wxWHITE);
    (void)m_showImage.LoadFromResource(kShowImage, 0, 16);
    (void)m_hideImage.LoadFromResource(kHideImage, 0, 16);
    // wxTE_PASSWORD starts the entry hidden, which agrees with m_revealed being false. The entry
    // has no border because the panel draws the only one.
    m_text =
        new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD | wxBORDER_NONE);
    m_eye = new CEditImageButton(this, wxID_ANY);
    m_eye->SetImage(&m_showImage);
    m_eye->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        ToggleReveal();
        // The click took the keys from the entry; typing goes on there.
        if (FindFocus() == m_eye)
            m_text->SetFocus();
    });
    const EntryCalls& calls = EntryCalls::Get();
    if (calls.IsReady())
        calls.setInvisibleChar(m_text->GetHandle(), kHiddenChar);
    calls.MakeFrameless(m_text->GetHandle());
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(m_text, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(m_eye, 0, wxEXPAND);
    SetSizer(sizer);
    Layout();
}

void CPasswordEdit::ToggleReveal()
{
    m_revealed = !m_revealed;
    const EntryCalls& calls = EntryCalls::Get();
    if (calls.IsReady()) {
        calls.setVisibility(m_text->GetHandle(), m_revealed ? 1 : 0);
        if (!m_revealed)
            calls.setInvisibleChar(m_text->GetHandle(), kHiddenChar);
    }
    // The picture tells what the next click does: the crossed-out eye, 457, while the text is
    // revealed, the open eye, 458, while it is hidden.
    m_eye->SetImage(m_revealed ? &m_hideImage : &m_showImage);
}

int CPasswordEdit::GetEyeImageId() const
{
    return m_revealed ? kHideImage : kShowImage;
}

bool CPasswordEdit::IsTextVisible() const
{
    const EntryCalls& calls = EntryCalls::Get();
    // Asks the entry itself and not m_revealed, and gives false when the toolkit functions were
    // not found.
    return calls.IsReady() && calls.getVisibility(m_text->GetHandle()) != 0;
}
