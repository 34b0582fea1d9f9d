/*
 * Holds the installed maker of the settings windows in one shared slot, which is null until
 * installation.
 */
#include "app/ui/SettingsViews.h"

#include "platform/SharedSlot.h"

namespace {

CSharedSlot<ISettingsViews> g_settingsViews{nullptr};

} // namespace

void InstallSettingsViews(std::shared_ptr<ISettingsViews> views)
{
    g_settingsViews.Set(std::move(views));
}

std::shared_ptr<ISettingsViews> GetSettingsViews()
{
    return g_settingsViews.Get();
}
