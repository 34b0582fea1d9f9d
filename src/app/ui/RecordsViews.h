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
    // 0 the normal list, 1 repeated, 2 weak, 3 old passwords.
    virtual void ShowPasswordAudit(int mode) = 0;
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
};

void InstallRecordsViews(std::shared_ptr<IRecordsViews> views);
std::shared_ptr<IRecordsViews> GetRecordsViews();
