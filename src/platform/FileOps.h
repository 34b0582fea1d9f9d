#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/SystemErrors.h"
#include "platform/UniqueFd.h"

// Files and folders as the rest of the program sees them. Results follow
// SystemErrors.h; nothing here shows or logs anything.

// True when the path names anything (file, folder, or a symbolic link, which
// is not followed); false for every failure.
bool FileExists(const std::filesystem::path& path);

// Folder mode of folders we create: the process's umask applies on top.
inline constexpr mode_t kDefaultFolderMode = 0777;
// For folders that hold the user's data.
inline constexpr mode_t kPrivateFolderMode = 0700;

// Creates one folder. True only when this call created it. When it already
// exists and `emptyExisting` is set, its files are deleted (its subfolders
// stay) and the result is still false.
[[nodiscard]] bool CreateDirectoryIfMissing(const std::filesystem::path& path, bool emptyExisting,
                                            mode_t mode = kDefaultFolderMode);

// Creates every missing folder of the path, parents first. 0 when the whole
// chain exists afterwards, else the error of the first folder that could not
// be made (the folders below it are not tried).
[[nodiscard]] int CreateDirectoryPath(const std::filesystem::path& path, mode_t mode = kDefaultFolderMode);

// Reads a whole file as 8-bit text, cut at its first zero byte. Double quotes
// around the path are ignored. 0 on success; -1 on any failure, and then the
// text is unchanged.
[[nodiscard]] int ReadFileToBuffer(const std::filesystem::path& path, std::string& text);

// The size of a file in bytes; 0 when it does not exist or is not a file.
std::uint64_t GetFileSizeOf(const std::filesystem::path& path);

// Whether two files hold the same bytes (false when either cannot be read).
bool SameFileBytes(const std::filesystem::path& one, const std::filesystem::path& other);

// Writes all of `data` to a descriptor, retrying short and interrupted
// writes. 0 on success, else an errno value.
[[nodiscard]] int WriteAllToFd(int fd, std::string_view data);
// Reads everything left to read from a descriptor into `text` (replacing
// it). 0, EFBIG once more than `limit` bytes came, else an errno value.
[[nodiscard]] int ReadAllFromFd(int fd, std::size_t limit, std::string& text);
// Copies everything left to read from `from` to `to`. 0 or an errno value.
[[nodiscard]] int CopyAllBytes(int from, int to);

// Where a rename must go so that a link to `path` stays a link: the file the
// link leads to, else the path itself.
std::filesystem::path RenameTarget(const std::filesystem::path& path);

// Writes a file so that it is either wholly replaced or left as it was: the
// data goes to a temporary file beside it, which is flushed and renamed over
// it. The file gets `mode` (no umask). 0 on success, else an errno value.
// Unflushed: readers still see the old file or the new one whole, but a crash
// of the machine may lose the change. For files that live only while the
// program runs, where waiting for the disk would stall a caller for nothing.
enum class FileFlush { ToDisk, Unflushed };
[[nodiscard]] int WriteFileAtomically(const std::filesystem::path& path, std::string_view data, mode_t mode,
                                      FileFlush flush = FileFlush::ToDisk);

// Puts a file in place of `target`: renamed when both lie on one file system,
// else copied beside the target (with `mode`, flushed), renamed over it, and
// the source removed. The target is whole or as it was. 0 on success, else
// the errno value of the step that failed; when only the source's removal
// failed the target already holds the file.
[[nodiscard]] int MoveFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target,
                                    mode_t mode);

// What TryLockPath locks: a file (made 0600 when missing) or a folder (made
// 0700 when missing).
enum class LockedKind { File, Folder };

// Takes the exclusive advisory lock (flock) of the file or folder at `path`
// without waiting; it lasts while `held` stays open. Whoever removes a locked
// name does so while holding its lock, so a lock that ends up on a name
// removed meanwhile is dropped and taken again on the one there now. 0 when
// held; EWOULDBLOCK when another open file holds it; else the errno value of
// the step that failed.
[[nodiscard]] int TryLockPath(const std::filesystem::path& path, LockedKind kind, CUniqueFd& held);
