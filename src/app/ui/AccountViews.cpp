/*
 * Holds the installed account views in one shared slot, empty until the program sets them.
 */
#include "app/ui/AccountViews.h"

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<IAccountViews> g_views{nullptr};

} // namespace

void InstallAccountViews(std::shared_ptr<IAccountViews> views)
{
    g_views.Set(std::move(views));
}

std::shared_ptr<IAccountViews> GetAccountViews()
{
    return g_views.Get();
}
