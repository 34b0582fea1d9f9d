/*
 * Edits a type through a model: the controls show the model's values, and what the user enters
 * goes back into it before the model shows another type, saves or prompts. ReadControls and
 * WriteControls are the two directions of that copy, and m_writing keeps them from running into
 * each other. Focus in a text box, a click on a mask or the icon button starts an edit. Without a
 * database there is no model, and the pane shows its controls but edits nothing.
 */
#include "records/ui/TypesDetailsPane.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/FocusGuard.h"
#include "controls/ui/ResourceImage.h"
#include "items/TypeItem.h"
#include "records/ui/ChooseIconDlg.h"
#include "records/ui/RecordsHost.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

CTypesDetailsPane::CTypesDetailsPane(wxWindow* parent, IRecordsHost& frame)
    : CItemDetailsFormView(parent, frame), m_db(GetCurrentDatabase())
{
    // The model works on a reference to the database; m_db shares ownership and is declared before
    // m_model, so it outlives the model.
    if (m_db != nullptr)
        m_model = std::make_unique<CTypeEditModel>(*m_db, *this);
    m_icon = new wxBitmapButton(this, kIconId, wxBitmap(64, 64), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    m_name = new wxTextCtrl(this, kNameId);
    for (int i = 0; i < CTypeEditModel::kNamedFields; ++i) {
        m_labels[static_cast<std::size_t>(i)] = new wxStaticText(this, 1295 + i, wxString::Format("Field %d", i + 1));
        m_fields[static_cast<std::size_t>(i)] = new wxTextCtrl(this, kFirstFieldId + i);
    }
    m_maskLabel = new wxStaticText(this, kMaskLabelId, "Mask");
    for (std::size_t i = 0; i < m_masks.size(); ++i)
        m_masks[i] = new wxCheckBox(this, kMaskIds[i], wxEmptyString);
    // Has to follow the creation of the controls, since it colours the children that exist by now.
    for (wxWindow* window : GetChildren())
        window->SetForegroundColour(wxColour(60, 60, 60));

    // Entering a box or clicking a mask while viewing starts the edit.
    for (wxTextCtrl* box : m_fields)
        box->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
            event.Skip();
            BeginEdit();
        });
    m_name->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        BeginEdit();
    });
    for (wxCheckBox* box : m_masks)
        box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            // The click has already changed the box, but BeginEdit writes the model's masks back
            // over it, so the first click just opens the edit and the next one counts.
            if (m_model != nullptr && !m_model->IsEditing())
                BeginEdit(); // shows the stored state again
            else
                ReadControls();
        });
    m_icon->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnIconButton(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        DoLayout();
    });
    ApplyFonts();
}

void CTypesDetailsPane::ApplyFonts()
{
    const wxFont& font = CAppResources::Get().GetUIFont();
    if (!font.IsOk())
        return;
    m_name->SetFont(font);
    m_maskLabel->SetFont(font);
    for (int i = 0; i < CTypeEditModel::kNamedFields; ++i) {
        m_labels[static_cast<std::size_t>(i)]->SetFont(font);
        m_fields[static_cast<std::size_t>(i)]->SetFont(font);
    }
}

void CTypesDetailsPane::ShowItem(CExBaseItem* item, bool edit)
{
    if (m_model == nullptr)
        return;
    // The model gets the typed values before ShowType. If that returns false, the controls stay as
    // they are.
    ReadControls();
    // The cast is unchecked: a non-null item must be a CTypeItem.
    if (!m_model->ShowType(static_cast<CTypeItem*>(item), edit))
        return;
    WriteControls();
    // In view mode no text box of its own holds the focus; the list's search
    // box keeps it through a refresh.
    if (!edit && !TypingIn(m_frame.GetMiddlePane()))
        m_icon->SetFocus();
}

void CTypesDetailsPane::BeginEdit()
{
    // Focus moving between boxes calls this again and again; in a running edit a second pass would
    // write the model's older values over the typed text.
    if (m_model == nullptr || m_writing || m_model->IsEditing())
        return;
    m_model->BeginEdit();
    WriteControls();
}

void CTypesDetailsPane::OnIconButton()
{
    if (m_model == nullptr)
        return;
    BeginEdit();
    // In a running edit BeginEdit did nothing, so the typed text is brought into the model here.
    ReadControls();
    // Stays empty on Cancel: the icon is then unchanged, but the edit begun above goes on.
    std::optional<int> chosen;
    if (m_iconChooser) {
        chosen = m_iconChooser(m_model->iconId);
    } else {
        CChooseIconDlg dialog(this);
        dialog.SetInitialIcon(m_model->iconId);
        if (dialog.ShowModal() == wxID_OK)
            chosen = dialog.GetSelectedIconId();
    }
    if (chosen.has_value())
        SetIcon(*chosen);
}

void CTypesDetailsPane::SetIcon(int iconId)
{
    if (m_model != nullptr)
        m_model->iconId = iconId;
    const CResourceImageList& icons = CAppResources::Get().GetIconLists().GetIconList64();
    // An id without an image shows the picture of icon 0, while the model keeps the id it was
    // given.
    const CResourceImage* image = icons.FindById(iconId);
    if (image == nullptr)
        image = icons.FindById(0);
    if (image != nullptr && image->GetBitmap() != nullptr)
        m_icon->SetBitmap(*image->GetBitmap());
    m_icon->Show();
}

void CTypesDetailsPane::ReadControls()
{
    // During WriteControls the boxes are partly old, and reading them would put old values over
    // the model's.
    if (m_model == nullptr || m_writing)
        return;
    m_model->name = m_name->GetValue().ToStdWstring();
    for (int i = 0; i < CTypeEditModel::kNamedFields; ++i)
        m_model->fieldNames[static_cast<std::size_t>(i)] =
            m_fields[static_cast<std::size_t>(i)]->GetValue().ToStdWstring();
    // Fields 2 to 9; the bits of field 1 and the date field stay.
    for (std::size_t i = 0; i < m_masks.size(); ++i)
        m_model->masks[i + 1] = m_masks[i]->GetValue();
}

void CTypesDetailsPane::WriteControls()
{
    // Callers have checked that there is a model.
    m_writing = true;
    // ChangeValue sends no text event, unlike SetValue.
    m_name->ChangeValue(m_model->name);
    for (int i = 0; i < CTypeEditModel::kNamedFields; ++i)
        m_fields[static_cast<std::size_t>(i)]->ChangeValue(m_model->fieldNames[static_cast<std::size_t>(i)]);
    // Box 0 belongs to field 2, which is masks[1].
    for (std::size_t i = 0; i < m_masks.size(); ++i)
        m_masks[i]->SetValue(m_model->masks[i + 1]);
    SetIcon(m_model->iconId);
    m_writing = false;
    DoLayout();
}

bool CTypesDetailsPane::OnSave()
{
    if (m_model == nullptr)
        return false;
    ReadControls();
    const bool saved = m_model->OnSave();
    // Shows the values as the model holds them after the save; after a failed one the boxes keep
    // what was typed.
    if (saved && m_model->HasItem())
        WriteControls();
    return saved;
}

bool CTypesDetailsPane::PromptSaveChanges(bool refresh)
{
    if (m_model == nullptr)
        return true;
    ReadControls();
    const bool leave = m_model->PromptSaveChanges(refresh);
    // Done whether or not the pane may be left, because the prompt may have changed the model's
    // values.
    if (m_model->HasItem())
        WriteControls();
    return leave;
}

void CTypesDetailsPane::DoLayout()
{
    const int sx = CAppResources::Get().GetScaleX();
    const int sy = CAppResources::Get().GetScaleY();
    const int margin = 20 * sx;
    const int width = GetClientSize().x;
    const int maskWidth = 50 * sx;
    const int labelWidth = 70 * sx;
    // At scale 1 and width 500 this is 500 - 40 - 70 - 50 = 340, and maskX below becomes 20 + 70 +
    // 340 + 16 = 446. A narrow pane still gets boxes of 20.
    const int boxWidth = std::max(width - 2 * margin - labelWidth - maskWidth, 20);
    const int rowHeight = 34 * sy;
    m_icon->SetSize(margin, 12 * sy, 64 * sx, 64 * sy);
    m_name->SetSize(margin + 74 * sx, 30 * sy, std::max(width - 2 * margin - 74 * sx, 20), -1);
    int y = 96 * sy;
    // Texts keep the size of their font, which came after they were made.
    const wxSize mask = m_maskLabel->GetBestSize();
    const int maskX = margin + labelWidth + boxWidth + 16 * sx;
    const int boxSize = m_masks[0]->GetBestSize().x;
    // Centred over the mask boxes, but moved left where it would pass the right edge. With maskX
    // 446, a box of 20 and a text of 40, x is 446 - 10 = 436, under the limit of 460.
    m_maskLabel->SetSize(std::min(maskX + (boxSize - mask.x) / 2, width - mask.x), y - mask.y - 4 * sy, mask.x, mask.y);
    for (int i = 0; i < CTypeEditModel::kNamedFields; ++i, y += rowHeight) {
        m_labels[static_cast<std::size_t>(i)]->SetSize(margin, y + 4 * sy, labelWidth, -1);
        m_fields[static_cast<std::size_t>(i)]->SetSize(margin + labelWidth, y, boxWidth, -1);
        // Field 1 has no mask box, so row i takes box i - 1.
        if (i >= 1)
            m_masks[static_cast<std::size_t>(i - 1)]->SetPosition(wxPoint(maskX, y + 4 * sy));
    }
}
