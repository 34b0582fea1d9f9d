#pragma once

#include <cstdint>
#include <vector>

class CExBaseItem;
class CItemOwner;
class CRecord;
class CRecordList;
class wxWindow;

// The special rows of the category filter list, by the last byte of their
// filter UID.
inline constexpr int kFavoritesCountCode = 53;
inline constexpr int kLocalOnlyCountCode = 54;

// The record list of the middle column as the main frame calls it.
class IRecordListView {
public:
    virtual ~IRecordListView() = default;
    // Collects the records again (a reload may have replaced them) and
    // selects `record`, or keeps the selection by its DUID.
    virtual void RefreshRecordList(const CRecord* record) = 0;
    virtual CRecord* GetCurrentRecord() const = 0;
    // Selects the shown row of the record with that DUID without showing
    // its details (the caller does); false when no shown row has it.
    virtual bool SelectRecordByDuid(std::int32_t duid) = 0;
    virtual void FocusList() = 0;
    // 0 the normal list, 1 repeated, 2 weak, 3 old passwords.
    virtual void ShowPasswordAudit(int mode) = 0;
    virtual void FocusSearch() = 0;
    // A Delete key press for the search box (its selection, else the
    // character after the caret).
    virtual void SendDeleteKey() = 0;
    virtual bool IsSearchActive() const = 0;
    // 0 the records, 1 to 3 a password review list.
    virtual int GetAuditMode() const = 0;
    // Recounts the "Favorites" (53) or "Local only" (54) filter row.
    virtual void UpdateSpecialFilterCounts(int code) = 0;
    // Redraws the favourite mark of the selected row.
    virtual void RedrawCurrentItem() = 0;
    // A mouse press at a screen point closes an open filter list it misses.
    virtual void CloseDropListsOnClick(int x, int y) = 0;
    // Soft-deletes the current record; false (it stays live) when the write
    // failed.
    [[nodiscard]] virtual bool DeleteCurrentRecord() = 0;

    // Select mode.
    virtual bool IsSelectMode() const = 0;
    virtual void SelectAll() = 0;
    virtual void ExitSelectMode() = 0;
    // True outside select mode or with nothing checked.
    virtual bool NoRecordChecked() const = 0;
    // The checked records in row order; leaves select mode.
    virtual std::vector<CRecord*> GetCheckedRecords() = 0;
    // Adds copies of the checked records (owned by `owner`) to `list`.
    virtual bool CopyCheckedRecordsTo(CRecordList& list, CItemOwner& owner) = 0;
    // The height in pixels of the list control itself.
    virtual int GetListHeight() const { return 0; }
};

// The editor in the right column (record details, category or type
// editor), as the frame asks it before another item or view is shown.
class IItemEditorView {
public:
    virtual ~IItemEditorView() = default;
    virtual bool IsEditing() const = 0;
    // Asks whether to save pending edits: Yes saves, No drops them. False
    // means stay (Cancel, or a save that failed).
    virtual bool PromptSaveChanges(bool refresh) = 0;
};

// The record toolbar under the right column.
class IRecordToolbarView {
public:
    virtual ~IRecordToolbarView() = default;
    virtual void UpdateButtons() = 0;
    virtual void SetLocalState(bool localOnly) = 0;
    virtual void LayoutButtons() = 0;
    // The item editors other than the record's use none of them.
    virtual void HideAllButtons() = 0;
    // The buttons of viewing (or of editing) an item.
    virtual void ShowViewState(bool editing) = 0;
};

// The record details form of the right column.
class IRecordDetailsView : public IItemEditorView {
public:
    // Shows a record (null clears the form) in view or edit mode; false when
    // the person chose to stay with unsaved edits.
    virtual bool ShowRecord(CRecord* record, bool editing, wxWindow* clicked) = 0;
    virtual void NewRecord() = 0;
    virtual void DuplicateRecord(CRecord* source) = 0;
    virtual void OnSave() = 0;
    // Leaves edit mode without asking; an unsaved new record is dropped.
    // True when a sync had finished during the edit and the vault was read
    // again: every record pointer from before is dead.
    virtual bool DiscardEdits() = 0;
    virtual void RefreshFavoriteMark() = 0;
    // The star during an edit: only the flag of the record shown changes, in
    // memory; its save writes it, Cancel puts it back.
    virtual void ToggleFavouriteInEdit() = 0;
    // A mouse press at a screen point closes the form's open drop lists.
    virtual void CloseDropListsOnClick(int x, int y) = 0;
    virtual void OnEditSelectAll() = 0;
    virtual CRecord* GetRecord() const = 0;
    virtual void SetToolbar(IRecordToolbarView* toolbar) = 0;
};

// The categories (or types) list of the middle column in their views.
class IItemsListView {
public:
    virtual ~IItemsListView() = default;
    // Refills the rows and shows `item` (or the current row) in the editor.
    virtual void FillList(CExBaseItem* item) = 0;
    // The item at the selection; null when no row is selected.
    virtual CExBaseItem* GetSelectedItem() const = 0;
    // Deletes it (the caller asked first); false when it could not be written.
    [[nodiscard]] virtual bool DeleteSelectedItem() = 0;
    virtual void FocusSearch() = 0;
};

// The category or type editor of the right column.
class IItemDetailsView {
public:
    virtual ~IItemDetailsView() = default;
    // Null with edit starts a new item.
    virtual void ShowItem(CExBaseItem* item, bool edit) = 0;
    // Saves and refreshes the list; false when the edit stays.
    virtual bool OnSave() = 0;
    // Cancel: the edits go unasked; the caller shows an item next.
    virtual void DiscardEdits() = 0;
};
