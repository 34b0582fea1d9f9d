/*
 * Shows a searchable list of items with an Add button below it, over a CItemsListModel. User
 * actions go to the model first, and SyncList then brings rows, selection and search hint in line
 * with it. What concerns the rest of the window is forwarded to the frame. Without a current
 * database there is neither model nor list, and the methods that need them return early.
 */
#include "records/ui/ItemsListPane.h"

#include <wx/dc.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/Edits.h"
#include "records/ui/RecordsHost.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

CItemsListCtrl::CItemsListCtrl(wxWindow* parent, wxWindowID id, const CItemsListModel& model)
    : CIconListCtrl(parent, id), m_model(model)
{
}

void CItemsListCtrl::DrawItem(wxDC& dc, const wxRect& rect, std::size_t row, bool highlighted) const
{
    const int margin = GetMetrics().margin;
    const wxString count = m_model.CountText(static_cast<int>(row));
    dc.SetFont(GetFont());
    // Measured before the row is drawn, because DrawRow needs the width to reserve on the right
    // for the count.
    const wxSize size = dc.GetTextExtent(count);
    DrawRow(dc, rect, row, size.x + 2 * margin, highlighted);
    if (count.empty())
        return;
    // Drawn as the row's first line, in the place its width takes in the
    // window's font.
    dc.SetFont(GetItemFont());
    dc.SetTextForeground(wxColour(60, 60, 60));
    // GetRight() + 1 is the edge just past the row. For a row ending at 200, a count 20 wide and a
    // margin of 5, the text starts at 200 - 20 - 10 = 170, the start of the 30 pixels reserved
    // above.
    dc.DrawText(count, rect.GetRight() + 1 - size.x - 2 * margin, rect.y + (rect.height - size.y) / 2);
}

CItemsListPane::CItemsListPane(wxWindow* parent, IRecordsHost& frame, bool types)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE), m_frame(frame),
      m_db(GetCurrentDatabase())
{
    SetBackgroundColour(wxColour(225, 233, 241));
    SetFont(CAppResources::Get().GetFont(10));
    if (m_db != nullptr)
        m_model = std::make_unique<CItemsListModel>(*m_db, types, *this);
    m_search = new CSearchEdit(this, kSearchId, "You have 0 items");
    m_add = new CPngButton(this, kAddId, "Add");
    m_add->SetImages(463, -1, *wxBLACK);
    if (m_model != nullptr) {
        auto& resources = CAppResources::Get();
        m_list = new CItemsListCtrl(this, kListId, *m_model);
        m_list->SetBackgroundColour(*wxWHITE);
        m_list->SetItemFont(resources.GetUIFontFace(), resources.GetUIFontSize());
        m_list->SetImageList(&resources.GetIconLists().GetIconList48());
        m_list->SetLineCount(1);
        // The row source gets its model before the list gets the row source, so the list never
        // asks rows that have no model.
        m_rows.SetModel(m_model.get());
        m_list->SetRows(&m_rows);
        // A click shows the item; arrow keys only move the selection.
        m_list->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            event.Skip();
            const int row = m_list->VirtualHitTest(event.GetPosition().y);
            // Deferred until the current mouse event is done, so the list finishes its own click
            // handling before ClickRow refreshes it.
            if (row != wxNOT_FOUND)
                CallAfter([this, row] { ClickRow(row); });
        });
        m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& event) {
            // While SyncList sets the selection from the model, an event from the list must not be
            // sent back to the model as a move by the user.
            if (!m_syncing)
                m_model->MoveSelection(event.GetSelection());
        });
    }
    Bind(TW_EVT_SEARCH_CHANGED, [this](wxCommandEvent& event) {
        if (event.GetId() != kSearchId || m_model == nullptr)
            return;
        m_model->SetSearchText(m_search->GetValue().ToStdWstring());
        SyncList();
        // Returns the focus to the search box so that typing can go on after the list was
        // refreshed.
        m_search->SetFocus();
    });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { m_frame.NewItem(); }, kAddId);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        DoLayout();
    });
}

// The base class destroys the child windows after this class's members are gone, so the list must
// let go of m_rows here or it would keep a pointer to a dead object.
CItemsListPane::~CItemsListPane()
{
    if (m_list != nullptr)
        m_list->SetRows(nullptr);
}

void CItemsListPane::Reload()
{
    FillList(nullptr);
}

void CItemsListPane::FillList(CExBaseItem* item)
{
    if (m_model == nullptr)
        return;
    m_model->FillList(item);
    SyncList();
}

bool CItemsListPane::DeleteSelectedItem()
{
    if (m_model == nullptr)
        return false;
    const bool deleted = m_model->DeleteSelectedItem();
    // Runs whether or not the item was deleted, so the list shows the model's state in both cases.
    SyncList();
    return deleted;
}

void CItemsListPane::FocusSearch()
{
    m_search->SetFocus();
}

void CItemsListPane::ClickRow(int row)
{
    if (m_model == nullptr)
        return;
    m_model->ClickRow(row);
    SyncList();
}

void CItemsListPane::ShowItemDetails(CExBaseItem* item)
{
    m_frame.ShowItemDetails(item);
}

void CItemsListPane::StartSendChanges()
{
    m_frame.StartSendChanges();
}

void CItemsListPane::SyncList()
{
    // List and model are created together, so this check covers the uses of m_model below as well.
    if (m_list == nullptr)
        return;
    m_syncing = true;
    m_list->RefreshRows();
    m_list->ShowSelectedRow(m_model->GetCurrentIndex());
    m_list->Refresh();
    m_syncing = false;
    // The prompt is a hint, which shows only in an empty box, so it is left alone while there is
    // search text.
    if (m_search->GetValue().empty())
        m_search->SetHint(m_model->GetPrompt());
}

void CItemsListPane::DoLayout()
{
    const int sy = CAppResources::Get().GetScaleY();
    const wxSize client = GetClientSize();
    const int searchHeight = 30 * sy;
    const int addHeight = 40 * sy;
    m_search->SetSize(0, 0, client.x, searchHeight);
    m_add->SetSize(0, client.y - addHeight, client.x, addHeight);
    // At scale 1 and height 500 the list starts at 31 and is 500 - 40 - 30 - 1 = 429 high, ending
    // at 460 where Add begins. The lower limit of 0 keeps a very small pane from giving a negative
    // height.
    if (m_list != nullptr)
        m_list->SetSize(0, searchHeight + 1, client.x, std::max(client.y - addHeight - searchHeight - 1, 0));
}
