/*
 * Keeps one program-wide slot for the background work; it is null until something is installed,
 * and callers share ownership.
 */
#include "app/BackgroundWork.h"

namespace {

std::shared_ptr<IBackgroundWork>& Installed()
{
    static std::shared_ptr<IBackgroundWork> work;
    return work;
}

} // namespace

void InstallBackgroundWork(std::shared_ptr<IBackgroundWork> work)
{
    Installed() = std::move(work);
}

std::shared_ptr<IBackgroundWork> GetBackgroundWork()
{
    return Installed();
}
