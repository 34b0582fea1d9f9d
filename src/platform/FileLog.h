#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

// The program's log: "TarnwickVault.log" in the user's Documents folder, one
// appended entry per event, each "HH:MM:SS +hhmm - text" and a line end. The
// file is private to the user (0600). An entry that cannot be written is lost
// silently. Never log a secret. Past kLogFileLimit bytes the file becomes the
// one previous log and a new one begins, so a log never fills the disk.

inline constexpr const char* kLogFileName = "TarnwickVault.log";
inline constexpr const char* kPreviousLogFileName = "TarnwickVault.previous.log";
inline constexpr std::size_t kLogFileLimit = 1024 * 1024;

// "%H:%M:%S %z" of the local time, " - ", then the text.
std::string FormatLogLine(std::string_view text);
std::string FormatLogLine(std::string_view text, std::time_t when);

class CFileLog {
public:
    // Appends the text as it stands: the writer for data, since nothing in it
    // is read as a format. The entry ends with a line end unless the text
    // already has one.
    static void Write(std::string_view text);

    // The log file's path; empty while the Documents folder cannot be found.
    static std::filesystem::path GetPath();

    // After Close, entries are dropped until Reopen: a log erased with the
    // local data is not made again by the next entry. An entry being written
    // finishes before Close returns.
    static void Close();
    static void Reopen();
};

// Appends a formatted entry and a line end. The format must be a literal of
// the program: data goes in through "%s" or through CFileLog::Write.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
