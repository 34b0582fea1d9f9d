// The main frame's view switching, refresh operations and close: the
// decisions are CMainViews' and RunMainWindowClose's; here the columns are
// changed as they say.
#include <cstdlib>
#include <functional>

#include <wx/sizer.h>

#include "security/BackupPruning.h"
#include "app/MainClose.h"
#include "controls/ModalStack.h"
#include "app/ui/SettingsWindows.h"
#include "security/ui/AboutDlg.h"
#include "security/ui/AccountViews.h"
#include "security/ui/SettingsAccount.h"
#include "security/ui/SettingsGeneral.h"
#include "security/ui/SettingsListPane.h"
#include "security/ui/SettingsSync.h"
#include "security/ui/SwitchToCloudDlg.h"
#include "app/ui/AnchorPane.h"
#include "controls/ui/ColumnSplitter.h"
#include "controls/ui/FocusGuard.h"
#include "records/ui/DashboardView.h"
#include "app/ui/MainFrame.h"
#include "records/ui/CategoryDetailsPane.h"
#include "records/ui/Dashboard.h"
#include "records/ui/ItemsListPane.h"
#include "records/ui/RecordDetailsForm.h"
#include "records/ui/RecordListPane.h"
#include "records/ui/RecordsViews.h"
#include "records/ui/TypesDetailsPane.h"
#include "security/ui/SettingsViews.h"
#include "controls/ui/WindowRegistry.h"
#include "cloudsync/ui/CloudSyncViews.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "items/Record.h"

namespace {

std::function<void()>& AbandonedExitSteps()
{
    static std::function<void()> steps;
    return steps;
}

} // namespace

// What the view switching asks of the frame.
class CMainViewHost final : public IMainViewHost {
public:
    explicit CMainViewHost(CMainFrame& frame) : m_frame(frame) {}

    bool PlaceMiddlePane(PaneKind kind) override
    {
        CColumnSplitter& splitter = *m_frame.m_wndSplitterB;
        wxWindow* pane = m_frame.MakePane(kind, &splitter);
        if (pane == nullptr)
            return false;
        if (!splitter.ReplacePane(0, pane)) {
            pane->Destroy();
            return false;
        }
        return true;
    }

    bool PlaceRightPane(PaneKind kind) override
    {
        wxWindow* pane = m_frame.MakePane(kind, m_frame.m_pRightColumn);
        return pane != nullptr && m_frame.ReplaceRightPane(pane);
    }

    void ShowRightColumn(bool show) override
    {
        CColumnSplitter& splitter = *m_frame.m_wndSplitterB;
        if (show && splitter.IsColumnHidden(1))
            splitter.ShowColumn();
        else if (!show && !splitter.IsColumnHidden(1))
            splitter.HideColumn(1);
    }

    void ShowToolbarRow(bool show) override { m_frame.ShowToolbarRow(show); }

    void ReportSplitterError() override { m_frame.ReportSplitterError(); }

    void SetUpView(NavMode mode, int argument, std::int32_t recordDuid) override
    {
        m_frame.m_wndSplitterB->SetActiveColumn(0);
        auto* toolbar = m_frame.GetRecordToolbar();
        switch (mode) {
        case NavMode::Records:
            if (toolbar != nullptr)
                toolbar->UpdateButtons();
            if (auto* list = m_frame.GetRecordListView()) {
                // A review list first: the record is looked for among its rows.
                if (argument != 0)
                    list->ShowPasswordAudit(argument);
                (void)list->SelectRecordByDuid(recordDuid);
                m_frame.ShowRecordDetails(list->GetCurrentRecord());
            }
            break;
        case NavMode::Settings:
            if (auto* list = dynamic_cast<ISettingsListView*>(m_frame.GetMiddlePane()))
                list->SelectPage(argument);
            break;
        case NavMode::Categories:
        case NavMode::Types:
            if (toolbar != nullptr)
                toolbar->HideAllButtons();
            // The list fills once its editor is there to show the first item.
            if (auto* list = dynamic_cast<IItemsListView*>(m_frame.GetMiddlePane()))
                list->FillList(nullptr);
            break;
        default:
            break;
        }
        m_frame.ArrangeColumns();
    }

    std::int32_t OpenRecordDuid() override
    {
        const auto* list = m_frame.GetRecordListView();
        const CRecord* record = list != nullptr ? list->GetCurrentRecord() : nullptr;
        return record != nullptr ? record->GetLocalId() : 0;
    }

    bool IsEditorEditing() override
    {
        const IItemEditorView* editor = m_frame.GetItemEditor();
        return editor != nullptr && editor->IsEditing();
    }
    bool EditorMayBeLeft() override
    {
        IItemEditorView* editor = m_frame.GetItemEditor();
        return editor == nullptr || editor->PromptSaveChanges(true);
    }

    void SelectNavigationRow() override
    {
        if (auto* anchor = m_frame.GetAnchorPane())
            anchor->SelectCurrentMode();
    }

    int AskSwitchToCloud() override
    {
        CSwitchToCloudDlg dialog(&m_frame);
        return dialog.ShowModal();
    }

    void CloseDiscardingEdits() override { m_frame.CloseDiscardingEdits(); }
    // After a switch to cloud sync: the account panel shows it.
    void StartCloudSync(bool full) override
    {
        m_frame.RefreshNavigationPane();
        m_frame.StartCloudSync(full);
    }

private:
    CMainFrame& m_frame;
};

void CMainFrame::CreateViewSwitching()
{
    m_viewHost = std::make_unique<CMainViewHost>(*this);
    m_views = std::make_unique<CMainViews>(*m_viewHost, m_navigation);
}

wxWindow* CMainFrame::MakeRecordsPane(PaneKind kind, wxWindow* parent)
{
    switch (kind) {
    case PaneKind::RecordList:
        return new CRecordListPane(parent, *this);
    case PaneKind::RecordDetails:
        return new CRecordDetailsForm(parent, *this);
    case PaneKind::CategoriesList:
        return new CCategoriesListPane(parent, *this);
    case PaneKind::TypesList:
        return new CTypesListPane(parent, *this);
    case PaneKind::CategoryDetails:
        return new CCategoryDetailsPane(parent, *this);
    case PaneKind::TypesDetails:
        return new CTypesDetailsPane(parent, *this);
    case PaneKind::Dashboard:
        return new CDashboard(parent, {[this](int auditMode) { return ShowRecordsView(auditMode); },
                                       [this](bool selectRow) { ShowBackupView(selectRow); }});
    default:
        return nullptr;
    }
}

wxWindow* CMainFrame::MakePane(PaneKind kind, wxWindow* parent)
{
    // Null from an installed maker means the pane could not be made; views
    // not installed at all (a frame built without them) leave an empty pane.
    bool installed = true;
    wxWindow* pane = nullptr;
    switch (kind) {
    case PaneKind::RecordList:
    case PaneKind::RecordDetails:
    case PaneKind::CategoriesList:
    case PaneKind::TypesList:
    case PaneKind::CategoryDetails:
    case PaneKind::TypesDetails:
    case PaneKind::Dashboard:
        installed = m_recordsView;
        if (installed)
            pane = MakeRecordsPane(kind, parent);
        break;
    case PaneKind::Backups: {
        const auto views = GetCloudSyncViews();
        installed = views != nullptr;
        if (views != nullptr)
            pane = views->CreateBackupView(parent);
        break;
    }
    case PaneKind::SettingsList:
    case PaneKind::SettingsGeneral:
    case PaneKind::SettingsSync:
    case PaneKind::SettingsAccount: {
        auto host = MakeFrameSettingsHost(*this);
        if (kind == PaneKind::SettingsList)
            pane = new CSettingsListPane(parent, std::move(host));
        else if (kind == PaneKind::SettingsGeneral)
            pane = new CSettingsGeneral(parent, std::move(host));
        else if (kind == PaneKind::SettingsSync)
            pane = new CSettingsSync(parent, std::move(host));
        else
            pane = new CSettingsAccount(parent, std::move(host));
        break;
    }
    }
    if (pane == nullptr && !installed)
        pane = MakeEmptyPane(parent, *wxWHITE);
    // Every details form works the one toolbar under it.
    if (auto* details = dynamic_cast<IRecordDetailsView*>(pane))
        if (auto* toolbar = GetRecordToolbar())
            details->SetToolbar(toolbar);
    return pane;
}

CAnchorPane* CMainFrame::GetAnchorPane() const
{
    return dynamic_cast<CAnchorPane*>(GetNavigationPane());
}

bool CMainFrame::ShowRecordsView(int auditMode)
{
    return m_views->ShowRecordsView(auditMode);
}

void CMainFrame::ShowDashboardView()
{
    m_views->ShowDashboardView();
}

void CMainFrame::ShowBackupView(bool selectRow)
{
    m_views->ShowBackupView(selectRow);
}

void CMainFrame::ShowSettingsView(int page)
{
    m_views->ShowSettingsView(page);
}

void CMainFrame::ShowSettingsPage(int page)
{
    m_views->ShowSettingsPage(page);
}

void CMainFrame::ShowCategoriesView()
{
    m_views->ShowCategoriesView();
}

void CMainFrame::ShowTypesView()
{
    m_views->ShowTypesView();
}

bool CMainFrame::CanLeaveCurrentView()
{
    return m_views->CanLeaveCurrentView();
}

bool CMainFrame::IsEditing()
{
    return m_views->IsEditing();
}

CloudSwitch CMainFrame::SwitchToCloudSync()
{
    return m_views->SwitchToCloudSync();
}

void CMainFrame::PostLock()
{
    CallAfter([this] { OnLockNow(); });
}

void CMainFrame::RefreshTypeList(CExBaseItem* type)
{
    RefreshItemsList(NavMode::Types, type);
}

void CMainFrame::RefreshCategoryList(CExBaseItem* category)
{
    RefreshItemsList(NavMode::Categories, category);
}

void CMainFrame::RefreshItemsList(NavMode mode, CExBaseItem* item)
{
    // An editor in the middle of an edit keeps its list as it is.
    if (GetNavMode() != static_cast<int>(mode) || IsEditing())
        return;
    if (auto* list = dynamic_cast<IItemsListView*>(GetMiddlePane()))
        list->FillList(item);
}

void CMainFrame::RefreshNavigationPane()
{
    if (auto* anchor = GetAnchorPane())
        anchor->RefreshAccountInfo();
}

void CMainFrame::FocusListColumn()
{
    // A refresh shows the record again while the person types a search.
    if (TypingIn(GetMiddlePane()))
        return;
    if (auto* list = GetRecordListView())
        list->FocusList();
    else if (auto* items = dynamic_cast<IItemsListView*>(GetMiddlePane()))
        items->FocusSearch();
}

void CMainFrame::ShowStartRecord()
{
    if (auto* list = GetRecordListView()) {
        ShowRecordDetails(list->GetCurrentRecord());
        list->FocusList();
    }
}

void CMainFrame::PruneOldBackups()
{
    (void)::PruneOldBackups(LocalBackupFolder(), CAppPrefMgr::GetInstance()->GetPrefs()->GetMaxBackups());
}

void CMainFrame::KeepNavigationWidth(int width)
{
    if (!m_bLayoutReady || !ShouldKeepNavigationWidth(width))
        return;
    const PaneWidths& widths = m_layout->Widths();
    m_layout->SetDraggedWidths(width, widths.middle, widths.right);
}

void CMainFrame::CloseDiscardingEdits()
{
    m_bDiscardEditsOnClose = true;
    // After the handler that asked has returned.
    CallAfter([this] { Close(true); });
}

void CMainFrame::SetAbandonedExitSteps(std::function<void()> steps)
{
    AbandonedExitSteps() = std::move(steps);
}

void CMainFrame::OnAbout()
{
    CAboutDlg dialog(this);
    (void)dialog.ShowModal();
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
    if (m_bClosing) {
        if (event.CanVeto())
            event.Veto();
        return;
    }
    if (CModalStack::Get().AnyOpen()) {
        // A dialog's caller must not find the window gone: the dialogs end
        // as Cancel and the close comes after the last has returned.
        if (event.CanVeto())
            event.Veto();
        CModalStack::Get().EndAll([frame = wxWeakRef<CMainFrame>(this), force = !event.CanVeto()] {
            if (frame)
                frame->Close(force);
        });
        return;
    }
    class CHost final : public ICloseHost {
    public:
        explicit CHost(CMainFrame& frame) : m_frame(frame) {}
        bool CanLeaveCurrentView() override { return m_frame.CanLeaveCurrentView(); }
        void SavePaneWidths() override { m_frame.SavePlacementAndWidths(); }
        void HideWindow() override { m_frame.Hide(); }
        void MakeBackup() override { m_frame.MakeBackup(); }
        void DestroyWindow() override { m_frame.Destroy(); }
        void EndProcessNow() override
        {
            if (const auto& steps = AbandonedExitSteps())
                steps();
            std::_Exit(0);
        }

    private:
        CMainFrame& m_frame;
    };
    m_bClosing = true;
    CHost host(*this);
    const CloseKind kind = m_bDiscardEditsOnClose || !event.CanVeto() ? CloseKind::Discarding : CloseKind::Asked;
    if (RunMainWindowClose(host, kind) == CloseOutcome::Refused) {
        m_bClosing = false;
        event.Veto();
    }
}
