/*
 * Fills the 48 and 64 pixel icon lists from the built-in folders and then the custom one, and
 * reports failure with a message and false.
 */
#include "controls/ui/IconImageLists.h"

#include <system_error>

#include "platform/UIServices.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMsgIconsFolderMissing = 33;
constexpr int kMsgIconsIncomplete = 34;

} // namespace

bool LoadIconImageLists(CIconImageLists& lists, const fs::path& builtInFolder, const fs::path& customFolder)
{
    std::error_code ec;
    // The error_code form gives false for an unreadable folder instead of throwing.
    if (builtInFolder.empty() || !fs::is_directory(builtInFolder / "48px", ec)) {
        ShowMessage(kMsgIconsFolderMissing);
        return false;
    }
    lists.m_icons48.LoadFolder(builtInFolder / "48px", true);
    lists.m_icons64.LoadFolder(builtInFolder / "64px", true);
    // Counted before the custom icons are added, so the number covers the built-in ones alone.
    lists.m_nBuiltInIcons = static_cast<int>(lists.m_icons48.GetCount());
    if (!customFolder.empty()) {
        lists.m_icons48.LoadFolder(customFolder, false);
        lists.m_icons64.LoadFolder(customFolder, false);
    }
    if (lists.m_icons48.GetCount() < CIconImageLists::kRequiredIcons) {
        ShowMessage(kMsgIconsIncomplete);
        return false;
    }
    return true;
}

void FreeIconImageLists(CIconImageLists& lists)
{
    lists.GetIconList48().Clear();
    lists.GetIconList64().Clear();
}
