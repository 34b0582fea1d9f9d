#pragma once

#include <memory>

#include <wx/panel.h>

#include "controls/IconListRows.h"
#include "controls/ui/IconListCtrl.h"
#include "records/ui/RecordsViews.h"
#include "records/ItemsListModel.h"

class CDatabaseObj;
class IRecordsHost;
class CPngButton;
class CSearchEdit;

// The rows of the categories or types list, with each item's record count
// at the right end.
class CItemsListCtrl : public CIconListCtrl {
public:
    CItemsListCtrl(wxWindow* parent, wxWindowID id, const CItemsListModel& model);

protected:
    void DrawItem(wxDC& dc, const wxRect& rect, std::size_t row, bool highlighted) const override;

private:
    const CItemsListModel& m_model;
};

// The middle column of the Categories and Types views: search box, the
// items with their counts, and Add.
class CItemsListPane : public wxPanel, public IItemsListView, public IItemsListHost {
public:
    enum { kListId = 1130, kSearchId = 1131, kAddId = 1098 };

    CItemsListPane(wxWindow* parent, IRecordsHost& frame, bool types);
    ~CItemsListPane() override;

    // Fills the list and shows its first item.
    void Reload();

    // IItemsListView
    void FillList(CExBaseItem* item) override;
    CExBaseItem* GetSelectedItem() const override { return m_model ? m_model->GetSelectedItem() : nullptr; }
    bool DeleteSelectedItem() override;
    void FocusSearch() override;

    // IItemsListHost
    void ShowItemDetails(CExBaseItem* item) override;
    void StartSendChanges() override;

    CItemsListModel* GetModel() const { return m_model.get(); }
    CItemsListCtrl* GetList() const { return m_list; }
    CSearchEdit* GetSearch() const { return m_search; }
    // A click on a row, as the list gets it.
    void ClickRow(int row);

private:
    void SyncList();
    void DoLayout();

    IRecordsHost& m_frame;
    std::shared_ptr<CDatabaseObj> m_db;
    std::unique_ptr<CItemsListModel> m_model;
    CModelRows<CItemsListModel> m_rows;
    CSearchEdit* m_search = nullptr;
    CItemsListCtrl* m_list = nullptr;
    CPngButton* m_add = nullptr;
    bool m_syncing = false;
};

class CCategoriesListPane : public CItemsListPane {
public:
    CCategoriesListPane(wxWindow* parent, IRecordsHost& frame) : CItemsListPane(parent, frame, false) {}
};

class CTypesListPane : public CItemsListPane {
public:
    CTypesListPane(wxWindow* parent, IRecordsHost& frame) : CItemsListPane(parent, frame, true) {}
};
