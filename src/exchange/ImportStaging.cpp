/*
 * Keeps an import's files away from their destinations until the import is certain. CImportStaging
 * owns one locked CImportFolder; Stage brings files into it, PlanMove and PlanRemove only record
 * intentions, and Commit is the step that touches the destinations. The lock CImportFolder holds
 * is the one SweepImportLeftovers tries to take, which is how the sweep tells a folder in use from
 * one left behind.
 */
#include "exchange/ImportStaging.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <string_view>
#include <system_error>
#include <vector>

#include "platform/FileLog.h"
#include "platform/FileOps.h"

namespace fs = std::filesystem;

void SweepImportLeftovers(const fs::path& dataFolder, const fs::path& tempFolder)
{
    const auto sweep = [](const fs::path& folder, std::initializer_list<std::string_view> prefixes) {
        std::error_code error;
        if (folder.empty() || !fs::is_directory(folder, error))
            return;
        // Matches are collected first and removed in a second loop, so the directory does not
        // change under its own iterator.
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().native();
            std::error_code kindError;
            // symlink_status does not follow links, so a link to a folder is passed over even when
            // its name matches.
            if (!fs::is_directory(entry.symlink_status(kindError)) || kindError)
                continue;
            for (const std::string_view prefix : prefixes)
                if (name.starts_with(std::string(prefix) + "."))
                    found.push_back(entry.path());
        }
        for (const fs::path& left : found) {
            // A running import holds its folder; a free one was left by a
            // crash, and goes while this sweep holds it.
            CUniqueFd lock;
            // Any result but 0 leaves the folder alone. The lock lasts to the end of this turn of
            // the loop, past remove_all.
            if (const int locked = TryLockPath(left, LockedKind::Folder, lock); locked != 0) {
                LogPrintf("Import: %s is held by a running import; it stays", left.c_str());
                continue;
            }
            LogPrintf("Import: %s was left by an import cut off; it goes", left.c_str());
            fs::remove_all(left, error);
        }
    };
    sweep(dataFolder, {kImportStagingPrefix, kImportUnpackPrefix});
    sweep(tempFolder, {kImportDataPrefix});
}

// Every way out leaves m_folder set, so Path() can dereference it. Members are destroyed in
// reverse order of declaration, so m_folder must stay declared after m_lock for the folder to go
// while still locked.
CImportFolder::CImportFolder(const fs::path& parent, std::string_view prefix)
{
    // A sweep that got to the new folder first holds it and removes it; then
    // another is made.
    for (int attempt = 0; attempt < 4; ++attempt) {
        m_folder = std::make_unique<CPrivateFolder>(parent, prefix);
        if (m_folder->Path().empty())
            return;
        if (TryLockPath(m_folder->Path(), LockedKind::Folder, m_lock) == 0)
            return;
        (void)m_folder->Keep();
    }
    m_folder = std::make_unique<CPrivateFolder>(fs::path(), prefix);
    // Set last, because making the placeholder folder above may change errno, which the caller
    // reads.
    errno = EWOULDBLOCK;
}

CImportStaging::CImportStaging(const fs::path& parent) : m_folder(parent, kImportStagingPrefix)
{
    // errno must be read before any other call can change it. EIO stands in for 0, so that Stage
    // cannot report success without a folder.
    if (!IsReady())
        m_madeError = errno != 0 ? errno : EIO;
}

int CImportStaging::Stage(const fs::path& source, const std::string& name, bool take)
{
    if (!IsReady()) {
        LogPrintf("Import: no staging folder could be made; %s cannot be staged", source.filename().c_str());
        return m_madeError;
    }
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(source, error))) {
        LogPrintf("Import: %s is not a file of the import", source.filename().c_str());
        return ENOENT;
    }
    const fs::path target = PathOf(name);
    // rename fails across file systems; that or any other failure falls through to the copy. The
    // mode is set afterwards on both ways, since a rename and copy_file both bring the source's
    // permissions along.
    if (take && ::rename(source.c_str(), target.c_str()) == 0) {
        ::chmod(target.c_str(), 0600);
        return 0;
    }
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, error)) {
        // The code is saved before the partial copy is removed, since that call overwrites error.
        const int code = error.value() != 0 ? error.value() : EIO;
        LogPrintf("Import: %s could not be staged: %s", source.filename().c_str(), error.message().c_str());
        fs::remove(target, error);
        return code;
    }
    ::chmod(target.c_str(), 0600);
    return 0;
}

void CImportStaging::PlanMove(const std::string& name, const fs::path& target)
{
    // The name must be the one given to Stage, as Commit finds the file through PathOf(name).
    m_moves.emplace_back(name, target);
}

void CImportStaging::PlanRemove(const fs::path& target)
{
    m_removals.push_back(target);
}

void CImportStaging::DropPlans()
{
    m_moves.clear();
    m_removals.clear();
}

int CImportStaging::Commit()
{
    int failed = 0;
    std::error_code error;
    // Removals run before moves, so a path planned for both ends up with the new file. Only failed
    // moves are counted.
    for (const fs::path& target : m_removals)
        fs::remove(target, error);
    // How many targets still wait for each staged file: the last one takes
    // the file itself, the others a copy.
    std::map<std::string, int> uses;
    for (const auto& move : m_moves)
        ++uses[move.first];
    for (const auto& [name, target] : m_moves) {
        const fs::path staged = PathOf(name);
        // With "a" planned for two targets, uses starts at 2: the first turn brings it to 1 and
        // places a copy, the second brings it to 0 and moves the file itself.
        if (--uses[name] > 0) {
            // The copy is made inside the staging folder and then renamed, so a copy that fails
            // halfway does not touch the target.
            const fs::path copy = PathOf(name + ".copy");
            if (fs::copy_file(staged, copy, fs::copy_options::overwrite_existing, error))
                fs::rename(copy, target, error);
        } else {
            fs::rename(staged, target, error);
        }
        if (error) {
            LogPrintf("Import: %s could not be put in place: %s", target.filename().c_str(), error.message().c_str());
            error.clear();
            ++failed;
        }
    }
    // With the plans emptied, a second Commit does nothing.
    m_moves.clear();
    m_removals.clear();
    return failed;
}
