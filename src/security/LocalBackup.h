#pragma once

#include <cstdint>
#include <filesystem>

inline constexpr int kBackupDoneMessage = 50;
inline constexpr wchar_t kBackupFailedText[] = L"The backup could not be written.";

// Which file a backup at `now` writes and which older file it replaces.
struct BackupPlan {
    std::filesystem::path file;     // "Backup-<local date of now>.twx.zip"
    std::filesystem::path replaces; // the period's earlier file, or empty
    std::int64_t periodStart = 0;   // key63 once the backup is written
};

// Within the period that began at `periodStart` (key63, 0: none yet) and
// lasts `intervalDays` (key62), the new file replaces the period's file,
// named by the date of `lastFileTime` (key61); otherwise a new period starts
// at `now`.
BackupPlan PlanBackup(const std::filesystem::path& folder, std::int64_t now, std::int64_t periodStart, int intervalDays,
                      std::int64_t lastFileTime);

// The local backup: every record of the current vault as a protected TWX
// 4.0 export in the backup folder, keyed with the master password. The new
// file is written first; the period's older file goes only once it is
// complete, and key61 and key63 change only then. Then the oldest backups
// beyond key80 are pruned. False when nothing was written.
[[nodiscard]] bool MakeLocalBackup();
