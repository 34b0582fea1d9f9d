#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "phonesync/SyncNet.h"
#include "phonesync/WiFiSync.h"

// The desktop as the phones' server on the local network: per platform a
// listener that runs the sessions and a discovery that answers searches.
// Called on the main thread; the threads end cooperatively when stopped.
class CWiFiSyncManager : public IWiFiSync {
public:
    // The controllers outlive the manager.
    CWiFiSyncManager(CSyncController& iPhone, CSyncController& android, CSyncController& wp7,
                     SyncNetSettings settings = {});
    ~CWiFiSyncManager() override;

    bool IsRunning() const override;
    void StartServers() override;
    void StopServers() override;
    void StartDiscovery();
    void StopDiscovery();
    void SuspendDiscovery() override { StopDiscovery(); }
    void ResumeDiscovery() override;
    CPhoneSyncEvents& Events() override { return m_events; }

    // False when a listener could not have its port at the last start; the
    // user was told which port is in use.
    bool AllListening() const { return m_allListening; }
    // The port a platform's listener has (the real one when 0 was asked).
    std::uint16_t ListenerPort(std::size_t platform) const;

private:
    std::array<CSyncController*, 3> m_controllers;
    SyncNetSettings m_settings;
    CPhoneSyncEvents m_events;
    // Sessions running now; discovery answers nobody meanwhile.
    std::shared_ptr<std::atomic<int>> m_activeSessions = std::make_shared<std::atomic<int>>(0);
    std::array<std::unique_ptr<CSyncListener>, 3> m_listeners;
    std::array<std::unique_ptr<CSyncDiscovery>, 3> m_discovery;
    bool m_allListening = true;
};
