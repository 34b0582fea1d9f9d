/*
 * Edits one category's name by passing text between the controls and an edit model, which holds
 * the state and decides on saving. Typing goes into the model through the text event, and
 * ShowModel brings the model's state back after a category is shown, Enter is pressed or the
 * prompt to save has run. Without a current database there is no model; the pane then shows
 * nothing, refuses to save and lets the person leave.
 */
#include "records/ui/CategoryDetailsPane.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/FocusGuard.h"
#include "records/ui/RecordsHost.h"
#include "items/CategoryItem.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

CCategoryDetailsPane::CCategoryDetailsPane(wxWindow* parent, IRecordsHost& frame)
    : CItemDetailsFormView(parent, frame), m_db(GetCurrentDatabase())
{
    if (m_db != nullptr)
        m_model = std::make_unique<CCategoryEditModel>(*m_db, *this);
    m_label = new wxStaticText(this, kLabelId, "Category name");
    m_label->SetForegroundColour(wxColour(60, 60, 60));
    m_name = new wxTextCtrl(this, kNameId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    const wxFont& font = CAppResources::Get().GetUIFont();
    if (font.IsOk()) {
        m_label->SetFont(font);
        m_name->SetFont(font);
    }
    m_label->Hide();
    m_name->Hide();
    // Typing starts an edit; showing a category sets the text without event.
    m_name->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (m_model != nullptr)
            m_model->SetNameText(m_name->GetValue().ToStdWstring());
    });
    m_name->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
        if (m_model == nullptr)
            return;
        m_model->OnEnter();
        // Enter can change what the model holds, so the controls are filled from it again.
        ShowModel();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Skip lets the other size handlers run as well.
        event.Skip();
        DoLayout();
    });
}

void CCategoryDetailsPane::ShowItem(CExBaseItem* item, bool edit)
{
    // The cast is unchecked, so the caller must pass a category or null. When the model returns
    // false, the controls and the focus stay as they are.
    if (m_model == nullptr || !m_model->ShowCategory(static_cast<CCategoryItem*>(item), edit))
        return;
    ShowModel();
    // A refresh leaves the keys in the list's search box.
    if (m_model->HasItem() && (edit || !TypingIn(m_frame.GetMiddlePane()))) {
        m_name->SetFocus();
        m_name->SetInsertionPointEnd();
    }
}

// Uses m_model without a test, so each caller checks it for null first.
void CCategoryDetailsPane::ShowModel()
{
    // Without a category the name box, which may have the focus, hides.
    const CHiddenFocusGuard focus(*this, [this] { m_frame.FocusListColumn(); });
    const bool shown = m_model->HasItem();
    m_label->Show(shown);
    m_name->Show(shown);
    // ChangeValue sends no text event; SetValue would, and the handler would pass the shown name
    // to the model as if typed.
    m_name->ChangeValue(m_model->GetNameText());
    DoLayout();
}

bool CCategoryDetailsPane::OnSave()
{
    if (m_model == nullptr)
        return false;
    m_model->SetNameText(m_name->GetValue().ToStdWstring());
    return m_model->OnSave();
}

bool CCategoryDetailsPane::PromptSaveChanges(bool refresh)
{
    if (m_model == nullptr)
        return true;
    const bool leave = m_model->PromptSaveChanges(refresh);
    // Runs whatever the answer was, so the controls match the model even when the person stays.
    ShowModel();
    return leave;
}

void CCategoryDetailsPane::DoLayout()
{
    const int sx = CAppResources::Get().GetScaleX();
    const int sy = CAppResources::Get().GetScaleY();
    const int margin = 20 * sx;
    // At scale 1 a client width of 300 gives 260; a very narrow pane still gets 10.
    const int width = std::max(GetClientSize().x - 2 * margin, 10);
    m_label->SetSize(margin, 20 * sy, width, -1);
    m_name->SetSize(margin, 20 * sy + m_label->GetBestSize().y + 6 * sy, width, -1);
}
