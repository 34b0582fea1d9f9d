#include "records/ui/RecordsViews.h"

#include "app/ui/RecordsViews.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordToolbar.h"

namespace {

class CRecordsViews final : public IRecordsViews {
public:
    wxWindow* CreateRecordList(wxWindow* parent, CMainFrame& frame) override
    {
        return new CRecordListPane(parent, frame);
    }
    wxWindow* CreateRecordToolbar(wxWindow* parent, CMainFrame& frame) override
    {
        return new CRecordToolbar(parent, frame);
    }
    wxWindow* CreateRecordDetails(wxWindow* parent, CMainFrame& frame) override
    {
        return new CRecordDetailsForm(parent, frame);
    }
};

} // namespace

void InstallRecordsWindows()
{
    InstallRecordsViews(std::make_shared<CRecordsViews>());
}
