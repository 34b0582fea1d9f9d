#pragma once

#include <memory>

class CMainFrame;
class CRecord;
class wxWindow;

// The record list of the middle column as the main frame calls it.
class IRecordListView {
public:
    virtual ~IRecordListView() = default;
    // Collects the records again (a reload may have replaced them) and
    // selects `record`, or keeps the selection by its DUID.
    virtual void RefreshRecordList(const CRecord* record) = 0;
    virtual CRecord* GetCurrentRecord() const = 0;
    virtual void FocusList() = 0;
};

// The record toolbar under the right column.
class IRecordToolbarView {
public:
    virtual ~IRecordToolbarView() = default;
    virtual void UpdateButtons() = 0;
    virtual void SetLocalState(bool localOnly) = 0;
    virtual void LayoutButtons() = 0;
    // The buttons of viewing (or of editing) an item.
    virtual void ShowViewState(bool editing) = 0;
};

// The record details form of the right column.
class IRecordDetailsView {
public:
    virtual ~IRecordDetailsView() = default;
    // Shows a record (null clears the form) in view or edit mode; false when
    // the person chose to stay with unsaved edits.
    virtual bool ShowRecord(CRecord* record, bool editing, wxWindow* clicked) = 0;
    virtual void NewRecord() = 0;
    virtual void DuplicateRecord(CRecord* source) = 0;
    virtual void OnSave() = 0;
    // Leaves edit mode without asking; an unsaved new record is dropped.
    virtual void DiscardEdits() = 0;
    // Asks whether to save pending edits; false: stay.
    virtual bool PromptSaveChanges(bool refresh) = 0;
    virtual void RefreshFavoriteMark() = 0;
    // A mouse press at a screen point closes the form's open drop lists.
    virtual void CloseDropListsOnClick(int x, int y) = 0;
    virtual void OnEditSelectAll() = 0;
    virtual bool IsEditing() const = 0;
    virtual CRecord* GetRecord() const = 0;
    virtual void SetToolbar(IRecordToolbarView* toolbar) = 0;
};

// The records view's windows live above this library; the program installs
// their maker. Without one the frame keeps its placeholders.
class IRecordsViews {
public:
    virtual ~IRecordsViews() = default;
    // Each returns a child of `parent` that also implements the view
    // interface above.
    virtual wxWindow* CreateRecordList(wxWindow* parent, CMainFrame& frame) = 0;
    virtual wxWindow* CreateRecordToolbar(wxWindow* parent, CMainFrame& frame) = 0;
    virtual wxWindow* CreateRecordDetails(wxWindow* parent, CMainFrame& frame) = 0;
};

void InstallRecordsViews(std::shared_ptr<IRecordsViews> views);
std::shared_ptr<IRecordsViews> GetRecordsViews();
