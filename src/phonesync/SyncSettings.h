#pragma once

#include <atomic>

class CSyncSession;

// Sync modes of a phone session.
enum WiFiSyncMode : int {
    kDesktopOverwritesDevice = 0,
    kDeviceOverwritesDesktop = 1,
    kSynchronize = 2,
};

// The phone-sync mode: key16 is the mode of the next session, key15 the
// default one that key16 returns to after every session. A value other than
// 0, 1 or 2 reads as 2, the one mode that loses nothing.
class CSyncSettings {
public:
    static CSyncSettings& GetInstance();

    // Reads key16 afresh, keeps it as the current mode and returns it.
    int GetWiFiSyncMode();
    // Keeps the mode and writes it to key16.
    void SetWiFiSyncMode(int mode);
    // Puts the default mode (key15) back as the next one.
    void ResetWiFiSyncMode();

    CSyncSettings(const CSyncSettings&) = delete;
    CSyncSettings& operator=(const CSyncSettings&) = delete;

private:
    CSyncSettings();

    std::atomic<int> m_mode{kSynchronize};
};

// A session's mode: read once, the first time the session asks, and kept
// for the rest of it, so a change on the settings page during a sync cannot
// switch direction half-way through.
int GetWiFiSyncMode(CSyncSession& session);

// 0, 1 and 2 stand; anything else is 2.
int NormalizeWiFiSyncMode(int mode);
