/*
 * Finds the folder of local backups and thins it out by one file at a time. Pruning lists the
 * regular files whose names are those of local backups, then deletes the oldest when there are too
 * many.
 */
#include "security/BackupPruning.h"

#include <algorithm>
#include <vector>

#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

namespace fs = std::filesystem;

fs::path LocalBackupFolder()
{
    const auto prefMgr = CAppPrefMgr::GetInstance();
    const std::wstring custom = prefMgr->GetPrefs()->GetBackupFolderSetting();
    if (!custom.empty())
        return WideToPath(custom) / "Backup";
    return prefMgr->GetBackupFolder();
}

int PruneOldBackups(const fs::path& folder, int maxBackups)
{
    struct Backup {
        fs::path path;
        fs::file_time_type written;
    };
    std::vector<Backup> backups;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Entries have their own error code: one unreadable file is skipped, while an error in
        // `error` ends the loop.
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError))
            continue;
        if (!IsLocalBackupName(it->path().filename().string()))
            continue;
        const auto written = it->last_write_time(entryError);
        if (!entryError)
            backups.push_back({it->path(), written});
    }
    // With a maximum of 7, eight backups become seven, but nine become eight: each call deletes
    // one at most.
    if (static_cast<long long>(backups.size()) <= std::max(maxBackups, 1))
        return 0;
    // min_element gives the first of equal times, so sorting by path first settles ties by name.
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.path < b.path; });
    const auto oldest = std::min_element(backups.begin(), backups.end(),
                                         [](const Backup& a, const Backup& b) { return a.written < b.written; });
    if (!fs::remove(oldest->path, error)) {
        LogPrintf("Backup pruning: could not delete an old backup (%s)", error.message().c_str());
        return 0;
    }
    return 1;
}
