#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The download of a backup kept by the service: its reply, read whole and
// strictly, and the file made from it.

struct BackupDownloadReply {
    int status = 0;
    int version = 0;   // "twxver": 4 is a zip of the text export and its files
    std::string bytes; // "twx", decoded
};

// Empty (logged) for a reply that is not JSON, lacks "intStatus", "twxver"
// or "twx", holds a non-number there, or whose "twx" is not strict Base64.
std::optional<BackupDownloadReply> ReadBackupDownloadReply(std::string_view reply);

// "Tarnwick-Backup-%Y-%m-%d %H_%M_%S.twx" from the local clock, ".zip"
// appended for version 4.
std::string BackupFileName(int version);

enum class BackupSave { Saved, WriteFailed, Corrupt };

// Writes the bytes into `folder` (absolute) under a temporary name, checking
// each write and the close; checks them (version 4: a zip archive; else a
// text export starting with its magic line); then gives them `name`, or
// "<stem> (2).twx", "(3)"... when that is taken (claimed with O_EXCL).
// Nothing is left behind unless Saved; after WriteFailed `error` holds the
// system's text.
[[nodiscard]] BackupSave SaveBackupFile(const std::filesystem::path& folder, const std::string& name, int version,
                                        std::string_view bytes, std::filesystem::path& saved, std::string& error);
