// The copy of the vault kept beside it before risky work, and putting it back.
// The copy is made by the engine, so it is a consistent snapshot even while
// another connection writes; either file is replaced only by a rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/ListenerSlot.h"
#include "platform/UniqueFd.h"
#include "storage/DatabaseMutex.h"
#include "storage/DatabaseObj.h"
#include "storage/SQLiteDBWrapper.h"

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateFileMode = 0600;

using BackupListenerSlot = CListenerSlot<void(const fs::path&, CDatabaseObj::BackupCopyStep)>;

BackupListenerSlot& BackupListener()
{
    static BackupListenerSlot slot;
    return slot;
}

// A file, or a link to one.
bool IsRegularFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(fs::status(path, error));
}

// A private, empty file beside `target`; its path, or empty on failure.
fs::path MakeTemporaryBeside(const fs::path& target, CUniqueFd& fd)
{
    const auto folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = (folder / ("." + target.filename().native() + ".XXXXXX")).native();
    fd = CUniqueFd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        return {};
    if (fchmod(fd.Get(), kPrivateFileMode) != 0) {
        unlink(name.c_str());
        fd.Reset();
        return {};
    }
    return name;
}

bool SyncFile(const fs::path& path)
{
    const CUniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && fsync(fd.Get()) == 0;
}

// Renames `temporary` over `target` durably; removes it on failure.
bool Replace(const fs::path& temporary, const fs::path& target)
{
    if (!SyncFile(temporary) || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    const auto folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const CUniqueFd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd)
        fsync(folderFd.Get());
    return true;
}

bool CopyContent(const fs::path& source, int target)
{
    const CUniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    return in && CopyAllBytes(in.Get(), target) == 0;
}

// True when the engine reads the file as a sound database.
bool IsSoundDatabase(const fs::path& path)
{
    CSQLiteDBWrapper db(path);
    if (!db.HasConnection())
        return false;
    sqlite3_stmt* statement = nullptr;
    if (db.Prepare("PRAGMA quick_check;", -1, &statement) != CSQLiteDBWrapper::kOk) {
        db.Finalize(statement);
        return false;
    }
    bool sound = db.Step(statement) == CSQLiteDBWrapper::kRow;
    if (sound) {
        const auto* text = reinterpret_cast<const char*>(db.ColumnText(statement, 0));
        sound = text != nullptr && std::string(text) == "ok";
    }
    db.Finalize(statement);
    return sound;
}

} // namespace

fs::path CDatabaseObj::GetBackupCopyPath() const
{
    auto lock = Lock();
    fs::path path = m_path;
    path += ".bak";
    return path;
}

bool CDatabaseObj::MakeBackupCopy()
{
    auto lock = Lock();
    if (Refused("Copying the vault"))
        return false;
    const fs::path target = GetBackupCopyPath();
    // Opening a missing vault would create an empty one.
    if (!IsRegularFile(m_path)) {
        CFileLog::Write("No backup copy made: the vault file is missing: " + m_path.string());
        return false;
    }
    CDatabaseMutexScope mutex(m_path, m_mutexTimeout);
    if (!mutex.Held()) {
        LogPrintf("No backup copy made: the database is locked by another program");
        return false;
    }
    // A link in the copy's place is followed, as for the vault.
    const fs::path copy = RenameTarget(target);
    CUniqueFd fd;
    const fs::path temporary = MakeTemporaryBeside(copy, fd);
    if (temporary.empty())
        return false;
    fd.Reset();

    bool copied = false;
    std::string error;
    {
        CSQLiteDBWrapper db(m_path);
        sqlite3_stmt* statement = nullptr;
        if (db.HasConnection() && db.Prepare("VACUUM INTO ?;", -1, &statement) == CSQLiteDBWrapper::kOk) {
            const std::string name = temporary.string();
            db.BindText(statement, 1, name.c_str(), int(name.size()), CSQLiteDBWrapper::kTransient);
            copied = db.Step(statement) == CSQLiteDBWrapper::kDone;
        }
        if (!copied && db.HasConnection() && db.ErrorMessage() != nullptr)
            error = db.ErrorMessage();
        db.Finalize(statement);
    }
    if (!copied) {
        unlink(temporary.c_str());
        CFileLog::Write("Making the backup copy failed: " + m_path.string() + ": " + error);
        return false;
    }
    if (!Replace(temporary, copy)) {
        CFileLog::Write("Storing the backup copy failed: " + copy.string());
        return false;
    }
    BackupListener().Tell(m_path, BackupCopyStep::Made);
    return true;
}

void CDatabaseObj::SetBackupCopyListener(BackupCopyListener listener)
{
    BackupListener().Set(std::move(listener));
}

bool CDatabaseObj::RestoreBackupCopy()
{
    auto lock = Lock();
    if (Refused("Restoring the vault"))
        return false;
    const fs::path source = GetBackupCopyPath();
    if (!IsRegularFile(source)) {
        CFileLog::Write("No backup copy to restore: " + source.string());
        return false;
    }
    // Never put something over the vault that is not a sound database.
    if (!IsSoundDatabase(source)) {
        CFileLog::Write("The backup copy is damaged and was not restored: " + source.string());
        return false;
    }
    CDatabaseMutexScope mutex(m_path, m_mutexTimeout);
    if (!mutex.Held()) {
        LogPrintf("Restoring the backup copy: the database is locked by another program");
        return false;
    }
    // Other connections stay out while the file is swapped; taking the lock
    // also settles a journal that a crash left for the old file. A writer
    // that still holds the old file finds it moved and fails.
    std::unique_ptr<CSQLiteDBWrapper> guard;
    if (IsRegularFile(m_path)) {
        guard = std::make_unique<CSQLiteDBWrapper>(m_path);
        if (!guard->HasConnection() || guard->Exec("BEGIN EXCLUSIVE;") != CSQLiteDBWrapper::kOk) {
            LogPrintf("Restoring the backup copy: the vault is in use");
            return false;
        }
    }
    const fs::path target = RenameTarget(m_path);
    CUniqueFd fd;
    const fs::path temporary = MakeTemporaryBeside(target, fd);
    bool restored = !temporary.empty() && CopyContent(source, fd.Get());
    fd.Reset();
    if (!restored) {
        if (!temporary.empty())
            unlink(temporary.c_str());
    } else {
        restored = Replace(temporary, target);
    }
    if (guard)
        (void)guard->Exec("ROLLBACK;");
    if (!restored) {
        CFileLog::Write("Restoring the backup copy failed; the vault is unchanged: " + m_path.string());
        return false;
    }
    // The lists no longer match the file: until it is loaded again, no whole
    // save may write them over the restored vault.
    m_state = State::Fresh;
    BackupListener().Tell(m_path, BackupCopyStep::Restored);
    return true;
}
