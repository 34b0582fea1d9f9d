#pragma once

#include <wx/panel.h>

#include "records/ui/RecordsViews.h"

class CFlatButton;
class IRecordsHost;
class CPngButton;

// The buttons under the details: Make Local (or Sync To Cloud / Device),
// Duplicate, Share and Trash while an item is viewed, Save and Cancel while
// it is edited. The details above decide which show.
class CRecordToolbar : public wxPanel, public IRecordToolbarView {
public:
    enum {
        kMakeLocalId = 1091,
        kShareId = 1092,
        kDuplicateId = 1098,
        kTrashId = 1127,
        kSaveId = 1128,
        kCancelId = 1129,
    };

    CRecordToolbar(wxWindow* parent, IRecordsHost& frame);

    void SetLocalState(bool localOnly) override;
    void UpdateButtons() override;
    void HideAllButtons() override;
    void LayoutButtons() override;
    // Shows the buttons of the view state (or of the edit state).
    void ShowViewState(bool editing) override;
    // The category and type editors: Trash while viewing, Save and Cancel
    // while editing, nothing else.
    void SetItemEditMode(bool editing);

    CFlatButton* GetButton(int id) const;

private:
    void OnButton(wxCommandEvent& event);

    IRecordsHost& m_frame;
    CPngButton* m_makeLocal = nullptr;
    CPngButton* m_share = nullptr;
    CPngButton* m_duplicate = nullptr;
    CPngButton* m_trash = nullptr;
    CFlatButton* m_save = nullptr;
    CFlatButton* m_cancel = nullptr;
};
