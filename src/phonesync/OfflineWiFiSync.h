#pragma once

#include "phonesync/WiFiSync.h"

// Phone sync of a program that has none yet: nothing runs, and starting the
// servers says so.
class COfflineWiFiSync final : public IWiFiSync {
public:
    bool IsRunning() const override { return false; }
    void StartServers() override;
    void StopServers() override {}
    void SuspendDiscovery() override {}
    void ResumeDiscovery() override {}
    CPhoneSyncEvents& Events() override { return m_events; }

private:
    CPhoneSyncEvents m_events;
};

inline constexpr wchar_t kPhoneSyncNotAvailableText[] = L"Sync with the phone apps over Wi-Fi is not available yet.";
