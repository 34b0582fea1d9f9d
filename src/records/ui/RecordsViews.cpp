#include "records/ui/RecordsViews.h"

#include "app/ui/DashboardView.h"
#include "app/ui/RecordsViews.h"
#include "records/ui/Dashboard.h"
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
};

} // namespace

void InstallRecordsWindows()
{
    InstallRecordsViews(std::make_shared<CRecordsViews>());
    InstallDashboardMaker(
        [](wxWindow* parent, DashboardLinks links) { return new CDashboard(parent, std::move(links)); });
}
