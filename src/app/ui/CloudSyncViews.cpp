/*
 * Keeps the installed cloud sync views in one slot, made empty at its first use and shared by both
 * functions.
 */
#include "app/ui/CloudSyncViews.h"

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<ICloudSyncViews>& Slot()
{
    static CSharedSlot<ICloudSyncViews> slot(nullptr);
    return slot;
}

} // namespace

void InstallCloudSyncViews(std::shared_ptr<ICloudSyncViews> views)
{
    Slot().Set(std::move(views));
}

std::shared_ptr<ICloudSyncViews> GetCloudSyncViews()
{
    return Slot().Get();
}
