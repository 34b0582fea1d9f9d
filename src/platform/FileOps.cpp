/*
 * Wraps POSIX file calls for creating folders, reading, replacing, moving, locking and comparing
 * files. Writes go through a temporary file in the target's folder that is renamed into place, so
 * readers see either the old content or the complete new one. Moving a file falls back on the same
 * route when source and target lie on different file systems. Many of the functions return 0 or an
 * errno value, so errno has to be taken before another call can change it. Open descriptors are
 * held by CUniqueFd, which also carries a lock to the caller.
 */
#include "platform/FileOps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/FolderTree.h"
#include "platform/UniqueFd.h"

bool IsNetworkPathError(int error)
{
    switch (error) {
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ESTALE:
    case ENETDOWN:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

// Renaming onto a symbolic link replaces the link itself, so a caller that wants to keep the link
// needs the file behind it. A link that cannot be resolved gives back the path as it was.
std::filesystem::path RenameTarget(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
        return path;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    return error ? path : target;
}

// lstat does not follow links, so a link whose target is missing still counts as existing.
bool FileExists(const std::filesystem::path& path)
{
    struct stat info;
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

namespace {

// Follows links, so a link to a folder counts as a folder.
bool IsDirectory(const std::filesystem::path& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool CreateDirectoryIfMissing(const std::filesystem::path& path, bool emptyExisting, mode_t mode)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (mkdir(path.c_str(), mode) == 0)
        return true;
    // Kept because emptying the folder can change errno. An existing folder gives false with
    // EEXIST even after it has been emptied, and callers rely on that value.
    const int error = errno;
    if (error == EEXIST && emptyExisting)
        (void)DeleteFolderTree(path);
    errno = error;
    return false;
}

int CreateDirectoryPath(const std::filesystem::path& path, mode_t mode)
{
    if (path.empty())
        return ENOENT;
    const std::string& text = path.native();
    // Each slash ends one prefix. "/a/b/c" gives an empty prefix, which is skipped, then "/a" and
    // "/a/b"; the full path is made after the loop.
    for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', slash + 1)) {
        const std::filesystem::path prefix(text.substr(0, slash));
        if (prefix.empty() || FileExists(prefix))
            continue;
        // Made by someone else meanwhile is as good as made here.
        if (!CreateDirectoryIfMissing(prefix, false, mode) && !(errno == EEXIST && IsDirectory(prefix)))
            return errno;
    }
    if (FileExists(path) || CreateDirectoryIfMissing(path, false, mode))
        return 0;
    // The folder may have appeared between the check and mkdir, which counts as success.
    return errno == EEXIST && IsDirectory(path) ? 0 : errno;
}

int ReadFileToBuffer(const std::filesystem::path& path, std::string& text)
{
    std::string name = path.native();
    // Surrounding quotes are dropped, so "\"a b.txt\"" opens a b.txt. A name that is empty or
    // consists of quotes alone fails.
    const auto first = name.find_first_not_of('"');
    if (first == std::string::npos)
        return -1;
    name = name.substr(first, name.find_last_not_of('"') - first + 1);

    // Non-blocking so that a FIFO in place of the file cannot hang the caller.
    const CUniqueFd fd(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info;
    if (!fd || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    try {
        // Built separately and swapped in at the end, so `text` keeps its old content on every
        // failure.
        std::string content;
        content.reserve(static_cast<std::size_t>(info.st_size));
        if (ReadAllFromFd(fd.Get(), content.max_size(), content) != 0)
            return -1;
        // The text ends at the first zero byte, and whatever follows it in the file is discarded.
        content.resize(content.find('\0') == std::string::npos ? content.size() : content.find('\0'));
        text.swap(content);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        return -1;
    }
}

std::uint64_t GetFileSizeOf(const std::filesystem::path& path)
{
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

int WriteAllToFd(int fd, std::string_view data)
{
    // write may take fewer bytes than offered, so the loop goes on with the remainder until
    // nothing is left.
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO; // nothing taken: retrying would loop for ever
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int ReadAllFromFd(int fd, std::size_t limit, std::string& text)
{
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        // Checked before appending, so `text` never grows past the limit. After EFBIG or a read
        // error it holds the part read so far.
        if (text.size() + static_cast<std::size_t>(got) > limit)
            return EFBIG;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

int CopyAllBytes(int from, int to)
{
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        // Each block is written out in full before the next read reuses the buffer.
        if (const int error = WriteAllToFd(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))); error != 0)
            return error;
    }
}

namespace {

// Writes a temporary file beside `path` through `fill`, flushes it and renames
// it over `path`; the temporary file goes on every failure.
template <typename Fill>
int ReplaceThroughTemporary(const std::filesystem::path& path, mode_t mode, Fill fill,
                            FileFlush flush = FileFlush::ToDisk)
{
    const bool toDisk = flush == FileFlush::ToDisk;
    if (path.empty() || !path.has_filename())
        return EINVAL;
    // The temporary file has to be in the target's folder, because rename works only within one
    // file system. A bare file name uses the current folder.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + path.filename().native() + ".XXXXXX")).native();
    const CUniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return errno;
    // mkostemp creates the file for its owner only. fchmod then sets exactly `mode`, which the
    // process's umask does not reduce.
    int error = fchmod(fd.Get(), mode) == 0 ? 0 : errno;
    if (error == 0)
        error = fill(fd.Get());
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (error == 0 && toDisk && fsync(fd.Get()) != 0)
        error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        return error;
    }
    if (!toDisk)
        return 0;
    // Make the rename itself durable.
    const CUniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The result is not checked: the new file is already in place, and the old one can't be
    // brought back.
    if (folderFd)
        fsync(folderFd.Get());
    return 0;
}

} // namespace

int WriteFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode, FileFlush flush)
{
    return ReplaceThroughTemporary(path, mode, [data](int fd) { return WriteAllToFd(fd, data); }, flush);
}

int MoveFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target, mode_t mode)
{
    if (source.empty() || target.empty())
        return kEmptyPathArgument;
    if (rename(source.c_str(), target.c_str()) == 0)
        return 0;
    // Only a move across file systems goes on to copy. `mode` applies to that copy alone, since a
    // plain rename keeps the file's own permissions.
    if (errno != EXDEV)
        return errno;
    {
        // Non-blocking so that a FIFO in place of the file cannot hang the move.
        const CUniqueFd in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info;
        if (!in || fstat(in.Get(), &info) != 0)
            return errno;
        if (!S_ISREG(info.st_mode))
            return EINVAL;
        if (const int error = ReplaceThroughTemporary(target, mode, [&in](int out) { return CopyAllBytes(in.Get(), out); });
            error != 0)
            return error;
    }
    // The source is removed only after the copy has been flushed and renamed into place. If
    // removal fails, both files exist and the error is returned.
    return unlink(source.c_str()) == 0 ? 0 : errno;
}

// Takes an exclusive lock on a file or folder, creating it if needed, without waiting for another
// holder. The lock lasts as long as the descriptor in `held` stays open, and whatever `held`
// contained before is released first, even if the new attempt fails.
int TryLockPath(const std::filesystem::path& path, LockedKind kind, CUniqueFd& held)
{
    held.Reset();
    if (path.empty())
        return kEmptyPathArgument;
    const bool folder = kind == LockedKind::Folder;
    // Each turn follows a removal by another holder; a few are plenty.
    for (int turn = 0; turn < 8; ++turn) {
        if (folder && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        CUniqueFd fd(folder ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == ENOENT)
                continue; // removed between making and opening
            return errno;
        }
        int locked;
        // Only an interrupted call is repeated. A lock held elsewhere ends the attempt with
        // flock's error.
        while ((locked = flock(fd.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0)
            return errno;
        struct stat opened;
        struct stat named;
        if (fstat(fd.Get(), &opened) != 0)
            return errno;
        // Another holder may have removed or remade the path between open and flock. A lock on the
        // old file would not exclude anyone opening the new one, so device and inode must match;
        // otherwise the descriptor is closed and the next turn starts afresh.
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            held = std::move(fd);
            return 0;
        }
    }
    return EBUSY;
}

bool SameFileBytes(const std::filesystem::path& one, const std::filesystem::path& other)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(one, error);
    // Files of different length are told apart without reading them.
    if (error || size != std::filesystem::file_size(other, error) || error)
        return false;
    std::ifstream a(one, std::ios::binary);
    std::ifstream b(other, std::ios::binary);
    std::array<char, 8192> left{};
    std::array<char, 8192> right{};
    while (a && b) {
        a.read(left.data(), left.size());
        b.read(right.data(), right.size());
        // The last block is usually short, so only the bytes actually read are compared. Files of
        // 10,000 bytes are compared as 8192 and then 1808.
        if (a.gcount() != b.gcount() || !std::equal(left.begin(), left.begin() + a.gcount(), right.begin()))
            return false;
    }
    // Both streams must have stopped at their end. A file that could not be opened never reaches
    // it, so the result is then false.
    return !a.bad() && !b.bad() && a.eof() && b.eof();
}
