#include "phonesync/WiFiSync.h"

#include "phonesync/OfflineWiFiSync.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/Dispatcher.h"
#include "platform/prefs/INIAppPrefs.h"
#include "platform/SharedSlot.h"

void CPhoneSyncEvents::SetHandlers(PhoneSyncHandlers handlers)
{
    std::lock_guard lock(m_mutex);
    m_handlers = std::move(handlers);
}

PhoneSyncHandlers CPhoneSyncEvents::Handlers() const
{
    std::lock_guard lock(m_mutex);
    return m_handlers;
}

void CPhoneSyncEvents::NotifyStarted(int session)
{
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
    Slot().Set(sync ? std::move(sync) : std::make_shared<COfflineWiFiSync>());
}

std::shared_ptr<IWiFiSync> GetWiFiSync()
{
    return Slot().Get();
}

int GetWiFiSyncMode()
{
    return CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMode(true);
}

void ResetWiFiSyncMode()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetSyncMode(true, prefs->GetSyncMode(false));
}
