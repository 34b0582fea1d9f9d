#pragma once

#include <wx/panel.h>

#include "records/ui/RecordsViews.h"
#include "records/ItemEditModels.h"

class IRecordsHost;

// The base of the category and type editors: a white pane whose edit
// commands (Copy, Cut, Paste, Select All, Undo) go to the focused text box,
// and the editors' way to the frame, the toolbar and the list beside them.
class CItemDetailsFormView : public wxPanel, public IItemEditorView, public IItemDetailsView, public IItemEditorHost {
public:
    enum { kCopy = 57634, kCut = 57635, kPaste = 57637, kSelectAll = 57642, kUndo = 57643 };

    CItemDetailsFormView(wxWindow* parent, IRecordsHost& frame);

    // Select All on the focused text box.
    void OnEditSelectAll();

    // IItemEditorHost
    void SetToolbarEditMode(bool editing) override;
    void RefreshItemList(CExBaseItem* item) override;
    void StartSendChanges() override;

protected:
    IRecordsHost& m_frame;

private:
    void OnEditCommand(wxCommandEvent& event);
};
