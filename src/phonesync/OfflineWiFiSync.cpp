/*
 * Answers a request to start phone sync with a notice.
 */
#include "phonesync/OfflineWiFiSync.h"

#include "platform/UIServices.h"

void COfflineWiFiSync::StartServers()
{
    GetUIServices()->ShowMessageText(kPhoneSyncNotAvailableText, {}, UIButtons::Ok);
}
