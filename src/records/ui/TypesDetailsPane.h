#pragma once

#include <array>
#include <functional>
#include <optional>
#include <memory>

#include "records/ui/ItemDetailsFormView.h"

class CDatabaseObj;
class wxBitmapButton;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

// The type editor of the Types view: icon, name, the names of fields 1 to 9
// and the masks of fields 2 to 9.
class CTypesDetailsPane : public CItemDetailsFormView {
public:
    enum { kIconId = 1098, kNameId = 1142, kFirstFieldId = 1132, kMaskLabelId = 1294 };
    // Mask boxes of fields 2 to 9 (there is no 1150).
    static constexpr std::array<int, 8> kMaskIds{1144, 1145, 1146, 1147, 1148, 1149, 1151, 1152};

    CTypesDetailsPane(wxWindow* parent, IRecordsHost& frame);

    void ShowItem(CExBaseItem* item, bool edit) override;
    bool OnSave() override;
    void DiscardEdits() override
    {
        if (m_model != nullptr)
            m_model->DiscardEdits();
    }
    bool IsEditing() const override { return m_model != nullptr && m_model->IsEditing(); }
    bool PromptSaveChanges(bool refresh) override;

    void SetIcon(int iconId);
    // The icon chooser; tests answer it with the id to take (none: Cancel).
    using IconChooser = std::function<std::optional<int>(int current)>;
    void SetIconChooser(IconChooser chooser) { m_iconChooser = std::move(chooser); }
    void OnIconButton();
    void ApplyFonts();

    CTypeEditModel* GetModel() const { return m_model.get(); }
    wxTextCtrl* GetNameBox() const { return m_name; }
    wxTextCtrl* GetFieldBox(int index) const { return m_fields[static_cast<std::size_t>(index)]; }
    // Field 2 to 9's box by field index 1 to 8.
    wxCheckBox* GetMaskBox(int field) const { return m_masks[static_cast<std::size_t>(field - 1)]; }

private:
    void BeginEdit();
    void ReadControls();
    void WriteControls();
    void DoLayout();

    std::shared_ptr<CDatabaseObj> m_db;
    std::unique_ptr<CTypeEditModel> m_model;
    wxBitmapButton* m_icon = nullptr;
    wxTextCtrl* m_name = nullptr;
    std::array<wxStaticText*, CTypeEditModel::kNamedFields> m_labels{};
    std::array<wxTextCtrl*, CTypeEditModel::kNamedFields> m_fields{};
    std::array<wxCheckBox*, 8> m_masks{};
    wxStaticText* m_maskLabel = nullptr;
    IconChooser m_iconChooser;
    bool m_writing = false;
};
