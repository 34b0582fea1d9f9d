#pragma once

#include <functional>
#include <memory>
#include <mutex>

// Who hears about phone sync sessions: handlers that run on the window
// thread. Sessions run on the sync threads and report through the
// dispatcher, so a handler finds its window again when it runs.
struct PhoneSyncHandlers {
    std::function<void(int session)> started;
    std::function<void(int session, bool success)> ended;
};

class CPhoneSyncEvents {
public:
    void SetHandlers(PhoneSyncHandlers handlers);
    // Called from any thread; the handler runs later on the window thread.
    void NotifyStarted(int session);
    void NotifyEnded(int session, bool success);

private:
    PhoneSyncHandlers Handlers() const;

    mutable std::mutex m_mutex;
    PhoneSyncHandlers m_handlers;
};

// The phone Wi-Fi sync manager as the windows use it.
class IWiFiSync {
public:
    virtual ~IWiFiSync() = default;
    // True while its servers run.
    virtual bool IsRunning() const = 0;
    // Stops any running servers, then starts the listeners and discovery.
    virtual void StartServers() = 0;
    virtual void StopServers() = 0;
    virtual void SuspendDiscovery() = 0;
    virtual void ResumeDiscovery() = 0;
    // Session started and ended (with success) reach the window thread here.
    virtual CPhoneSyncEvents& Events() = 0;
};

// Process-wide, installed at start-up; until then phone sync says it is not
// available yet.
void InstallWiFiSync(std::shared_ptr<IWiFiSync> sync);
std::shared_ptr<IWiFiSync> GetWiFiSync();

// The phone-sync mode of the next sync (key16): 0 desktop overwrites device,
// 1 device overwrites desktop, 2 synchronize.
int GetWiFiSyncMode();
// Puts the default mode (key15) back as the next one, as after every sync.
void ResetWiFiSyncMode();
