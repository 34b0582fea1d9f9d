#include "platform/FolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileOps.h"
#include "platform/KnownFolders.h"
#include "platform/UniqueFd.h"

namespace fs = std::filesystem;

namespace {

// Each level holds one or two open descriptors; no real data folder is this
// deep, and a hostile one must not exhaust them.
constexpr int kMaxDepth = 128;

constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder being listed, closed on every exit.
class CFolderListing {
public:
    explicit CFolderListing(CUniqueFd fd)
    {
        if (fd) {
            m_dir = fdopendir(fd.Get());
            if (m_dir != nullptr)
                fd.Release();
        }
    }
    ~CFolderListing()
    {
        if (m_dir != nullptr)
            closedir(m_dir);
    }
    CFolderListing(const CFolderListing&) = delete;
    CFolderListing& operator=(const CFolderListing&) = delete;

    bool IsOpen() const { return m_dir != nullptr; }
    int Fd() const { return dirfd(m_dir); }

    // The next entry other than "." and "..", or null at the end; `error` is
    // set when the listing failed.
    const dirent* Next(int& error)
    {
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(m_dir);
            if (entry == nullptr) {
                error = errno;
                return nullptr;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                return entry;
        }
    }

private:
    DIR* m_dir = nullptr;
};

// The path without trailing separators, so that opening it without following
// links also refuses a link in its last place ("link/" would be followed).
fs::path WithoutTrailingSeparator(const fs::path& path)
{
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

bool SamePath(const fs::path& a, const fs::path& b)
{
    return !a.empty() && !b.empty() &&
           WithoutTrailingSeparator(a.lexically_normal()) == WithoutTrailingSeparator(b.lexically_normal());
}

fs::path Canonical(const fs::path& path)
{
    std::error_code error;
    auto result = fs::weakly_canonical(path, error);
    return error ? fs::path() : result;
}

// 0 when the walk may touch the path, else the reason it may not.
int CheckTarget(const fs::path& path)
{
    if (path.empty())
        return kEmptyPathArgument;
    if (!path.is_absolute())
        return EINVAL;
    const fs::path home = GetHomeFolder();
    const char* homeVariable = std::getenv("HOME");
    const fs::path refused[] = {fs::path("/"), home, homeVariable ? fs::path(homeVariable) : fs::path()};
    const fs::path canonical = Canonical(path);
    for (const auto& other : refused) {
        if (other.empty())
            continue;
        if (SamePath(path, other) || SamePath(canonical, Canonical(other)))
            return EINVAL;
    }
    return 0;
}

bool IsInside(const fs::path& inner, const fs::path& outer)
{
    const auto a = Canonical(inner).lexically_normal();
    const auto b = Canonical(outer).lexically_normal();
    if (a.empty() || b.empty())
        return false;
    const auto relative = a.lexically_relative(b);
    return !relative.empty() && *relative.begin() != "..";
}

int OpenTopFolder(const fs::path& path, CUniqueFd& fd)
{
    const auto target = WithoutTrailingSeparator(path);
    fd.Reset(open(target.c_str(), kOpenFolderFlags));
    if (fd)
        return 0;
    const int error = errno;
    struct stat info;
    // The kernel calls a link refused here "not a folder"; say what it is.
    if (error == ENOTDIR && lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return ELOOP;
    return error;
}

// The entry's type without following a link; its mode too when `info` is given.
int EntryType(int folderFd, const dirent* entry, struct stat* info)
{
    if (info == nullptr && entry->d_type != DT_UNKNOWN)
        return DTTOIF(entry->d_type) & S_IFMT;
    struct stat own;
    struct stat* target = info != nullptr ? info : &own;
    if (fstatat(folderFd, entry->d_name, target, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    return target->st_mode & S_IFMT;
}

std::string TemporaryName()
{
    static std::atomic<unsigned> counter{0};
    char name[64];
    std::snprintf(name, sizeof name, ".tw%ld-%u.tmp", static_cast<long>(getpid()), counter.fetch_add(1));
    return name;
}

// Makes a copy of a regular file or a link under a temporary name in the
// destination folder and gives that name; the caller renames it into place.
int MakeTemporaryCopy(int fromFolder, const char* name, const struct stat& info, int toFolder, std::string& temporary)
{
    if (S_ISLNK(info.st_mode)) {
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
        const ssize_t length = readlinkat(fromFolder, name, target.data(), target.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) >= target.size())
            return ENAMETOOLONG; // changed while being read
        const std::string text(target.data(), static_cast<std::size_t>(length));
        for (;;) {
            temporary = TemporaryName();
            if (symlinkat(text.c_str(), toFolder, temporary.c_str()) == 0)
                return 0;
            if (errno != EEXIST)
                return errno;
        }
    }

    const CUniqueFd in(openat(fromFolder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in)
        return errno;
    struct stat opened;
    if (fstat(in.Get(), &opened) != 0)
        return errno;
    if (!S_ISREG(opened.st_mode))
        return EINVAL; // replaced by something else since it was listed
    CUniqueFd out;
    for (;;) {
        temporary = TemporaryName();
        out.Reset(openat(toFolder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out)
            break;
        if (errno != EEXIST)
            return errno;
    }
    int error = CopyAllBytes(in.Get(), out.Get());
    if (error == 0 && fchmod(out.Get(), opened.st_mode & 07777) != 0)
        error = errno;
    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (error == 0 && futimens(out.Get(), times) != 0)
        error = errno;
    if (error == 0 && fsync(out.Get()) != 0)
        error = errno;
    if (error != 0)
        unlinkat(toFolder, temporary.c_str(), 0);
    return error;
}

// Copies a file or link over the destination's entry of the same name.
int CopyEntryReplacing(int fromFolder, const char* name, const struct stat& info, int toFolder)
{
    std::string temporary;
    if (const int error = MakeTemporaryCopy(fromFolder, name, info, toFolder, temporary); error != 0)
        return error;
    if (renameat(toFolder, temporary.c_str(), toFolder, name) != 0) {
        const int error = errno;
        unlinkat(toFolder, temporary.c_str(), 0);
        return error;
    }
    return 0;
}

// Opens the destination's subfolder of that name, making it when missing.
int OpenOrMakeSubfolder(int folder, const char* name, mode_t mode, CUniqueFd& fd)
{
    if (mkdirat(folder, name, mode) != 0 && errno != EEXIST)
        return errno;
    fd.Reset(openat(folder, name, kOpenFolderFlags));
    return fd ? 0 : errno;
}

int OpenSubfolder(int folder, const char* name, CUniqueFd& fd)
{
    fd.Reset(openat(folder, name, kOpenFolderFlags));
    return fd ? 0 : errno;
}

mode_t FolderModeFor(const struct stat& source)
{
    // The copy must stay writable for us while it is filled.
    return (source.st_mode & 0777) | S_IRWXU;
}

int DeleteContents(CUniqueFd folderFd, int depth)
{
    if (depth > kMaxDepth)
        return ENAMETOOLONG;
    CFolderListing listing(std::move(folderFd));
    if (!listing.IsOpen())
        return errno;
    int error = 0;
    while (const dirent* entry = listing.Next(error)) {
        const int type = EntryType(listing.Fd(), entry, nullptr);
        if (type < 0)
            return errno;
        if (type == S_IFDIR) {
            CUniqueFd child;
            if (const int result = OpenSubfolder(listing.Fd(), entry->d_name, child); result != 0)
                return result;
            if (const int result = DeleteContents(std::move(child), depth + 1); result != 0)
                return result;
        } else if (unlinkat(listing.Fd(), entry->d_name, 0) != 0) {
            return errno;
        }
    }
    return error;
}

// Opens a subfolder of the source and the one of the same name in the
// destination, making it (with the source's mode) when missing.
int OpenSubfolderPair(int sourceFolder, const char* name, const struct stat& info, int destinationFolder,
                      CUniqueFd& from, CUniqueFd& to)
{
    if (const int result = OpenSubfolder(sourceFolder, name, from); result != 0)
        return result;
    return OpenOrMakeSubfolder(destinationFolder, name, FolderModeFor(info), to);
}

int CopyContents(CUniqueFd sourceFd, int destinationFd, int depth)
{
    if (depth > kMaxDepth)
        return ENAMETOOLONG;
    CFolderListing listing(std::move(sourceFd));
    if (!listing.IsOpen())
        return errno;
    int error = 0;
    while (const dirent* entry = listing.Next(error)) {
        struct stat info;
        const int type = EntryType(listing.Fd(), entry, &info);
        if (type < 0)
            return errno;
        if (type == S_IFDIR) {
            CUniqueFd from;
            CUniqueFd to;
            if (const int result = OpenSubfolderPair(listing.Fd(), entry->d_name, info, destinationFd, from, to);
                result != 0)
                return result;
            if (const int result = CopyContents(std::move(from), to.Get(), depth + 1); result != 0)
                return result;
        } else if (type == S_IFREG || type == S_IFLNK) {
            if (const int result = CopyEntryReplacing(listing.Fd(), entry->d_name, info, destinationFd); result != 0)
                return result;
        }
        // Sockets, FIFOs and devices hold no data to copy.
    }
    return error;
}

// Moves one file or link unless the destination has that name already.
int MoveEntryKeepingExisting(int fromFolder, const char* name, const struct stat& info, int toFolder)
{
    if (renameat2(fromFolder, name, toFolder, name, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EEXIST)
        return 0; // left where it is
    if (errno == EINVAL) {
        // A file system without the no-replace rename: test, then rename.
        struct stat existing;
        if (fstatat(toFolder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0)
            return 0;
        return renameat(fromFolder, name, toFolder, name) == 0 ? 0 : errno;
    }
    if (errno != EXDEV)
        return errno;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        return 0; // nothing to carry over to another file system
    // Another file system: copy, put in place without replacing, then remove.
    std::string temporary;
    if (const int error = MakeTemporaryCopy(fromFolder, name, info, toFolder, temporary); error != 0)
        return error;
    if (renameat2(toFolder, temporary.c_str(), toFolder, name, RENAME_NOREPLACE) != 0) {
        const int error = errno;
        unlinkat(toFolder, temporary.c_str(), 0);
        return error == EEXIST ? 0 : error;
    }
    return unlinkat(fromFolder, name, 0) == 0 ? 0 : errno;
}

int MoveContents(CUniqueFd sourceFd, int destinationFd)
{
    CFolderListing listing(std::move(sourceFd));
    if (!listing.IsOpen())
        return errno;
    int error = 0;
    while (const dirent* entry = listing.Next(error)) {
        struct stat info;
        const int type = EntryType(listing.Fd(), entry, &info);
        if (type < 0)
            return errno;
        if (type == S_IFDIR) {
            CUniqueFd from;
            CUniqueFd to;
            if (const int result = OpenSubfolderPair(listing.Fd(), entry->d_name, info, destinationFd, from, to);
                result != 0)
                return result;
            if (const int result = CopyContents(std::move(from), to.Get(), 1); result != 0)
                return result;
        } else if (const int result = MoveEntryKeepingExisting(listing.Fd(), entry->d_name, info, destinationFd);
                   result != 0) {
            return result;
        }
    }
    return error;
}

// Checks both paths, opens the source and opens (making when missing) the
// destination.
int PrepareTwoFolderWalk(const fs::path& source, const fs::path& destination, CUniqueFd& from, CUniqueFd& to)
{
    if (source.empty() || destination.empty())
        return kEmptyPathArgument;
    if (const int error = CheckTarget(source); error != 0)
        return error;
    if (const int error = CheckTarget(destination); error != 0)
        return error;
    if (IsInside(destination, source))
        return EINVAL;
    if (const int error = OpenTopFolder(source, from); error != 0)
        return error;
    struct stat info;
    if (fstat(from.Get(), &info) != 0)
        return errno;
    const auto target = WithoutTrailingSeparator(destination);
    if (!FileExists(target))
        (void)CreateDirectoryIfMissing(target, false, FolderModeFor(info));
    return OpenTopFolder(target, to);
}

} // namespace

int DeleteFolderTree(const fs::path& folder)
{
    if (const int error = CheckTarget(folder); error != 0)
        return error;
    CUniqueFd fd;
    if (const int error = OpenTopFolder(folder, fd); error != 0)
        return error;
    return DeleteContents(std::move(fd), 0);
}

int CopyFolderTree(const fs::path& source, const fs::path& destination)
{
    CUniqueFd from;
    CUniqueFd to;
    if (const int error = PrepareTwoFolderWalk(source, destination, from, to); error != 0)
        return error;
    return CopyContents(std::move(from), to.Get(), 0);
}

int MoveFolderTree(const fs::path& source, const fs::path& destination)
{
    CUniqueFd from;
    CUniqueFd to;
    if (const int error = PrepareTwoFolderWalk(source, destination, from, to); error != 0)
        return error;
    return MoveContents(std::move(from), to.Get());
}
