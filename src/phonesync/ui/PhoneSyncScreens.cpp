#include "controls/ui/ScreenRegistry.h"
#include "phonesync/SyncSession.h"
#include "phonesync/ui/WiFiSyncProgressDlg.h"

namespace {

// A window as it looks once the sync reached `state`, after the phone told
// about itself or before.
wxTopLevelWindow* OpenAtState(std::int32_t state, bool deviceKnown)
{
    SyncProgressModel model(1);
    SyncEvent event;
    event.session = 1;
    event.kind = SyncEvent::Kind::State;
    event.state = state;
    (void)model.Apply(event);
    if (deviceKnown) {
        event.kind = SyncEvent::Kind::DeviceInfo;
        (void)model.Apply(event);
    }
    return new CWiFiSyncProgressDlg(model);
}

} // namespace

void RegisterPhoneSyncScreens()
{
    RegisterScreen("phone-sync-receiving", [] { return OpenAtState(kSessionReceiving, false); });
    RegisterScreen("phone-sync-password-mismatch", [] { return OpenAtState(kSessionPasswordMismatch, true); });
    RegisterScreen("phone-sync-update-handheld", [] { return OpenAtState(kSessionDatabaseTooOld, true); });
}
