#pragma once

#include <string_view>

// True for the names local backups get: "Backup-YYYY-MM-DD.twx.zip".
bool IsLocalBackupName(std::string_view name);
