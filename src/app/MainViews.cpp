#include "app/MainViews.h"

#include "security/Activation.h"
#include "security/CloudAccountPreparation.h"
#include "controls/ModalStack.h"
#include "controls/PasswordUpdate.h"
#include "controls/StringTable.h"
#include "cloud/CloudClient.h"
#include "session/SessionState.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"

namespace {

constexpr int kMsgSwitchToCloudForFeature = 16;
constexpr int kCloudSync = 1;

bool IsEditorMode(int mode)
{
    return mode == static_cast<int>(NavMode::Records) || mode == static_cast<int>(NavMode::Categories) ||
           mode == static_cast<int>(NavMode::Types);
}

bool SyncsWithoutCloud()
{
    const int method = CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod();
    return method == 2 || method == 3;
}

} // namespace

std::optional<PaneKind> SettingsPagePane(int page)
{
    switch (page) {
    case 0:
        return PaneKind::SettingsGeneral;
    case 1:
        return PaneKind::SettingsSync;
    case 2:
        return PaneKind::SettingsAccount;
    default:
        return std::nullopt;
    }
}

ViewLayout LayoutOfMode(NavMode mode, int settingsPage)
{
    switch (mode) {
    case NavMode::Records:
        break;
    case NavMode::Dashboard:
        return {PaneKind::Dashboard, false, std::nullopt, true};
    case NavMode::Backups:
        return {PaneKind::Backups, false, std::nullopt, true};
    case NavMode::Settings:
        return {PaneKind::SettingsList, true, SettingsPagePane(settingsPage), false};
    case NavMode::Categories:
        return {PaneKind::CategoriesList, true, PaneKind::CategoryDetails, true};
    case NavMode::Types:
        return {PaneKind::TypesList, true, PaneKind::TypesDetails, true};
    }
    return {PaneKind::RecordList, true, PaneKind::RecordDetails, true};
}

bool CMainViews::Enter(bool checkActivation)
{
    if (!CanLeaveCurrentView())
        return false;
    // After the edit's save, which may have made the record open.
    if (m_navigation.GetNavMode() == static_cast<int>(NavMode::Records))
        m_recordDuid = m_host.OpenRecordDuid();
    return !(checkActivation && CheckActivation());
}

void CMainViews::Apply(const ViewLayout& layout)
{
    bool placed = m_host.PlaceMiddlePane(layout.middle);
    // Dashboard and backups take the whole width; the toolbar row goes with
    // the hidden column.
    m_host.ShowRightColumn(layout.rightColumn);
    if (layout.right)
        placed = m_host.PlaceRightPane(*layout.right) && placed;
    if (layout.rightColumn)
        m_host.ShowToolbarRow(layout.toolbarRow);
    // The switch goes on: the mode stays set whatever the columns hold.
    if (!placed)
        m_host.ReportSplitterError();
}

bool CMainViews::ShowRecordsView(int auditMode)
{
    if (!Enter(false))
        return false;
    CSessionState::GetInstance().refillDetailLists = 1;
    m_navigation.SetNavMode(static_cast<int>(NavMode::Records));
    Apply(LayoutOfMode(NavMode::Records));
    m_host.SetUpView(NavMode::Records, auditMode, m_recordDuid);
    m_host.SelectNavigationRow();
    return true;
}

void CMainViews::ShowDashboardView()
{
    if (!Enter(true))
        return;
    auto& session = CSessionState::GetInstance();
    if (SyncsWithoutCloud()) {
        const int answer = m_host.AskSwitchToCloud();
        if (answer == kSwitchToCloudAnswer) {
            session.localDashboard = 0;
            if (SwitchToCloudSync() == CloudSwitch::Closing)
                return;
        } else if (answer == kLimitedModeAnswer) {
            session.localDashboard = 1;
        } else {
            return;
        }
    } else {
        session.localDashboard = 0;
    }
    m_navigation.SetNavMode(static_cast<int>(NavMode::Dashboard));
    Apply(LayoutOfMode(NavMode::Dashboard));
    m_host.SetUpView(NavMode::Dashboard, 0, 0);
    m_host.SelectNavigationRow();
}

// The row follows the view whoever asked for it (`selectRow` is kept for
// the callers that name it).
void CMainViews::ShowBackupView(bool /*selectRow*/)
{
    if (!Enter(true))
        return;
    if (SyncsWithoutCloud()) {
        if (ShowTableMessage(kMsgSwitchToCloudForFeature) != UIAnswer::Yes)
            return;
        if (SwitchToCloudSync() == CloudSwitch::Closing)
            return;
    }
    m_navigation.SetNavMode(static_cast<int>(NavMode::Backups));
    Apply(LayoutOfMode(NavMode::Backups));
    m_host.SetUpView(NavMode::Backups, 0, 0);
    m_host.SelectNavigationRow();
}

void CMainViews::ShowSettingsView(int page)
{
    if (!Enter(true))
        return;
    m_navigation.SetNavMode(static_cast<int>(NavMode::Settings));
    ViewLayout layout = LayoutOfMode(NavMode::Settings, page);
    // The page follows through ShowSettingsPage.
    layout.right.reset();
    Apply(layout);
    ShowSettingsPage(page);
    m_host.SelectNavigationRow();
}

void CMainViews::ShowSettingsPage(int page)
{
    const auto pane = SettingsPagePane(page);
    if (!pane || !CanLeaveCurrentView())
        return;
    if (!m_host.PlaceRightPane(*pane))
        m_host.ReportSplitterError();
    m_host.SetUpView(NavMode::Settings, page, 0);
    m_host.ShowToolbarRow(false);
}

void CMainViews::ShowItemEditorView(NavMode mode)
{
    if (!Enter(true))
        return;
    m_navigation.SetNavMode(static_cast<int>(mode));
    Apply(LayoutOfMode(mode));
    m_host.SetUpView(mode, 0, 0);
    m_host.SelectNavigationRow();
}

void CMainViews::ShowCategoriesView()
{
    ShowItemEditorView(NavMode::Categories);
}

void CMainViews::ShowTypesView()
{
    ShowItemEditorView(NavMode::Types);
}

bool CMainViews::CanLeaveCurrentView()
{
    return !IsEditorMode(m_navigation.GetNavMode()) || m_host.EditorMayBeLeft();
}

bool CMainViews::IsEditing()
{
    return IsEditorMode(m_navigation.GetNavMode()) && m_host.IsEditorEditing();
}

CloudSwitch CMainViews::SwitchToCloudSync()
{
    if (!CAppUtility::GetInstance().IsInternetConnected()) {
        ShowTableMessage(kMsgNoInternetConnection);
        return CloudSwitch::Unchanged;
    }
    // A vault set up without the service may have no account yet.
    if (!PrepareCloudAccountForSwitch())
        return CloudSwitch::Unchanged;
    const auto client = GetCloudClient();
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    int answer = client->SaveSyncMethod(kCloudSync);
    while (answer == 2 || answer == 8) {
        // The password was changed on another device.
        if (!ShowPasswordUpdateDialog()) {
            // Ended by a lock or a close, not refused: nothing changes.
            if (CModalStack::Get().IsEnding())
                return CloudSwitch::Unchanged;
            m_host.CloseDiscardingEdits();
            return CloudSwitch::Closing;
        }
        prefs->SetKey39(0);
        answer = client->SaveSyncMethod(kCloudSync);
    }
    // The client has told the person about a refusal or an HTTP error, not
    // about a request that got no answer.
    if (answer < 0)
        ShowTableMessage(kMsgServerCommunicationError);
    if (answer < 1)
        return CloudSwitch::Unchanged;
    prefs->SetBackupListCache(L"");
    prefs->SetDashboardCache(L"");
    prefs->SetSyncMethod(kCloudSync);
    prefs->SetPasswordTime(true, 0);
    prefs->SetFullSyncPending(1);
    // The views of the cloud wait for the first sync (the dashboard and the
    // backups read the one, the strip and the sync completion the other).
    CSessionState::GetInstance().cloudSwitchPending = 1;
    CSessionState::GetInstance().refreshCloudViews = 1;
    m_host.StartCloudSync(true);
    return CloudSwitch::Switched;
}
