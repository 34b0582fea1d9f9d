#pragma once

#include <filesystem>
#include <functional>
#include <vector>

class CDatabaseObj;

// The rules of the icon chooser's custom icons: files "%d.png" in the Icons
// folder from 1001 on, with the original picture kept in "SyncIcons" for the
// cloud sync.
inline constexpr int kFirstCustomIconId = 1001;
inline constexpr int kLastBuiltInIconId = 999;
inline constexpr char kSyncIconsFolder[] = "SyncIcons";

// The smallest id from 1001 on whose file is not in the folder and that no
// item shows (`shown`): a record received from another device may show its
// icon before the icon's file came here.
int NextCustomIconId(const std::filesystem::path& iconsFolder, const std::function<bool(int)>& shown = {});
// Built-in ids (999 and below) are never deleted.
inline bool IsDeletableIconId(int id)
{
    return id > kLastBuiltInIconId;
}
// Some record or type shows the icon, deleted ones included.
bool IsIconInUse(CDatabaseObj& db, int id);

struct AddedIcons {
    std::vector<int> ids;
    // Files that could not be read as pictures (or written as icons).
    std::vector<std::filesystem::path> refused;
};
// Each file in turn gets the next free id: `makeIcon` writes the icon file
// from it, then the original is copied into "SyncIcons" under the same name
// unless one is there.
AddedIcons
AddCustomIcons(const std::vector<std::filesystem::path>& files, const std::filesystem::path& iconsFolder,
               const std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>& makeIcon,
               const std::function<bool(int)>& shown = {});
// The icon's file goes; its copy in "SyncIcons" stays.
bool DeleteCustomIconFile(const std::filesystem::path& iconsFolder, int id);
