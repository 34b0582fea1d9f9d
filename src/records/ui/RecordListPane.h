#pragma once

#include <memory>
#include <vector>

#include <wx/panel.h>
#include <wx/timer.h>

#include "controls/IconListRows.h"
#include "records/ui/RecordsViews.h"
#include "records/RecordListModel.h"

class CDatabaseObj;
class CDropListButton;
class IRecordsHost;
class wxMenu;
class CPngButton;
class CRecordListCtrl;
class CSearchEdit;
class CToggleButton;
class wxStaticBitmap;
class wxStaticText;

// The middle column of the records view: search, filters, sort, the record
// list and select mode over a CRecordListModel.
class CRecordListPane : public wxPanel, public IRecordListView, public IRecordListHost {
public:
    enum {
        kSelectId = 1013,
        kSearchId = 1014,
        kSortId = 1018,
        kCategoryId = 1020,
        kTypeId = 1021,
        kListId = 1022,
        kSelectAllId = 1096,
        kShareId = 1092,
        kMoveId = 1097,
        kDeleteId = 1095,
        kAddId = 364,
    };

    CRecordListPane(wxWindow* parent, IRecordsHost& frame);
    ~CRecordListPane() override;

    // One-time set-up: fonts, rows, the stored search text, the drop lists.
    void InitList();
    void ShowPasswordAudit(int mode) override;

    // IRecordListView
    void RefreshRecordList(const CRecord* record) override;
    CRecord* GetCurrentRecord() const override { return m_model ? m_model->GetCurrentRecord() : nullptr; }
    bool SelectRecordByDuid(std::int32_t duid) override;
    void FocusList() override;
    void FocusSearch() override;
    void SendDeleteKey() override;
    bool IsSearchActive() const override { return m_model != nullptr && m_model->IsSearchActive(); }
    int GetAuditMode() const override { return m_model != nullptr ? m_model->GetAuditMode() : 0; }
    void UpdateSpecialFilterCounts(int code) override;
    void RedrawCurrentItem() override;
    void CloseDropListsOnClick(int x, int y) override;
    [[nodiscard]] bool DeleteCurrentRecord() override;
    bool IsSelectMode() const override { return m_model != nullptr && m_model->IsSelectMode(); }
    void SelectAll() override;
    void ExitSelectMode() override;
    bool NoRecordChecked() const override { return m_model == nullptr || m_model->NoRecordChecked(); }
    std::vector<CRecord*> GetCheckedRecords() override;
    int GetListHeight() const override;
    bool CopyCheckedRecordsTo(CRecordList& list, CItemOwner& owner) override;

    // IRecordListHost
    void ShowRecordDetails(CRecord* record) override;
    bool ShowsRecordDetails(const CRecord* record) const override;
    void RefreshRecordList() override { RefreshRecordList(nullptr); }
    void StartSendChanges() override;

    std::size_t GetRowCount() const { return m_rows.GetRowCount(); }
    // A search key's details and filter counts still wait for typing to pause.
    bool IsTypingPausePending() const { return m_typingPause.IsRunning(); }

    CRecordListModel* GetModel() const { return m_model.get(); }
    CRecordListCtrl* GetList() const { return m_list; }
    CSearchEdit* GetSearch() const { return m_search; }
    CDropListButton* GetCategoryButton() const { return m_category; }
    CDropListButton* GetTypeButton() const { return m_type; }

    void ToggleSelectMode();
    // Flips a row's check mark in select mode, as a click on it does.
    void CheckRow(int row);
    void FillFilters();
    // A left click at a point of the list: the mark, or a check mark.
    void ClickList(const wxPoint& point);
    // The Move menu's choice (4000 + n a category, 5000 + n a type).
    // The Move menu (the checked records' category or type), its entries
    // remembered by UID.
    std::unique_ptr<wxMenu> MakeMoveMenu();
    void OnMoveChoice(int id);
    // The Move menu's id of an item offered when it was last opened;
    // wxID_NONE when it was not.
    int MoveChoiceId(const UID& uid, bool type) const;
    void OnSortChoice(int field);

private:
    // The list and buttons after select mode changed.
    void SelectModeChanged();
    void SyncList();
    void ShowSelectButtons();
    void DoLayout();
    void OnSize(wxSizeEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnSearchChanged(wxCommandEvent& event);
    // Typing paused: the details form and the filter counts follow the list.
    void OnTypingPaused();
    void OnFilterChosen(wxCommandEvent& event);
    void OnListSelected(wxCommandEvent& event);
    void ShowSortMenu();
    void TypeAhead(wxChar c);
    void ShowMoveMenu();

    IRecordsHost& m_frame;
    std::shared_ptr<CDatabaseObj> m_db;
    std::unique_ptr<CRecordListModel> m_model;
    CModelRows<CRecordListModel> m_rows;
    CSearchEdit* m_search = nullptr;
    CToggleButton* m_select = nullptr;
    CToggleButton* m_sort = nullptr;
    CDropListButton* m_category = nullptr;
    CDropListButton* m_type = nullptr;
    CRecordListCtrl* m_list = nullptr;
    wxPanel* m_header = nullptr;
    wxStaticBitmap* m_headerIcon = nullptr;
    wxStaticText* m_headerText = nullptr;
    CPngButton* m_selectAll = nullptr;
    CPngButton* m_share = nullptr;
    CPngButton* m_move = nullptr;
    struct MoveEntry {
        bool type = false;
        UID uid{};
    };
    std::vector<MoveEntry> m_moveChoices;
    CPngButton* m_delete = nullptr;
    CPngButton* m_add = nullptr;
    std::vector<UID> m_categoryUids;
    std::vector<UID> m_typeUids;
    bool m_initialised = false;
    bool m_syncing = false;
    std::wstring m_typed;
    wxTimer m_typingPause;
    std::int64_t m_typedAt = 0;
};
