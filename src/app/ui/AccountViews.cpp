#include "app/ui/AccountViews.h"

namespace {

std::shared_ptr<IAccountViews>& Installed()
{
    static std::shared_ptr<IAccountViews> views;
    return views;
}

} // namespace

void InstallAccountViews(std::shared_ptr<IAccountViews> views)
{
    Installed() = std::move(views);
}

std::shared_ptr<IAccountViews> GetAccountViews()
{
    return Installed();
}
