/*
 * Keeps one shared maker of record views, null until installed; a later install replaces it for
 * new callers.
 */
#include "app/ui/RecordsViews.h"

namespace {

// Window thread only, like every window.
std::shared_ptr<IRecordsViews>& InstalledViews()
{
    static std::shared_ptr<IRecordsViews> views;
    return views;
}

} // namespace

void InstallRecordsViews(std::shared_ptr<IRecordsViews> views)
{
    InstalledViews() = std::move(views);
}

std::shared_ptr<IRecordsViews> GetRecordsViews()
{
    return InstalledViews();
}
