#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace TWKDB7 {

// Where the previous generation kept its data, under the user's Documents
// folder, and what its preferences file says about the user.
std::filesystem::path LegacyDataRoot(const std::filesystem::path& documents);
std::filesystem::path LegacyPreferencesFile(const std::filesystem::path& documents);

// One value of a Windows profile (INI) file, read by the shared INI rules
// (CIniDocument), also from a UTF-16 file with its byte-order mark, and cut to
// `bufferChars` - 1 characters. Empty when the file, section or key is missing.
std::wstring ReadLegacyProfileString(const std::filesystem::path& iniFile, std::wstring_view section,
                                     std::wstring_view key, std::size_t bufferChars);

// The previous generation's current user; empty when none is recorded.
std::wstring ReadLegacyCurrentUser(const std::filesystem::path& documents);
// The data folder its preferences record for that user; empty when none is.
std::wstring ReadLegacyUserDirectory(const std::filesystem::path& documents);

// The previous generation's database file: in the recorded user directory
// when there is one, else in the folder named after the current user.
std::filesystem::path FindLegacyDatabaseFile(const std::filesystem::path& documents);

// Whether there is an old database to convert: its file, found as above, exists
// at an absolute path. The old data folder alone does not count.
bool LegacyDatabaseExists(const std::filesystem::path& documents);

// A folder written by the previous generation (backslashes, UTF-16) as a path
// of this system.
std::filesystem::path LegacyFolderToPath(std::wstring_view folder);

} // namespace TWKDB7
