#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Starting the program at log-on: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/tarnwick-vault.desktop) whose Exec line runs
// the program file without arguments.

std::filesystem::path GetAutostartEntryPath();

// Writes the entry for the program file, replacing an older one. False when
// the folder or the file cannot be written, or the path is not UTF-8.
[[nodiscard]] bool WriteAutostartEntry(const std::filesystem::path& program);
// Removes the entry; true when none is left.
bool RemoveAutostartEntry();
// True when an enabled entry exists and its program is exactly this path.
bool AutostartEntryRuns(const std::filesystem::path& program);

// One argument of an Exec line, quoted as the desktop-entry rules ask and
// escaped for a string value of the file (so "\" in the path is four
// backslashes in the file). UTF-8 in, UTF-8 out.
std::string QuoteDesktopExecArgument(std::string_view argument);
// The program (first argument) of an Exec value as it stands in the file;
// nothing when the value is malformed.
std::optional<std::string> ParseDesktopExecProgram(std::string_view value);
