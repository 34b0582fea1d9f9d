/*
 * Keeps the cloud client in a slot built on first use, so it can be installed even during static
 * initialisation.
 */
#include "platform/CloudAccount.h"

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<ICloudAccount>& AccountSlot()
{
    static CSharedSlot<ICloudAccount> slot(nullptr);
    return slot;
}

} // namespace

void InstallCloudAccount(std::shared_ptr<ICloudAccount> account)
{
    AccountSlot().Set(std::move(account));
}

std::shared_ptr<ICloudAccount> GetCloudAccount()
{
    return AccountSlot().Get();
}
