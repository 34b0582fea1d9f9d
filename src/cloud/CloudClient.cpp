/*
 * Holds the process-wide client in a shared slot that starts with an offline client, so
 * GetCloudClient has one to return before any installation.
 */
#include "cloud/CloudClient.h"

#include "cloud/OfflineCloudClient.h"
#include "platform/SharedSlot.h"

namespace {

CSharedSlot<ICloudClient>& Slot()
{
    static CSharedSlot<ICloudClient> slot(std::make_shared<COfflineCloudClient>());
    return slot;
}

} // namespace

void InstallCloudClient(std::shared_ptr<ICloudClient> client)
{
    if (!client)
        client = std::make_shared<COfflineCloudClient>();
    // Set comes first because the next line moves the pointer away.
    Slot().Set(client);
    InstallCloudAccount(std::move(client));
}

std::shared_ptr<ICloudClient> GetCloudClient()
{
    return Slot().Get();
}
