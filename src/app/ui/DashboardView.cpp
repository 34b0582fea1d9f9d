/*
 * Keeps one replaceable maker function and creates dashboards through it; without a maker,
 * CreateDashboard returns null and the links go unused.
 */
#include "app/ui/DashboardView.h"

#include <utility>

namespace {

// Window thread only, like every window.
DashboardMaker& Installed()
{
    static DashboardMaker maker;
    return maker;
}

} // namespace

void InstallDashboardMaker(DashboardMaker maker)
{
    Installed() = std::move(maker);
}

bool HasDashboardMaker()
{
    return static_cast<bool>(Installed());
}

wxWindow* CreateDashboard(wxWindow* parent, DashboardLinks links)
{
    return Installed() ? Installed()(parent, std::move(links)) : nullptr;
}
