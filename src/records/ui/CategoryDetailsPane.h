/*
 * Declares the pane that connects the category name box to its edit model. The base view's calls
 * to show, save, discard or prompt are passed on to the model, and each copes with there being
 * none.
 */
#pragma once

#include <memory>

#include "records/ui/ItemDetailsFormView.h"

class CDatabaseObj;
class wxStaticText;
class wxTextCtrl;

// The category editor of the Categories view: the name, edited in place.
class CCategoryDetailsPane : public CItemDetailsFormView {
public:
    enum { kLabelId = 1308, kNameId = 1305 };

    CCategoryDetailsPane(wxWindow* parent, IRecordsHost& frame);

    // IItemDetailsView
    void ShowItem(CExBaseItem* item, bool edit) override;
    bool OnSave() override;
    void DiscardEdits() override
    {
        if (m_model != nullptr)
            m_model->DiscardEdits();
    }
    // IItemEditorView
    bool IsEditing() const override { return m_model != nullptr && m_model->IsEditing(); }
    bool PromptSaveChanges(bool refresh) override;

    CCategoryEditModel* GetModel() const { return m_model.get(); }
    wxTextCtrl* GetNameBox() const { return m_name; }

private:
    // The model's state into the controls.
    void ShowModel();
    void DoLayout();

    // Declared before m_model, which is built on this database: members are destroyed in reverse
    // order, so the model goes first.
    std::shared_ptr<CDatabaseObj> m_db;
    std::unique_ptr<CCategoryEditModel> m_model;
    wxStaticText* m_label = nullptr;
    wxTextCtrl* m_name = nullptr;
};
