#pragma once

struct RecordRef;
class CExBaseItem;
class CIconKeywordTable;
class CRecord;
class wxWindow;

// What the records view's windows ask of the window that holds them (the
// main frame): the other columns, the commands of the toolbar and the
// list's select mode, and the sending of changes.
class IRecordsHost {
public:
    virtual ~IRecordsHost() = default;

    virtual wxWindow* GetMiddlePane() const = 0;
    virtual wxWindow* GetToolbarRow() const = 0;
    virtual int GetDetailsColumnWidth() const = 0;
    virtual const CIconKeywordTable& GetIconKeywords() const = 0;

    virtual void ShowRecordDetails(CRecord* record) = 0;
    // True when the details form shows this record, or holds an edit (of
    // any record) that a search typed must leave alone.
    virtual bool ShowsRecordDetails(const CRecord* record) const = 0;
    // Rebuilds the record list after records changed and selects `record`
    // (or keeps the selection by DUID).
    virtual void RefreshRecordList(const CRecord* record) = 0;
    // Flips the favourite flag of the record named (found again by its UID
    // when a merge moved it) and writes it; false (nothing changed) when it
    // could not be written.
    virtual bool SetRecordFavourite(const RecordRef& record) = 0;
    // Whether unsaved edits of the editor shown may be left: it asks to save
    // them; false when the person stays.
    virtual bool CanLeaveCurrentView() = 0;
    // The keyboard focus to the middle column: the record list, or the
    // search box of the categories and types.
    virtual void FocusListColumn() = 0;
    virtual void ShowItemDetails(CExBaseItem* item) = 0;
    virtual void NewItem() = 0;
    virtual void StartSendChanges() = 0;

    // The commands on the item shown and on the checked records.
    virtual void SaveCurrentItem() = 0;
    virtual void CancelCurrentEdit() = 0;
    virtual void DeleteCurrentItem() = 0;
    virtual void DeleteSelectedRecords() = 0;
    virtual void DuplicateSelectedRecord() = 0;
    virtual void ToggleMakeLocal() = 0;
    virtual void ShareSelectedRecord() = 0;
    virtual void ShareSelectedRecords() = 0;
};
