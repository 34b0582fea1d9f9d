#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "phonesync/SyncEvents.h"

// Who hears about phone sync sessions: handlers that run on the window
// thread. Sessions run on the sync threads and report through the
// dispatcher, so a handler finds its window again when it runs.
struct PhoneSyncHandlers {
    std::function<void(int session)> started;
    std::function<void(int session, bool success)> ended;
};

class CPhoneSyncEvents {
public:
    CPhoneSyncEvents();

    void SetHandlers(PhoneSyncHandlers handlers);
    // Called from any thread; the handler runs later on the window thread.
    void NotifyStarted(int session);
    void NotifyEnded(int session, bool success);

    // Subscribed to the sync controllers, it hands their started and ended
    // events (already on the window thread) to the handlers. Lives as long as
    // this object holds it.
    std::shared_ptr<ISyncObserver> Observer() const { return m_observer; }

private:
    struct Shared {
        mutable std::mutex mutex;
        PhoneSyncHandlers handlers;
    };

    PhoneSyncHandlers Handlers() const;

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<ISyncObserver> m_observer;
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

// The windows' short forms of CSyncSettings: the mode of the next sync
// (key16: 0 desktop overwrites device, 1 device overwrites desktop, 2
// synchronize), and putting the default mode (key15) back after a sync.
int GetWiFiSyncMode();
void ResetWiFiSyncMode();
