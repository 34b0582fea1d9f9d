/*
 * Deletes or moves a file or a whole folder tree, with errno values inside and plain true or false
 * outside. Both entry points first test the path with IsRefusedTarget. A delete walks the tree
 * through open folder descriptors. A move tries rename first, merges child by child when the
 * target folder already holds entries, and copies then deletes when the target is on another file
 * system. In a delete or a merge, a failure on one entry does not stop the others, and the first
 * error is what comes back.
 */
#include "platform/ShellFileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileOps.h"
#include "platform/FolderTree.h"
#include "platform/KnownFolders.h"
#include "platform/UniqueFd.h"

namespace fs = std::filesystem;

namespace {

// Deeper trees than this are not walked, so a hostile tree cannot exhaust
// the stack or the file descriptors.
constexpr int kMaxCopyDepth = 256;

// Drops trailing slashes so that filename() gives the last name: "/srv/data/" would otherwise have
// an empty one, and a link written with a slash would be followed. A lone "/" stays.
fs::path Normalised(const fs::path& path)
{
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

bool SameFolder(const fs::path& a, const fs::path& b)
{
    if (a.empty() || b.empty())
        return false;
    if (Normalised(a) == Normalised(b))
        return true;
    // Equal text has settled the plain case. This compares what the paths lead to, links followed;
    // an error gives false, so the paths then count as different.
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// Paths that a whole-tree operation must never take as its target.
bool IsRefusedTarget(const fs::path& path)
{
    if (path.empty() || !path.is_absolute())
        return true;
    const fs::path normal = Normalised(path);
    // The root has no relative part, and "/srv/.." has become "/" by now, so it is refused too.
    if (!normal.has_relative_path() || normal.filename() == "." || normal.filename() == "..")
        return true;
    const char* homeVariable = std::getenv("HOME");
    return SameFolder(normal, GetHomeFolder()) || (homeVariable && SameFolder(normal, fs::path(homeVariable)));
}

// Takes all names before the caller acts on them, because readdir leaves open whether entries
// removed or added during a walk still show up.
std::vector<std::string> ListNames(DIR* dir)
{
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

// Removes the entry of the folder: a folder with its whole tree, anything
// else (links included) by itself. Goes on after a failure and gives the first.
int RemoveEntry(int parentFd, const char* name, int depth)
{
    struct stat info {};
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
    if (depth > kMaxCopyDepth)
        return ELOOP;
    // O_NOFOLLOW makes the open fail if the name has turned into a link since the check above, so
    // the walk stays inside the tree.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds, so it is closed here; errno
        // is saved first because close may change it.
        const int error = errno;
        ::close(fd);
        return error;
    }
    int first = 0;
    for (const auto& child : ListNames(dir)) {
        const int error = RemoveEntry(::dirfd(dir), child.c_str(), depth + 1);
        if (first == 0)
            first = error;
    }
    ::closedir(dir);
    // Tried even after a child failed; the "not empty" error that follows then does not replace
    // the first one.
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && first == 0)
        first = errno;
    return first;
}

int RemovePath(const fs::path& path)
{
    const fs::path normal = Normalised(path);
    const CUniqueFd parent(::open(normal.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return errno;
    return RemoveEntry(parent.Get(), normal.filename().c_str(), 0);
}

int MovePath(const fs::path& from, const fs::path& to, int depth)
{
    // A plain rename covers a free target name, a file replacing a file, and a folder replacing an
    // empty folder.
    if (::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    const int error = errno;
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0)
        return errno;
    struct stat target {};
    const bool targetIsFolder = ::lstat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode);

    if ((error == EEXIST || error == ENOTEMPTY) && S_ISDIR(source.st_mode) && targetIsFolder) {
        // Merge into the folder that is already there.
        if (depth > kMaxCopyDepth)
            return ELOOP;
        // The folder is closed again before the recursion, so a deep merge does not hold one open
        // descriptor per level.
        std::vector<std::string> names;
        {
            const int fd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
            if (dir == nullptr) {
                const int openError = errno;
                if (fd >= 0)
                    ::close(fd);
                return openError;
            }
            names = ListNames(dir);
            ::closedir(dir);
        }
        int first = 0;
        for (const auto& name : names) {
            const int result = MovePath(from / name, to / name, depth + 1);
            if (first == 0)
                first = result;
        }
        // The source folder goes only when every child has moved; otherwise it keeps what is left.
        if (first == 0 && ::rmdir(from.c_str()) != 0)
            first = errno;
        return first;
    }

    if (error == EXDEV) {
        // Another file system: copy, then remove the source.
        if (S_ISDIR(source.st_mode)) {
            if (const int result = CopyFolderTree(from, to); result != 0)
                return result;
        } else {
            std::error_code copyError;
            fs::copy(from, to, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, copyError);
            if (copyError)
                return copyError.value();
        }
        // Reached only after the copy reported success; a failed copy has returned above with the
        // source still in place.
        return RemovePath(from);
    }
    return error;
}

} // namespace

bool ShellFileOperation(const fs::path& path, UIWindowId)
{
    if (IsRefusedTarget(path))
        return false;
    return RemovePath(path) == 0;
}

bool ShellMoveFiles(const fs::path& source, const fs::path& destinationFolder, UIWindowId)
{
    if (IsRefusedTarget(source) || destinationFolder.empty() || !destinationFolder.is_absolute())
        return false;
    // The result is not needed: if the folder is still missing, the move below fails and gives
    // false.
    if (!FileExists(destinationFolder))
        (void)CreateDirectoryIfMissing(destinationFolder, false);
    const fs::path normal = Normalised(source);
    return MovePath(normal, destinationFolder / normal.filename(), 0) == 0;
}
