/*
 * Switches the vault between cloud, Wi-Fi and no sync, and maps the radio rows of the settings
 * page to stored mode values. Each switch first checks the connection and the activation; only
 * after the change is accepted does it start or stop the phone side and refresh the view. The
 * Wi-Fi and no-sync switches share SwitchLocally, which asks the service itself, while the cloud
 * switch leaves that to the host. Preferences are fetched at each call, so the model keeps no copy
 * that could go stale.
 */
#include "security/SyncSettings.h"

#include "security/Activation.h"
#include "controls/PasswordUpdate.h"
#include "controls/StringTable.h"
#include "cloud/CloudClient.h"
#include "phonesync/WiFiSync.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "security/SettingsHost.h"
#include "security/SettingsWork.h"

namespace {

// The index is the radio row, the value the stored mode: mode 0 sits in row 1, and row 2 stores 1.
constexpr int kModeRows[] = {2, 0, 1};

std::shared_ptr<CINIAppPrefs> SyncPrefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

bool HasInternet()
{
    if (CAppUtility::GetInstance().IsInternetConnected())
        return true;
    (void)ShowTableMessage(kMsgNoInternetConnection);
    return false;
}

void StopPhoneServers()
{
    if (const auto sync = GetWiFiSync())
        sync->StopServers();
}

} // namespace

std::wstring DesktopAddressText(const std::string& address)
{
    if (address.empty())
        return kNotConnected;
    // The format must keep its "%s": without it find returns npos and replace throws.
    std::wstring text = kDesktopAddressFormat;
    text.replace(text.find(L"%s"), 2, Utf8ToWide(address));
    return text;
}

int SyncModeOfRow(int row)
{
    return row >= 0 && row < 3 ? kModeRows[row] : 2;
}

int RowOfSyncMode(int mode)
{
    for (int row = 0; row < 3; ++row)
        if (kModeRows[row] == mode)
            return row;
    return 0;
}

CSyncSettingsModel::CSyncSettingsModel(std::shared_ptr<ISettingsHost> host, std::function<void()> updateView)
    : m_host(std::move(host)), m_updateView(std::move(updateView))
{
}

int CSyncSettingsModel::CheckedMethod()
{
    const int method = SyncPrefs()->GetSyncMethod();
    return method >= kSyncMethodCloud && method <= kSyncMethodNone ? method : 0;
}

bool CSyncSettingsModel::ModeRadiosEnabled()
{
    return SyncPrefs()->GetSyncMethod() == kSyncMethodWiFi;
}

bool CSyncSettingsModel::ShowsOfflineNotice()
{
    return SyncPrefs()->GetOfflineMode() != 0;
}

void CSyncSettingsModel::SetModeRow(bool next, int row)
{
    SyncPrefs()->SetSyncMode(next, SyncModeOfRow(row));
}

int CSyncSettingsModel::ModeRow(bool next)
{
    return RowOfSyncMode(SyncPrefs()->GetSyncMode(next));
}

int CSyncSettingsModel::SaveMethod(int method)
{
    const auto client = GetCloudClient();
    int answer = client->SaveSyncMethod(method);
    // Each completed update is followed by a new request, so a second 2 or 8 opens the dialog
    // again.
    while ((answer == 2 || answer == 8) && ShowPasswordUpdateDialog())
        answer = client->SaveSyncMethod(method);
    return answer;
}

void CSyncSettingsModel::ShowNewMethod()
{
    m_host->RefreshNavigationPane();
    if (m_updateView)
        m_updateView();
}

bool CSyncSettingsModel::SwitchToCloud()
{
    CWaitCursorScope wait;
    if (!HasInternet() || CheckActivation())
        return false;
    // The switch talks to the service, and so does the first sync.
    const auto prefs = SyncPrefs();
    // Kept so that a switch that changes nothing can put it back; after Closing the preference
    // stays 0.
    const int offline = prefs->GetOfflineMode();
    prefs->SetOfflineMode(0);
    const CloudSwitch outcome = m_host->SwitchToCloudSync();
    if (outcome != CloudSwitch::Switched) {
        if (outcome == CloudSwitch::Unchanged)
            prefs->SetOfflineMode(offline);
        return false;
    }
    StopPhoneServers();
    (void)StartSideFileTransfer(m_host, false);
    ShowNewMethod();
    return true;
}

bool CSyncSettingsModel::SwitchLocally(int method)
{
    CWaitCursorScope wait;
    if (!HasInternet())
        return false;
    // Refused before the service is asked, so its record and key42 still agree.
    if (m_host->IsCloudSyncRunning()) {
        (void)GetUIServices()->ShowMessageText(kCloudSyncRunning, std::wstring(kApplicationTitle), UIButtons::Ok);
        return false;
    }
    // An answer other than 1 leaves the preference and the host untouched.
    if (CheckActivation() || SaveMethod(method) != 1)
        return false;
    m_host->AddBackupRestoreButtons();
    SyncPrefs()->SetSyncMethod(method);
    return true;
}

bool CSyncSettingsModel::SwitchToWiFi()
{
    if (!SwitchLocally(kSyncMethodWiFi))
        return false;
    // The method is already stored here, since SwitchLocally sets it before returning true.
    m_host->StartWiFiSync();
    m_host->StartBackgroundBackup();
    ShowNewMethod();
    return true;
}

bool CSyncSettingsModel::SwitchToNoSync()
{
    if (!SwitchLocally(kSyncMethodNone))
        return false;
    // No phone syncs with the desktop any more.
    StopPhoneServers();
    m_host->StartBackgroundBackup();
    ShowNewMethod();
    return true;
}
