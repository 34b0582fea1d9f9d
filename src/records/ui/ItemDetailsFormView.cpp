/*
 * Routes edit commands to whichever text control has the focus, and passes the editors' requests
 * on to the frame. The frame hands out its toolbar and middle pane as general windows, so each is
 * cast to the type needed and the request is dropped when the cast fails.
 */
#include "records/ui/ItemDetailsFormView.h"

#include <wx/textentry.h>

#include "records/ui/RecordsHost.h"
#include "records/ui/RecordToolbar.h"

CItemDetailsFormView::CItemDetailsFormView(wxWindow* parent, IRecordsHost& frame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE), m_frame(frame)
{
    SetBackgroundColour(*wxWHITE);
    for (const int id : {kCopy, kCut, kPaste, kSelectAll, kUndo})
        Bind(wxEVT_MENU, &CItemDetailsFormView::OnEditCommand, this, id);
}

void CItemDetailsFormView::OnEditCommand(wxCommandEvent& event)
{
    // The focus may be on no window or on one that is not a text entry. The cast gives null for
    // both, and the command then does nothing.
    auto* entry = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus());
    if (entry == nullptr)
        return;
    switch (event.GetId()) {
    case kCopy:
        entry->Copy();
        break;
    case kCut:
        entry->Cut();
        break;
    case kPaste:
        entry->Paste();
        break;
    case kSelectAll:
        entry->SelectAll();
        break;
    case kUndo:
        entry->Undo();
        break;
    default:
        break;
    }
}

void CItemDetailsFormView::OnEditSelectAll()
{
    if (auto* entry = dynamic_cast<wxTextEntry*>(wxWindow::FindFocus()))
        entry->SelectAll();
}

void CItemDetailsFormView::SetToolbarEditMode(bool editing)
{
    if (auto* toolbar = dynamic_cast<CRecordToolbar*>(m_frame.GetToolbarRow()))
        toolbar->SetItemEditMode(editing);
}

void CItemDetailsFormView::RefreshItemList(CExBaseItem* item)
{
    // Any pane that implements IItemsListView will do, so this class does not depend on a
    // particular list window.
    if (auto* list = dynamic_cast<IItemsListView*>(m_frame.GetMiddlePane()))
        list->FillList(item);
}

void CItemDetailsFormView::StartSendChanges()
{
    m_frame.StartSendChanges();
}
