/*
 * Reads the reply that carries a backup and turns its bytes into a file. Saving goes through a
 * temporary file in the target folder: the bytes are written and synced, their format is checked,
 * and only then is a free final name claimed and the file renamed onto it. Each failing path
 * removes the temporary file, so a final name never shows a partly written backup.
 */
#include "cloud/BackupDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cloud/RequestFrame.h"
#include "items/Base64.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// The first line of every text export names the format.
constexpr std::string_view kTextExportStem = "Tarnwick tWX File";

bool IsZipFile(const fs::path& path)
{
    CZipArchiveReader reader;
    return reader.Open(path) == kZipOk;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A signal may interrupt the call before anything was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A write may take only part of the bytes: if 6 of 10 were written, the loop goes on with
        // the last 4.
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

// "a.twx" -> "a (2).twx"; "a.twx.zip" -> "a (2).twx.zip".
std::string NumberedName(const std::string& name, int number)
{
    if (number == 1)
        return name;
    const std::size_t dot = name.find('.');
    const std::string suffix = " (" + std::to_string(number) + ")";
    return dot == std::string::npos ? name + suffix : name.substr(0, dot) + suffix + name.substr(dot);
}

} // namespace

std::optional<BackupDownloadReply> ReadBackupDownloadReply(std::string_view reply)
{
    BackupDownloadReply read;
    std::string text;
    if (!ReadReply(reply, [&](const ReplyTree& tree) {
            read.status = ReplyInt(tree, "intStatus");
            read.version = ReplyInt(tree, "twxver");
            text = ReplyText(tree, "twx");
        }))
        return std::nullopt;
    if (!DecodeBase64Strict(text, read.bytes)) {
        LogPrintf("Cloud backup download: the file is not well-formed Base64");
        return std::nullopt;
    }
    return read;
}

std::string BackupFileName(int version)
{
    const LocalDateTime now = NowLocal();
    char name[80];
    std::snprintf(name, sizeof name, "Tarnwick-Backup-%04lld-%02d-%02d %02d_%02d_%02d.twx",
                  static_cast<long long>(now.year), now.month, now.day, now.hour, now.minute, now.second);
    return std::string(name) + (version == 4 ? ".zip" : "");
}

BackupSave SaveBackupFile(const fs::path& folder, const std::string& name, int version, std::string_view bytes,
                          fs::path& saved, std::string& error)
{
    if (!folder.is_absolute()) {
        error = std::strerror(ENOENT);
        return BackupSave::WriteFailed;
    }
    // Created in the target folder so that the later rename stays on one file system. The string
    // must be modifiable because mkostemp replaces the X's in place with the name it chose.
    std::string temporary = (folder / ".Tarnwick-Backup-XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return BackupSave::WriteFailed;
    }
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved before close, which may overwrite errno and hide why the write failed.
    const int writeErrno = errno;
    // The close stands first in the condition so that the descriptor is released even when writing
    // failed.
    if (::close(fd) != 0 || !written) {
        error = std::strerror(written ? errno : writeErrno);
        ::unlink(temporary.c_str());
        return BackupSave::WriteFailed;
    }
    const bool sound = version == 4 ? IsZipFile(temporary) : bytes.starts_with(kTextExportStem);
    if (!sound) {
        ::unlink(temporary.c_str());
        return BackupSave::Corrupt;
    }
    for (int number = 1; number < 1000; ++number) {
        const fs::path target = folder / NumberedName(name, number);
        // O_EXCL makes testing and taking the name one step: an existing file gives EEXIST and the
        // next number is tried. The empty file created here holds the name until the rename
        // replaces it.
        const int claim = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (claim < 0 && errno == EEXIST)
            continue;
        if (claim < 0 || ::close(claim) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
            // The text is taken before the unlink below, which may change errno.
            error = std::strerror(errno);
            if (claim >= 0)
                ::unlink(target.c_str());
            break;
        }
        saved = target;
        return BackupSave::Saved;
    }
    // The loop can end without an error text when all 999 names are taken; the caller then gets
    // the text for EEXIST.
    if (error.empty())
        error = std::strerror(EEXIST);
    ::unlink(temporary.c_str());
    return BackupSave::WriteFailed;
}
