/*
 * Judges by form alone whether a file name is that of a local backup: exact prefix and suffix
 * around a ten-character date, 25 characters in all.
 */
#include "prefs/BackupNames.h"

#include <algorithm>

namespace {

bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool IsLocalBackupName(std::string_view name)
{
    constexpr std::string_view prefix = "Backup-";
    constexpr std::string_view suffix = ".twx.zip";
    // Backup-YYYY-MM-DD.twx.zip
    if (name.size() != prefix.size() + 10 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    // Digits and dashes are checked, not the calendar: month 99 passes.
    const std::string_view date = name.substr(prefix.size(), 10);
    return IsDigits(date.substr(0, 4)) && date[4] == '-' && IsDigits(date.substr(5, 2)) && date[7] == '-' &&
           IsDigits(date.substr(8, 2));
}
