/*
 * Turns the steps of a sync into events and delivers them to the subscribed observers. The Notify
 * methods fill an event with values from the session and hand it to PostToAll, which posts one
 * closure per observer to the dispatcher. Each closure looks at the list again before it calls, so
 * a removal also counts for events already posted. The list and its mutex sit in a shared block
 * that the closures keep alive.
 */
#include "phonesync/SyncEvents.h"

#include <algorithm>

#include "platform/Dispatcher.h"

// The caller holds the mutex. An address alone proves nothing, since an expired entry may carry
// the address of a newer observer.
bool CSyncWindowList::Shared::Lists(const ISyncObserver* observer) const
{
    return std::any_of(observers.begin(), observers.end(),
                       [&](const Entry& entry) { return entry.raw == observer && !entry.weak.expired(); });
}

void CSyncWindowList::Shared::DropExpired()
{
    std::erase_if(observers, [](const Entry& entry) { return entry.weak.expired(); });
}

CSyncWindowList::CSyncWindowList() : m_shared(std::make_shared<Shared>()) {}

void CSyncWindowList::Add(const std::shared_ptr<ISyncObserver>& observer)
{
    if (!observer)
        return;
    std::lock_guard lock(m_shared->mutex);
    // A closed window's address may come back for a new one.
    m_shared->DropExpired();
    if (!m_shared->Lists(observer.get()))
        m_shared->observers.push_back({observer.get(), observer});
}

void CSyncWindowList::Remove(const ISyncObserver* observer)
{
    std::lock_guard lock(m_shared->mutex);
    auto& observers = m_shared->observers;
    const auto it = std::find_if(observers.begin(), observers.end(),
                                 [&](const Entry& entry) { return entry.raw == observer && !entry.weak.expired(); });
    if (it != observers.end())
        observers.erase(it);
    m_shared->DropExpired();
}

std::size_t CSyncWindowList::Count() const
{
    std::lock_guard lock(m_shared->mutex);
    return std::size_t(std::count_if(m_shared->observers.begin(), m_shared->observers.end(),
                                     [](const Entry& entry) { return !entry.weak.expired(); }));
}

void CSyncWindowList::PostToAll(const SyncEvent& event)
{
    std::vector<Entry> targets;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->DropExpired();
        // Copied so that the mutex is free while posting.
        targets = m_shared->observers;
    }
    for (auto& target : targets) {
        GetDispatcher()->Post([shared = m_shared, weak = std::move(target.weak), event] {
            // Declared outside the locked block, so if this becomes the last reference, the
            // observer is destroyed after the mutex is released.
            const auto observer = weak.lock();
            if (!observer)
                return;
            {
                std::lock_guard lock(shared->mutex);
                if (!shared->Lists(observer.get()))
                    return;
            }
            // Called without the mutex, which is not recursive: an observer may add or remove
            // itself from here.
            observer->OnSyncEvent(event);
        });
    }
}

namespace {

SyncEvent MakeEvent(SyncEvent::Kind kind, const CSyncSession& session)
{
    SyncEvent event;
    event.kind = kind;
    event.session = session.GetId();
    event.state = session.GetState();
    return event;
}

} // namespace

void CSyncWindowList::NotifyOpened(const CSyncSession& session)
{
    PostToAll(MakeEvent(SyncEvent::Kind::Opened, session));
}

void CSyncWindowList::NotifySessionStarted(const CSyncSession& session)
{
    PostToAll(MakeEvent(SyncEvent::Kind::Started, session));
}

void CSyncWindowList::NotifySessionEnded(const CSyncSession& session, bool success)
{
    SyncEvent event = MakeEvent(SyncEvent::Kind::Ended, session);
    event.success = success;
    event.counts = session.GetCounts();
    PostToAll(event);
}

void CSyncWindowList::NotifyDeviceInfo(const CSyncSession& session)
{
    PostToAll(MakeEvent(SyncEvent::Kind::DeviceInfo, session));
}

void CSyncWindowList::NotifyState(CSyncSession* session, std::int32_t state)
{
    SyncEvent event;
    event.kind = SyncEvent::Kind::State;
    event.state = state;
    // Without a session the event keeps session number 0.
    if (session != nullptr) {
        session->SetState(state);
        event.session = session->GetId();
    }
    PostToAll(event);
}
