#include "app/ui/SettingsViews.h"

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<ISettingsViews> g_views{nullptr};

} // namespace

void InstallSettingsViews(std::shared_ptr<ISettingsViews> views)
{
    g_views.Set(std::move(views));
}

std::shared_ptr<ISettingsViews> GetSettingsViews()
{
    return g_views.Get();
}
