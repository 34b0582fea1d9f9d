/*
 * Keeps a folder's entries from being removed while the object lives. Ordinary users lose write
 * permission on the folder; root, whom permission bits do not stop, gets the immutable flag
 * instead. The destructor repeats the user check, so the effective user must not change in
 * between.
 */
#include "support/Unremovable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/UniqueFd.h"

namespace fs = std::filesystem;

CScopedUnremovable::CScopedUnremovable(fs::path folder) : m_folder(std::move(folder))
{
    if (::geteuid() == 0) {
        m_ready = SetImmutable(true);
        return;
    }
    std::error_code error;
    // Mode 0500 still allows listing and opening, but removing an entry needs write permission on
    // its folder.
    fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec, error);
    m_ready = !error;
}

CScopedUnremovable::~CScopedUnremovable()
{
    if (!m_ready)
        return;
    if (::geteuid() == 0) {
        (void)SetImmutable(false);
        return;
    }
    std::error_code error;
    fs::permissions(m_folder, fs::perms::owner_all, error);
}

bool CScopedUnremovable::SetImmutable(bool on) const
{
    const CUniqueFd fd(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    // Setting replaces the whole flag set, so the current flags are read first and only the
    // immutable bit changes.
    if (!fd || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(fd.Get(), FS_IOC_SETFLAGS, &flags) == 0;
}
