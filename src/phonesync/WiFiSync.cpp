/*
 * Carries phone sync session events to the windows' handlers and keeps the process-wide sync
 * manager. Events take two routes: the observer calls the handlers directly on the thread that
 * raised the event, while the notify methods post them through the dispatcher. Both routes read
 * the handlers from one mutex-guarded block.
 */
#include "phonesync/WiFiSync.h"

#include "phonesync/OfflineWiFiSync.h"
#include "phonesync/SyncSettings.h"
#include "platform/Dispatcher.h"
#include "platform/SharedSlot.h"

namespace {

class CHandlerObserver final : public ISyncObserver {
public:
    using Read = std::function<PhoneSyncHandlers()>;
    explicit CHandlerObserver(Read read) : m_read(std::move(read)) {}

    void OnSyncEvent(const SyncEvent& event) override
    {
        const auto handlers = m_read();
        if (event.kind == SyncEvent::Kind::Started && handlers.started)
            handlers.started(event.session);
        else if (event.kind == SyncEvent::Kind::Ended && handlers.ended)
            handlers.ended(event.session, event.success);
    }

private:
    Read m_read;
};

} // namespace

CPhoneSyncEvents::CPhoneSyncEvents() : m_shared(std::make_shared<Shared>())
{
    // The lambda holds the shared block, not this object, so it stays valid if the observer
    // outlives it. It returns a copy, so the mutex is free before a handler runs.
    m_observer = std::make_shared<CHandlerObserver>([shared = m_shared] {
        std::lock_guard lock(shared->mutex);
        return shared->handlers;
    });
}

void CPhoneSyncEvents::SetHandlers(PhoneSyncHandlers handlers)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->handlers = std::move(handlers);
}

PhoneSyncHandlers CPhoneSyncEvents::Handlers() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->handlers;
}

void CPhoneSyncEvents::NotifyStarted(int session)
{
    // The handler is picked when posting; a later SetHandlers does not change a call already
    // queued.
    if (auto started = Handlers().started)
        GetDispatcher()->Post([started, session] { started(session); });
}

void CPhoneSyncEvents::NotifyEnded(int session, bool success)
{
    if (auto ended = Handlers().ended)
        GetDispatcher()->Post([ended, session, success] { ended(session, success); });
}

namespace {

CSharedSlot<IWiFiSync>& Slot()
{
    static CSharedSlot<IWiFiSync> slot(std::make_shared<COfflineWiFiSync>());
    return slot;
}

} // namespace

void InstallWiFiSync(std::shared_ptr<IWiFiSync> sync)
{
    // A null sync puts a COfflineWiFiSync back, so the slot is not set to null.
    Slot().Set(sync ? std::move(sync) : std::make_shared<COfflineWiFiSync>());
}

std::shared_ptr<IWiFiSync> GetWiFiSync()
{
    return Slot().Get();
}

int GetWiFiSyncMode()
{
    return CSyncSettings::GetInstance().GetWiFiSyncMode();
}

void ResetWiFiSyncMode()
{
    CSyncSettings::GetInstance().ResetWiFiSyncMode();
}
