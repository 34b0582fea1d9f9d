/*
 * Fills the service slots at start; a service installed earlier would be replaced, so others must
 * be installed after this.
 */
#include "app/DefaultServices.h"

#include "cloud/CloudClient.h"
#include "exchange/Exchange.h"
#include "phonesync/PhoneNotesKey.h"
#include "phonesync/WiFiSync.h"

void InstallDefaultServices()
{
    // Null installs each slot's offline stand-in.
    InstallCloudClient(nullptr);
    InstallExchange(nullptr);
    InstallImportPasswordPrompt(nullptr);
    InstallWiFiSync(nullptr);
    KeepPhoneNotesWithVaultKey();
}
