#pragma once

#include <functional>
#include <memory>
#include <string>

// How a switch to cloud sync ended.
enum class CloudSwitch { Switched, Unchanged, Closing };

class ISettingsHost;

// Texts of the Sync settings page.
inline constexpr wchar_t kDesktopAddressFormat[] = L"Desktop's IP address is %s";
inline constexpr wchar_t kNotConnected[] = L"Not connected to a network";
inline constexpr wchar_t kCloudSyncRunning[] =
    L"A cloud sync is running. Please change the sync method when it has finished.";

// The line under the phone sync modes for an address (empty: none found).
std::wstring DesktopAddressText(const std::string& address);

// The rows of the two columns of mode radios: Synchronize, Desktop
// Overwrites Device, Device Overwrites Desktop. A stored -1, a missing key
// and any unknown value show Synchronize.
int SyncModeOfRow(int row);
int RowOfSyncMode(int mode);

// The decisions of the Sync settings page. The method changes only when the
// cloud service accepted it; `updateView` then shows the new state.
class CSyncSettingsModel {
public:
    CSyncSettingsModel(std::shared_ptr<ISettingsHost> host, std::function<void()> updateView);

    // 1, 2 or 3 for the method radio to check; 0 for none.
    static int CheckedMethod();
    // The mode radios work only with Wi-Fi sync.
    static bool ModeRadiosEnabled();
    // Changing the method connects to the server even in offline mode.
    static bool ShowsOfflineNotice();
    // key16 (`next`) or key15 from a radio row.
    static void SetModeRow(bool next, int row);
    static int ModeRow(bool next);

    // Each is true when the method changed.
    bool SwitchToCloud();
    bool SwitchToWiFi();
    bool SwitchToNoSync();

private:
    // The service's answer for the method; a password changed elsewhere is
    // taken over first (cancelled: that answer stands).
    static int SaveMethod(int method);
    // The checks the Wi-Fi and no-sync switches share, then the request.
    bool SwitchLocally(int method);
    void ShowNewMethod();

    std::shared_ptr<ISettingsHost> m_host;
    std::function<void()> m_updateView;
};
