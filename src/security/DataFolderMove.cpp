/*
 * Moves files and folders so that a failed step can be taken back. Move tries a rename and falls
 * back to copy and remove across file systems, noting each success in a list that Undo walks
 * backwards. The operations come through an interface whose calls return error numbers instead of
 * throwing.
 */
#include "security/DataFolderMove.h"

#include <cerrno>
#include <system_error>

#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/FolderTree.h"

namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& path)
{
    // symlink_status does not follow links, so a link to a folder is not taken for a folder.
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool Exists(const fs::path& path)
{
    // A link whose target is missing still counts as existing, so it is not overwritten.
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

class CSystemDataFileOps final : public IDataFileOps {
public:
    int Rename(const fs::path& from, const fs::path& to) override
    {
        std::error_code error;
        fs::rename(from, to, error);
        return error.value();
    }
    int Copy(const fs::path& from, const fs::path& to) override
    {
        if (IsFolder(from))
            return CopyFolderTree(from, to);
        std::error_code error;
        fs::copy_file(from, to, fs::copy_options::none, error);
        return error.value();
    }
    int Remove(const fs::path& path) override
    {
        std::error_code error;
        fs::remove_all(path, error);
        return error.value();
    }
    int CreateFolders(const fs::path& path) override { return CreateDirectoryPath(path); }
};

} // namespace

IDataFileOps& SystemDataFileOps()
{
    static CSystemDataFileOps ops;
    return ops;
}

bool CDataMove::Move(const fs::path& from, const fs::path& to)
{
    // Checked first because a POSIX rename would silently replace an existing file.
    if (Exists(to)) {
        LogPrintf("Moving data: %s is already there", to.string().c_str());
        return false;
    }
    const int renamed = m_ops.Rename(from, to);
    if (renamed == 0) {
        m_done.emplace_back(from, to);
        return true;
    }
    // EXDEV means that the two paths lie on different file systems; other errors would not be
    // cured by copying.
    if (renamed != EXDEV) {
        LogPrintf("Moving data: %s could not be moved (%d)", from.string().c_str(), renamed);
        return false;
    }
    if (const int copied = m_ops.Copy(from, to); copied != 0) {
        (void)m_ops.Remove(to);
        LogPrintf("Moving data: %s could not be copied (%d)", from.string().c_str(), copied);
        return false;
    }
    if (const int removed = m_ops.Remove(from); removed != 0) {
        // Part of the source may be gone: the copy is whole, so it refills it.
        const bool refill = IsFolder(to) || !Exists(from);
        // The copy is deleted when the source needs no refill or has been refilled. If the refill
        // fails, the copy stays, as it may be the only whole one.
        if (!refill || m_ops.Copy(to, from) == 0)
            (void)m_ops.Remove(to);
        LogPrintf("Moving data: %s could not be removed after the copy (%d)", from.string().c_str(), removed);
        return false;
    }
    m_done.emplace_back(from, to);
    return true;
}

bool CDataMove::Undo()
{
    bool all = true;
    // Move appends to m_done, so the list is taken out first; walking it in place would break the
    // iterators.
    auto done = std::move(m_done);
    m_done.clear();
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        if (!Move(it->second, it->first)) {
            LogPrintf("Moving data: %s could not be put back", it->first.string().c_str());
            all = false;
        }
    }
    // Forgets the moves back just recorded, so a second Undo does not reverse them.
    m_done.clear();
    return all;
}
