#pragma once

#include <filesystem>
#include <string_view>

#include "prefs/BackupNames.h"

// The folder of local backups: the program's backup folder, or the "Backup"
// folder inside the custom backup folder when one is set.
std::filesystem::path LocalBackupFolder();

// When the folder holds more local backups than `maxBackups`, deletes the one
// with the oldest last-write time (the first by name among equals). Other
// files and folders are neither counted nor touched. The number deleted (0
// or 1). A maximum below 1 counts as 1: the backup just made stays.
int PruneOldBackups(const std::filesystem::path& folder, int maxBackups);
