#pragma once

#include <string>

class ISettingsHost;

// What the Account settings page shows, read when it opens.
struct AccountPageTexts {
    std::wstring button;     // "Logout" with cloud sync, else "Reset"
    std::wstring email;      // the account name the vault holds
    std::wstring syncMethod; // empty for a method never chosen
    bool offlineRow = false; // hidden with cloud sync
    std::wstring offlineState;
    std::wstring offlineLink;
};
AccountPageTexts ReadAccountPageTexts();

// 1 "Cloud Sync", 2 "Local Wifi Sync", 3 "No Sync", else empty.
std::wstring AccountSyncText(int syncMethod);

// Logout with cloud sync, else reset: decided by the method at the click.
void LogoutOrReset(ISettingsHost& host);
// Flips offline mode, then asks the service for the account's state.
void ToggleOfflineMode();
// The service's page where the e-mail address is changed.
std::wstring WebClientAddress();
