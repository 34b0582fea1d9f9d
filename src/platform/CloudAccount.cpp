#include "platform/CloudAccount.h"

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<ICloudAccount>& Slot()
{
    static CSharedSlot<ICloudAccount> slot(nullptr);
    return slot;
}

} // namespace

void InstallCloudAccount(std::shared_ptr<ICloudAccount> account)
{
    Slot().Set(std::move(account));
}

std::shared_ptr<ICloudAccount> GetCloudAccount()
{
    return Slot().Get();
}
