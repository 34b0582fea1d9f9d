/*
 * Keeps one shared slot for the whole program: installing stores into it, getting reads it back.
 */
#include "controls/BackgroundWork.h"

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<IBackgroundWork> g_work{nullptr};

} // namespace

void InstallBackgroundWork(std::shared_ptr<IBackgroundWork> work)
{
    g_work.Set(std::move(work));
}

std::shared_ptr<IBackgroundWork> GetBackgroundWork()
{
    return g_work.Get();
}
