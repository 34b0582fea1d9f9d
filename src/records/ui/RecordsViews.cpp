/*
 * Connects the concrete records windows to the main frame, which sees them only through a factory
 * and a dashboard maker. InstallRecordsWindows registers both; each later call builds one window
 * as a child of the given parent. The raw pointers are not leaked, since a wxWidgets parent
 * deletes its children.
 */
#include "records/ui/RecordsViews.h"

#include "app/ui/DashboardView.h"
#include "app/ui/RecordsViews.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/CategoryDetailsPane.h"
#include "records/ui/Dashboard.h"
#include "records/ui/ItemsListPane.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordToolbar.h"
#include "records/ui/TypesDetailsPane.h"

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
    // `types` picks the pair of classes here and in CreateItemEditor, so a list and its editor
    // match only when both calls get the same flag.
    wxWindow* CreateItemsList(wxWindow* parent, CMainFrame& frame, bool types) override
    {
        if (types)
            return new CTypesListPane(parent, frame);
        return new CCategoriesListPane(parent, frame);
    }
    wxWindow* CreateItemEditor(wxWindow* parent, CMainFrame& frame, bool types) override
    {
        if (types)
            return new CTypesDetailsPane(parent, frame);
        return new CCategoryDetailsPane(parent, frame);
    }
};

} // namespace

void InstallRecordsWindows()
{
    InstallRecordsViews(std::make_shared<CRecordsViews>());
    InstallDashboardMaker(
        [](wxWindow* parent, DashboardLinks links) { return new CDashboard(parent, std::move(links)); });
}
