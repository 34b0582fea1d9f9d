// The files of a phone session: the lists the app sends and the desktop's,
// and the one commit that changes the vault, "Files" and "Icons".
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneNotesKey.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/LeftOutFiles.h"
#include "phonesync/PhoneSessionRun.h"
#include "phonesync/SyncSettings.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/FolderTree.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseMutex.h"
#include "storage/DatabaseObj.h"
#include "storage/SQLiteDBWrapper.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kListCommand = 201;
constexpr std::size_t kFileName = 512;

// The regular files of a folder, by name; none when it is missing.
std::vector<fs::path> FilesOf(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The icon's number written back in decimal is its name: "12" yes, "012" no.
bool IsIconToSend(const std::string& name)
{
    const auto dot = name.find('.');
    if (dot == std::string::npos || name.substr(dot) != ".png")
        return false;
    const std::string stem = name.substr(0, dot);
    if (stem.empty() || stem.size() > 10 ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::to_string(std::stoll(stem)) == stem;
}

bool IsAttachmentToSend(const std::string& name)
{
    const auto dot = name.find('.');
    return dot != std::string::npos && name.substr(dot) == ".tfa";
}

// Makes `target` hold exactly the files of `source` (or nothing, when the
// source is missing and `existed` is false).
bool PutFolderBack(const fs::path& source, const fs::path& target, bool existed)
{
    std::error_code error;
    if (!existed) {
        fs::remove_all(target, error);
        return !error;
    }
    fs::create_directories(target, error);
    for (const auto& file : FilesOf(target)) {
        if (!fs::exists(source / file.filename(), error))
            fs::remove(file, error);
    }
    return !fs::exists(source, error) || CopyFolderTree(source, target) == 0;
}

} // namespace

std::string VaultFingerprint(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    // SQLite counts every committed change in the header's bytes 24 to 27.
    char counter[4] = {};
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        if (std::fseek(file, 24, SEEK_SET) != 0 || std::fread(counter, 1, sizeof counter, file) != sizeof counter)
            std::memset(counter, 0, sizeof counter);
        std::fclose(file);
    }
    return std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "/" + std::string(counter, sizeof counter);
}

bool LoadVaultCopy(const fs::path& path, std::unique_ptr<CDatabaseObj>& vault, std::string& fingerprint)
{
    vault = std::make_unique<CDatabaseObj>(path);
    fingerprint.clear();
    if (path.empty())
        return false;
    CDatabaseMutexScope mutex(path);
    if (mutex.Held() && vault->Load() == CDatabaseObj::kLoadOk && vault->ReadDatabaseInfo())
        fingerprint = VaultFingerprint(path);
    return !fingerprint.empty();
}

void ChangeProgramVaultFile(const std::shared_ptr<CDatabaseObj>& program, const fs::path& path,
                            const std::function<bool()>& change)
{
    // A long step (an import, a restore, a password change) has the
    // program's vault: the phone's commit waits for no one, so it is not
    // made, and the sync ends as failed.
    if (const std::string step = program ? program->LongStepElsewhere() : std::string(); !step.empty())
        LogPrintf("Phone sync: nothing saved while %s runs", step.c_str());
    else if (program)
        program->ChangeFileUnderneath(path, change);
    else
        (void)change();
}

CPhoneSessionController::ReceiveResult CPhoneSessionController::ReceiveFiles(Run& run, const fs::path& folder,
                                                                             SyncFileKind kind)
{
    std::string command = Reply(run, kListCommand);
    Say(run, "OK");
    std::error_code error;
    fs::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    std::size_t count = 0;
    std::uint64_t bytes = 0;
    while (command != "EndOfFiles") {
        if (command.empty()) {
            LogPrintf("Phone sync: the app's file list ended early");
            return ReceiveResult::Failed;
        }
        if (command == "SyncHasToStop") {
            run.stop = true;
            return ReceiveResult::Stopped;
        }
        if (command == "FileSend") {
            const std::string name = Reply(run, kFileName);
            // The database list holds one file; the others are capped.
            const std::size_t most =
                kind == SyncFileKind::PhoneDatabase ? 1 : GetProgramSettings()->phoneFilesPerListCap;
            if (!IsAcceptedSyncFileName(kind, name) || ++count > most) {
                // Refused before anything is written; the app waits for our
                // answer, which is the failure.
                LogPrintf("Phone sync: the app sent a file name or a number of files we do not take");
                return ReceiveResult::Failed;
            }
            Say(run, "OK");
            const fs::path target = folder / name;
            if (!run.socket.ReceiveFile(target, kind))
                return ReceiveResult::Failed;
            if (run.socket.LastFileLeftOut()) {
                // Taken as a file the app announced empty: the desktop keeps
                // its own where it was made for the key the record names.
                std::ofstream(target, std::ios::binary | std::ios::trunc).flush();
                run.leftOut.push_back(DuidOfAttachmentName(name));
                command = Reply(run, kListCommand);
                Say(run, "OK");
                continue;
            }
            bytes += fs::file_size(target, error);
            if (error || bytes > kMaxSyncBytesPerList) {
                LogPrintf("Phone sync: the app sent more than we take in one list");
                run.socket.Close();
                return ReceiveResult::Failed;
            }
        }
        command = Reply(run, kListCommand);
        Say(run, "OK");
    }
    return ReceiveResult::Done;
}

void CPhoneSessionController::SendFolder(Run& run, const fs::path& folder, SyncFileKind kind)
{
    // Attachments go as "Files" will hold them after the commit: the app
    // ends the sync with the file the vault keeps, never with one it is
    // about to lose. An empty file is no attachment and is not sent.
    std::map<fs::path, fs::path> outcome;
    if (kind == SyncFileKind::Attachment && !run.replaceFiles)
        outcome = run.plan.OutcomeIn(folder);
    std::vector<fs::path> files;
    for (const auto& file : FilesOf(folder)) {
        const auto planned = outcome.find(file.filename());
        if (planned == outcome.end()) {
            files.push_back(file);
        } else {
            if (!planned->second.empty())
                files.push_back(planned->second);
            outcome.erase(planned);
        }
    }
    for (const auto& [name, from] : outcome) {
        if (!from.empty())
            files.push_back(from);
    }
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        if (kind == SyncFileKind::Icon ? !IsIconToSend(name) : !IsAttachmentToSend(name))
            continue;
        std::error_code error;
        if (kind == SyncFileKind::Attachment && (fs::file_size(file, error) == 0 || error))
            continue;
        // The phone keeps the file it holds for a record not older than ours,
        // which was left out coming here: ours of the same key may be older.
        if (kind == SyncFileKind::Attachment && run.plan.PhonesFilesKept().contains(file.filename()) &&
            std::find(run.leftOut.begin(), run.leftOut.end(), DuidOfAttachmentName(name)) != run.leftOut.end())
            continue;
        // It could not come back: it stays out of the phone sync.
        if (kind == SyncFileKind::Attachment && IsTooLargeForPhones(file)) {
            run.leftOut.push_back(DuidOfAttachmentName(name));
            continue;
        }
        SendOneFile(run, file);
        if (run.stop || run.sendFailed)
            return;
    }
    Say(run, "EndOfFiles");
    (void)Reply(run, kAck);
}

bool CPhoneSessionController::Commit(Run& run)
{
    if (run.committed)
        return true;
    if (!run.vault)
        return false;
    auto prefs = CAppPrefMgr::GetInstance();
    const fs::path filesFolder = prefs->GetFilesFolder();
    const fs::path iconsFolder = prefs->GetIconsFolder();
    const fs::path snapshot = run.session.MakeBackupDir();
    if (snapshot.empty() || filesFolder.empty() || iconsFolder.empty())
        return false;
    // The folders are copied before the vault is taken: a window write does
    // not wait for the copy. A commit since the load refuses the save below,
    // so what was copied is what the save goes over.
    std::error_code error;
    run.filesExisted = fs::is_directory(filesFolder, error);
    run.iconsExisted = fs::is_directory(iconsFolder, error);
    if (!TakeFolderSnapshot(snapshot, filesFolder, iconsFolder)) {
        LogPrintf("Phone sync: no snapshot of the folders could be taken; nothing was saved");
        return false;
    }
    bool done = false;
    ChangeProgramVaultFile(PeekCurrentDatabase(), run.vault->GetPath(), [&] {
        done = CommitLocked(run, snapshot);
        return run.committed;
    });
    // The list kept for the next sync names each record by the vault's UID
    // too, which a later renumbering does not change.
    if (run.committed && run.idsAfter)
        NoteDesktopUids(*run.idsAfter, run.vault->GetRecordList());
    // What the phone holds now, named by the vault's records as committed.
    if (run.committed) {
        auto lock = run.vault->Lock();
        if (auto taken = TakePhoneNotes([&] {
                return NoteSeenContent(run.vault->GetRecordList(), run.phoneRecords, run.givenDuids,
                                       run.phoneCategories, run.phoneTypes);
            })) {
            run.seenAfter = std::move(taken->first);
            run.seenKey = std::move(taken->second);
        }
    }
    return done;
}

bool CPhoneSessionController::CommitLocked(Run& run, const fs::path& snapshot)
{
    auto prefs = CAppPrefMgr::GetInstance();
    const fs::path filesFolder = prefs->GetFilesFolder();
    const fs::path iconsFolder = prefs->GetIconsFolder();
    const fs::path vaultPath = run.vault->GetPath();

    // Mode 1: "Files" becomes exactly what the app sent.
    std::vector<fs::path> received;
    if (run.replaceFiles)
        received = FilesOf(run.session.GetAttachmentsDir());
    const std::vector<fs::path> icons = run.iconsInbox.empty() ? std::vector<fs::path>{} : FilesOf(run.iconsInbox);

    CDatabaseMutexScope mutex(vaultPath);
    if (!mutex.Held()) {
        LogPrintf("Phone sync: the vault is locked by another program; nothing was saved");
        return false;
    }
    if (VaultFingerprint(vaultPath) != run.loadedFingerprint) {
        LogPrintf("Phone sync: the vault changed during the sync; nothing was saved over it");
        return false;
    }
    std::error_code error;
    if (!TakeVaultFileSnapshot(snapshot, vaultPath)) {
        LogPrintf("Phone sync: no snapshot of the vault could be taken; nothing was saved");
        return false;
    }

    if (!run.vault->SaveAll()) {
        LogPrintf("Phone sync: the merged vault could not be saved");
        return false;
    }
    run.committed = true;
    run.committedFingerprint = VaultFingerprint(vaultPath);
    // What the phone's data replaced stays at hand.
    run.keepSnapshot = run.mode == kDeviceOverwritesDesktop;
    bool moved = MoveRenumberedLocalFiles(run.session, filesFolder, nullptr);
    std::set<fs::path> names;
    if (run.mode == kDeviceOverwritesDesktop) {
        auto lock = run.vault->Lock();
        for (const auto* item : run.vault->GetRecordList().Items()) {
            if (item != nullptr && item->IsLocalOnly())
                names.insert(AttachmentFileName(item->GetLocalId()));
        }
    }
    if (run.replaceFiles) {
        for (const auto& file : received)
            names.insert(file.filename());
        fs::create_directories(filesFolder, error);
        for (const auto& file : FilesOf(filesFolder)) {
            if (!names.contains(file.filename()) && !fs::remove(file, error))
                moved = false;
        }
        for (const auto& file : received) {
            // An empty file from the phone keeps the desktop's only when that
            // one was made for the key the record now names.
            if (run.otherKeyFiles.contains(file.filename()) && fs::file_size(file, error) == 0 && !error)
                fs::remove(filesFolder / file.filename(), error);
            moved = TakePhoneFile(file, filesFolder / file.filename()) && moved;
        }
    } else if (!run.plan.IsEmpty()) {
        moved = run.plan.Apply().failed == 0;
    }
    for (const auto& icon : icons)
        moved = TakePhoneFile(icon, iconsFolder / icon.filename()) && moved;
    if (!moved) {
        LogPrintf("Phone sync: the app's files could not be moved in; the vault is put back");
        // Put back, nothing was replaced; else the snapshot is the only copy.
        run.keepSnapshot = !RestoreSnapshot(run);
        if (run.keepSnapshot)
            LogPrintf("Phone sync: the vault could not be put back");
        return false;
    }
    return true;
}

bool CPhoneSessionController::RestoreSnapshot(Run& run)
{
    if (!run.committed || !run.vault)
        return true;
    const fs::path vaultPath = run.vault->GetPath();
    bool restored = false;
    ChangeProgramVaultFile(PeekCurrentDatabase(), vaultPath, [&] {
        restored = RestoreSnapshotLocked(run);
        // The file may be back while a folder is not.
        return VaultFingerprint(vaultPath) != run.committedFingerprint;
    });
    return restored;
}

bool CPhoneSessionController::RestoreSnapshotLocked(Run& run)
{
    auto prefs = CAppPrefMgr::GetInstance();
    const fs::path vaultPath = run.vault->GetPath();
    const fs::path snapshot = run.session.GetBackupDir();
    CDatabaseMutexScope mutex(vaultPath);
    if (!mutex.Held())
        return false;
    // Put back over a change made since, the snapshot would lose it; the
    // merge then stays, with its files.
    if (VaultFingerprint(vaultPath) != run.committedFingerprint) {
        LogPrintf("Phone sync: the vault changed after the commit; it is not put back");
        return false;
    }
    bool restored = ReplaceFileWithCopy(snapshot / vaultPath.filename(), vaultPath);
    restored = PutFolderBack(snapshot / "Files", prefs->GetFilesFolder(), run.filesExisted) && restored;
    restored = PutFolderBack(snapshot / "Icons", prefs->GetIconsFolder(), run.iconsExisted) && restored;
    if (restored)
        run.committed = false;
    return restored;
}

bool CPhoneSessionController::KeepSnapshot(Run& run)
{
    return KeepSnapshotAsBackup(run.session.GetBackupDir());
}

bool TakeFolderSnapshot(const fs::path& snapshot, const fs::path& filesFolder, const fs::path& iconsFolder)
{
    std::error_code error;
    fs::remove_all(snapshot, error);
    fs::create_directories(snapshot, error);
    ::chmod(snapshot.c_str(), 0700);
    bool taken = fs::is_directory(snapshot, error);
    if (taken && !filesFolder.empty() && fs::is_directory(filesFolder, error))
        taken = CopyFolderTree(filesFolder, snapshot / "Files") == 0;
    if (taken && !iconsFolder.empty() && fs::is_directory(iconsFolder, error))
        taken = CopyFolderTree(iconsFolder, snapshot / "Icons") == 0;
    return taken;
}

bool TakeVaultFileSnapshot(const fs::path& snapshot, const fs::path& vaultPath)
{
    return ReplaceFileWithCopy(vaultPath, snapshot / vaultPath.filename());
}

bool MoveRenumberedLocalFiles(CSyncSession& session, const fs::path& filesFolder, CFilesPutAside* aside)
{
    // The desktop's local-only records keep their files, under a new number
    // when a phone record took theirs.
    bool moved = true;
    std::error_code error;
    for (const auto& [from, to] : session.RenumberedLocalRecords()) {
        const fs::path file = filesFolder / AttachmentFileName(from);
        if (!fs::exists(file, error))
            continue;
        const fs::path target = filesFolder / AttachmentFileName(to);
        if (aside != nullptr && (!aside->Keep(target) || !aside->Keep(file)))
            return false;
        // Moved: under the old name it would pass for the phone record's file.
        if (ReplaceFileWithCopy(file, target))
            fs::remove(file, error);
        else
            moved = false;
    }
    return moved;
}

bool KeepSnapshotAsBackup(const fs::path& snapshot)
{
    const fs::path backups = CAppPrefMgr::GetInstance()->GetBackupFolder();
    std::error_code error;
    if (snapshot.empty() || backups.empty() || !fs::is_directory(snapshot, error))
        return false;
    fs::path kept = backups / ("Before phone sync " + std::to_string(NowSeconds()));
    for (int n = 2; fs::exists(kept, error); ++n)
        kept = backups / ("Before phone sync " + std::to_string(NowSeconds()) + "-" + std::to_string(n));
    fs::create_directories(backups, error);
    fs::rename(snapshot, kept, error);
    if (error) { // another file system
        error.clear();
        if (CopyFolderTree(snapshot, kept) != 0) {
            LogPrintf("Phone sync: the copy of the vault from before the sync could not be kept");
            return false;
        }
    }
    ::chmod(kept.c_str(), 0700);
    LogPrintf("Phone sync: the vault as it was before the sync is kept in %s", kept.string().c_str());
    return true;
}
