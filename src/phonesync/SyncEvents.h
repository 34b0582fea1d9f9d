#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "phonesync/SyncSession.h"

// What a phone sync tells the windows. Events carry values only: the session
// they name is gone soon after its end.
struct SyncEvent {
    enum class Kind {
        Opened,     // a sync began: the progress window appears
        Started,    // the desktop vault was opened for the merge
        Ended,      // success and, for a two-way sync, its counts
        DeviceInfo, // the phone's database information was read
        State,      // the session moved to `state`
    };

    Kind kind = Kind::State;
    int session = 0;
    std::int32_t state = 0;
    bool success = false;
    SyncCounts counts;
};

// A window that follows phone syncs. Called on the window thread only.
class ISyncObserver {
public:
    virtual ~ISyncObserver() = default;
    virtual void OnSyncEvent(const SyncEvent& event) = 0;
};

// The observers of one controller, in the order they subscribed. Events are
// posted through the dispatcher, one closure per observer, so the sync thread
// never waits for a window. An observer that was removed, or destroyed, before
// its closure runs does not hear the event.
class CSyncWindowList {
public:
    CSyncWindowList();

    // Nothing happens for null or for an observer already listed.
    void Add(const std::shared_ptr<ISyncObserver>& observer);
    // Removes the first entry of that observer, if any.
    void Remove(const ISyncObserver* observer);
    std::size_t Count() const;

    void NotifyOpened(const CSyncSession& session);
    void NotifySessionStarted(const CSyncSession& session);
    void NotifySessionEnded(const CSyncSession& session, bool success);
    void NotifyDeviceInfo(const CSyncSession& session);
    // Stores the state in the session first, when one is given.
    void NotifyState(CSyncSession* session, std::int32_t state);
    void PostToAll(const SyncEvent& event);

private:
    struct Entry {
        const ISyncObserver* raw;
        std::weak_ptr<ISyncObserver> weak;
    };
    struct Shared {
        std::mutex mutex;
        std::vector<Entry> observers;

        // Never takes a strong reference under the lock: the last one going
        // there would run the observer's destructor inside it.
        bool Lists(const ISyncObserver* observer) const;
        void DropExpired();
    };

    // Shared with the posted closures, which may run after the list is gone.
    std::shared_ptr<Shared> m_shared;
};
