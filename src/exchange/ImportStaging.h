#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <string>
#include <vector>

#include "platform/PrivateFolder.h"
#include "platform/UniqueFd.h"

// The private folders an import makes: where its staged files wait (beside
// the vault's folders), where an archive's attached files are unpacked (on
// the same disk) and where its data file is unpacked (in the temporary
// folder).
inline constexpr char kImportStagingPrefix[] = ".tw-import";
inline constexpr char kImportUnpackPrefix[] = ".tw-unpack";
inline constexpr char kImportDataPrefix[] = "import";

// Removes what imports cut off by the end of the program left in the data
// folder and the temporary folder (logged): the folders nobody holds. A
// running import, of this process or another, holds each of its folders
// (CImportFolder), as the sync's transfers hold theirs, so a sweep at
// another instance's start leaves them alone.
void SweepImportLeftovers(const std::filesystem::path& dataFolder, const std::filesystem::path& tempFolder);

// A private folder of an import (as CPrivateFolder), holding its lock (flock)
// while it lives; removed before the lock goes.
class CImportFolder {
public:
    CImportFolder(const std::filesystem::path& parent, std::string_view prefix);
    CImportFolder(const CImportFolder&) = delete;
    CImportFolder& operator=(const CImportFolder&) = delete;
    // Empty when no folder could be made and held (errno tells why).
    const std::filesystem::path& Path() const { return m_folder->Path(); }

private:
    CUniqueFd m_lock;
    std::unique_ptr<CPrivateFolder> m_folder;
};

// Files an import brings (attachments, custom icons) wait in a private folder
// beside their destinations until the vault is saved; only then do they move
// in, so an import that fails or is cancelled adds no file anywhere. The
// folder goes with the object.
class CImportStaging {
public:
    explicit CImportStaging(const std::filesystem::path& parent);
    CImportStaging(const CImportStaging&) = delete;
    CImportStaging& operator=(const CImportStaging&) = delete;

    bool IsReady() const { return !m_folder.Path().empty(); }
    // Why the folder could not be made (an errno), when it could not.
    int MadeError() const { return m_madeError; }
    // Where a staged file of this name lies.
    std::filesystem::path PathOf(const std::string& name) const { return m_folder.Path() / name; }
    // Brings a regular file (never a link) in under `name`: moves it when
    // `take` and it lies on the same disk (an unpacked archive's own file),
    // copies it otherwise. 0 when staged; ENOENT, logged, when it is missing
    // or no file; the error when it could not be written (ENOSPC when the
    // disk is full) or no folder could be made, logged.
    [[nodiscard]] int Stage(const std::filesystem::path& source, const std::string& name, bool take = false);
    // The folder staged files wait in.
    const std::filesystem::path& Folder() const { return m_folder.Path(); }
    // Once the vault is saved: the staged file goes to `target`, replacing a
    // file there (one staged file may go to several targets).
    void PlanMove(const std::string& name, const std::filesystem::path& target);
    // Once the vault is saved: the file goes.
    void PlanRemove(const std::filesystem::path& target);
    // Forgets the plans (a merge made again plans afresh); the staged files stay.
    void DropPlans();
    // Carries out the plans; returns how many files could not be put in
    // place (logged: the vault is saved by then, so the caller tells it).
    [[nodiscard]] int Commit();

private:
    CImportFolder m_folder;
    int m_madeError = 0;
    std::vector<std::pair<std::string, std::filesystem::path>> m_moves;
    std::vector<std::filesystem::path> m_removals;
};
