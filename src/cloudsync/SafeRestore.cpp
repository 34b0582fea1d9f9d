#include "cloudsync/SafeRestore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cloud/CloudService.h"
#include "session/SessionState.h"
#include "cloudsync/SyncDriver.h"
#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/Clock.h"
#include "platform/MessageIds.h"
#include "platform/PathNames.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/DatabaseMutex.h"

namespace fs = std::filesystem;

namespace {

fs::path Beside(const CDatabaseObj& vault, const char* suffix)
{
    fs::path path = vault.GetPath();
    path += suffix;
    return path;
}

fs::path MarkerPath(const CDatabaseObj& vault)
{
    return Beside(vault, ".restore-pending");
}

fs::path AttachmentName(std::int32_t duid)
{
    CRecord named;
    named.SetLocalId(duid);
    return WideToPath(named.GetAttachmentFileName());
}

// An empty vault with the current one's password and account e-mail.
std::unique_ptr<CDatabaseObj> MakeFreshVault(CDatabaseObj& vault, const fs::path& path)
{
    auto fresh = std::make_unique<CDatabaseObj>(path);
    const CSecretText password = vault.GetPasswordText();
    fresh->SetMasterPassword(password.View());
    if (!fresh->SaveAll() || !fresh->StorePasswordCheckValue(password.View()) ||
        !fresh->StoreAccountEmail(CAppPrefMgr::GetInstance()->GetPrefs()->GetAccountEmail()))
        return nullptr;
    return fresh;
}

// Records kept only on this computer join the fresh vault; one whose DUID
// the service's records took gets a free one, its file staged under it.
bool CarryLocalRecords(CDatabaseObj& vault, CDatabaseObj& fresh, const SideFileFolders& folders,
                       const fs::path& staging)
{
    std::vector<std::unique_ptr<CRecord>> carried;
    {
        auto lock = vault.LockCurrent();
        for (auto* item : vault.GetRecordList().Items()) {
            const auto* record = static_cast<const CRecord*>(item);
            if (record == nullptr || !record->IsLocalOnly() || record->IsDeleted())
                continue;
            auto copy = std::make_unique<CRecord>(*record);
            const std::int32_t duid = record->GetLocalId();
            const bool taken = fresh.GetRecordList().FindByDUID(duid) != nullptr;
            if (taken)
                copy->SetLocalId(fresh.NewRecordDUID());
            const fs::path file = folders.files / AttachmentName(duid);
            std::error_code error;
            if (taken && fs::exists(file, error) &&
                !fs::copy_file(file, staging / AttachmentName(copy->GetLocalId()), error))
                return false;
            carried.push_back(std::move(copy));
        }
    }
    for (auto& record : carried) {
        fresh.ResolveRecordCategory(record.get());
        fresh.ResolveRecordType(record.get());
    }
    return fresh.InsertRecords(carried, false);
}

// The restored vault is what every device must end with: each of its items
// goes to the service again, newer than any copy made before the restore
// (the service's rows keep their old times, so other devices would keep
// their newer values), and each record, type or category the vault held
// before that the backup lacks goes as a deletion. Edits made after the
// restore are newer still and win. Local-only records are carried later.
template <typename Item, typename List>
void ResendRestored(List& restored, const List& before, std::int32_t now, std::vector<std::shared_ptr<Item>>& gone)
{
    std::set<UID> kept;
    for (CBaseItem* item : restored.Items()) {
        item->SetSynced(false);
        item->SetModTime(std::max(now, item->GetModTime() + 1));
        kept.insert(item->GetUid());
    }
    for (const CBaseItem* item : before.Items()) {
        if (item == nullptr || item->IsLocalOnly() || kept.contains(item->GetUid()))
            continue;
        auto deletion = std::make_shared<Item>(*static_cast<const Item*>(item));
        deletion->SetDeleted(true);
        deletion->SetSynced(false);
        deletion->SetModTime(std::max(now, item->GetModTime() + 1));
        gone.push_back(std::move(deletion));
    }
}

bool ResendRestoredVault(CDatabaseObj& vault, CDatabaseObj& fresh)
{
    const auto now = static_cast<std::int32_t>(NowSeconds());
    std::vector<std::shared_ptr<CTypeItem>> goneTypes;
    std::vector<std::shared_ptr<CCategoryItem>> goneCategories;
    std::vector<std::shared_ptr<CRecord>> goneRecords;
    {
        // A worker reads the shared lists only once they hold every commit.
        auto lock = vault.LockCurrent();
        ResendRestored(fresh.GetTypesList(), vault.GetTypesList(), now, goneTypes);
        ResendRestored(fresh.GetCategoryList(), vault.GetCategoryList(), now, goneCategories);
        ResendRestored(fresh.GetRecordList(), vault.GetRecordList(), now, goneRecords);
    }
    for (const auto& type : goneTypes)
        if (!fresh.InsertType(type))
            return false;
    for (const auto& category : goneCategories)
        if (!fresh.InsertCategory(category))
            return false;
    // Deletions this vault purged went from the service with the restore:
    // they go again, so that no device keeps what was deleted.
    std::set<UID> restoredUids;
    for (const CBaseItem* item : fresh.GetRecordList().Items())
        restoredUids.insert(item->GetUid());
    for (const auto& record : goneRecords)
        restoredUids.insert(record->GetUid());
    for (const auto& [duid, uid] : vault.RetiredDUIDs()) {
        if (UidIsZero(uid) || restoredUids.contains(uid))
            continue;
        auto deletion = std::make_shared<CRecord>();
        deletion->SetUid(uid);
        deletion->SetLocalId(duid);
        deletion->SetDeleted(true);
        deletion->SetModTime(now);
        goneRecords.push_back(std::move(deletion));
    }
    std::vector<std::unique_ptr<CRecord>> deletions;
    std::set<std::int32_t> deleted;
    for (const auto& record : goneRecords) {
        // A DUID the backup gave another record stays that record's; one a
        // record of this vault took after another's deletion was purged
        // there carries that record's deletion, the newer of the two.
        if (fresh.GetRecordList().FindByDUID(record->GetLocalId()) != nullptr ||
            !deleted.insert(record->GetLocalId()).second)
            continue;
        auto deletion = std::make_unique<CRecord>(*record);
        fresh.ResolveRecordCategory(deletion.get());
        fresh.ResolveRecordType(deletion.get());
        deletions.push_back(std::move(deletion));
    }
    return fresh.InsertRecords(deletions, false) && fresh.SaveAll();
}

// Far more than fetches ever run at once; a bound for the search.
constexpr unsigned kMaxFetchNumber = 10000;
constexpr std::string_view kFreshInfix = ".restoring-";
constexpr std::string_view kStagingPrefix = "restore-files-";
// What a fresh vault leaves beside it: the claim, SQLite's journals, the
// database mutex's lock file, the DUIDs it retired.
constexpr std::string_view kFreshSuffixes[] = {"", ".claim", "-journal", "-wal", "-shm", ".lock", ".retired"};

fs::path WithSuffix(fs::path path, std::string_view suffix)
{
    path += suffix;
    return path;
}

fs::path FreshPath(const fs::path& vaultFile, unsigned number)
{
    return WithSuffix(vaultFile, std::string(kFreshInfix) + std::to_string(number));
}

fs::path ClaimPath(const fs::path& fresh)
{
    return WithSuffix(fresh, ".claim");
}

fs::path StagingPath(const fs::path& temp, unsigned number)
{
    return temp / (std::string(kStagingPrefix) + std::to_string(number));
}

// The fetch number of a name made of `prefix`, the number as we write it,
// and one of the suffixes; 0 for any other name.
unsigned FetchNumber(std::string_view name, std::string_view prefix, std::span<const std::string_view> suffixes)
{
    if (!name.starts_with(prefix))
        return 0;
    name.remove_prefix(prefix.size());
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (error != std::errc() || number == 0 || number > kMaxFetchNumber || name.front() == '0')
        return 0;
    const std::string_view suffix(end, static_cast<std::size_t>(name.data() + name.size() - end));
    for (const std::string_view known : suffixes)
        if (suffix == known)
            return number;
    return 0;
}

// A folder's entries, read whole before anything in it changes.
std::vector<fs::path> ListFolder(const fs::path& folder, std::error_code& error)
{
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    return entries;
}

bool RemoveEntry(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        LogPrintf("Restoring a cloud backup: %s could not be removed: %s", path.c_str(), error.message().c_str());
    return !error;
}

// The files of a held fetch number beside the vault, but its claim.
bool RemoveFreshFiles(const fs::path& fresh)
{
    bool all = true;
    for (const std::string_view suffix : kFreshSuffixes)
        if (suffix != ".claim")
            all = RemoveEntry(WithSuffix(fresh, suffix)) && all;
    // The mutex's lock file lies beside the file a link leads to.
    return RemoveEntry(CDatabaseMutex::LockFileFor(fresh)) && all;
}

// Empties a held staging folder.
bool EmptyFolder(const fs::path& folder)
{
    std::error_code error;
    const auto entries = ListFolder(folder, error);
    bool all = !error;
    if (error)
        LogPrintf("Restoring a cloud backup: %s cannot be read: %s", folder.c_str(), error.message().c_str());
    for (const fs::path& entry : entries)
        all = RemoveEntry(entry) && all;
    return all;
}

// Takes the lowest number whose claim file and staging folder nobody holds.
// 0, or the error that stopped the search.
int ClaimLowestFreeNumber(const fs::path& vaultFile, const fs::path& temp, CUniqueFd& claim, CUniqueFd& staging,
                          unsigned& number)
{
    for (number = 1; number <= kMaxFetchNumber; ++number) {
        const fs::path claimPath = ClaimPath(FreshPath(vaultFile, number));
        int result = TryLockPath(claimPath, LockedKind::File, claim);
        if (result == 0) {
            // The staging folders of every vault of the data folder share it.
            result = TryLockPath(StagingPath(temp, number), LockedKind::Folder, staging);
            if (result != 0) {
                (void)RemoveEntry(claimPath);
                claim.Reset();
            }
        }
        if (result != EWOULDBLOCK)
            return result;
    }
    return EBUSY;
}

// Moves every staged attachment into the attachments folder; a file there
// of the same name goes to `replaced` first, unless `replaced` has one of that
// name already: a restore repeated after a partial failure finds its own copy
// in place, and the file from before the restore is the one to keep. False
// when a step failed: what was not moved stays staged.
bool MoveStagedFilesIn(const fs::path& staging, const fs::path& files, const fs::path& replaced)
{
    std::error_code error;
    const auto staged = ListFolder(staging, error);
    if (error) {
        LogPrintf("Restoring a cloud backup: the fetched attachments cannot be read: %s", error.message().c_str());
        return false;
    }
    bool all = true;
    for (const fs::path& source : staged) {
        const fs::path name = source.filename();
        const fs::path target = files / name;
        const fs::file_status status = fs::symlink_status(target, error);
        if (status.type() == fs::file_type::none) {
            LogPrintf("Restoring a cloud backup: %s cannot be read: %s", target.c_str(), error.message().c_str());
            all = false;
            continue;
        }
        const fs::file_status kept = fs::symlink_status(replaced / name, error);
        if (kept.type() == fs::file_type::none) {
            LogPrintf("Restoring a cloud backup: %s cannot be read: %s", (replaced / name).c_str(),
                      error.message().c_str());
            all = false;
            continue;
        }
        if (status.type() != fs::file_type::not_found && kept.type() != fs::file_type::regular) {
            fs::create_directories(replaced, error);
            const int result = error ? error.value() : MoveFileReplacing(target, replaced / name, 0600);
            if (result != 0) {
                // Never over a file that was not kept.
                LogPrintf("Restoring a cloud backup: %s could not be kept aside: %s", target.c_str(),
                          std::strerror(result));
                all = false;
                continue;
            }
        }
        if (const int result = MoveFileReplacing(source, target, 0600); result != 0) {
            LogPrintf("Restoring a cloud backup: %s could not be moved in: %s", target.c_str(), std::strerror(result));
            all = false;
        }
    }
    return all;
}

// Follows a link in the marker's place, as for the vault.
bool WriteMarker(const CDatabaseObj& vault, const std::string& fileId)
{
    std::ofstream marker(MarkerPath(vault));
    marker << fileId << '\n';
    marker.close();
    if (!marker)
        LogPrintf("Restoring a cloud backup: the marker could not be written");
    return static_cast<bool>(marker);
}

} // namespace

CFetchedAccount::CFetchedAccount(CFetchedAccount&& other) noexcept
    : m_result(std::exchange(other.m_result, 0)), m_fresh(std::exchange(other.m_fresh, {})),
      m_staging(std::exchange(other.m_staging, {})), m_claim(std::exchange(other.m_claim, {})),
      m_claimLock(std::move(other.m_claimLock)), m_stagingLock(std::move(other.m_stagingLock)),
      m_timeStamp(other.m_timeStamp), m_retired(std::move(other.m_retired))
{
}

CFetchedAccount& CFetchedAccount::operator=(CFetchedAccount&& other) noexcept
{
    if (this != &other) {
        Discard();
        m_result = std::exchange(other.m_result, 0);
        m_fresh = std::exchange(other.m_fresh, {});
        m_staging = std::exchange(other.m_staging, {});
        m_claim = std::exchange(other.m_claim, {});
        m_claimLock = std::move(other.m_claimLock);
        m_stagingLock = std::move(other.m_stagingLock);
        m_timeStamp = other.m_timeStamp;
        m_retired = std::move(other.m_retired);
    }
    return *this;
}

CFetchedAccount::~CFetchedAccount()
{
    Discard();
}

void CFetchedAccount::Discard()
{
    // The number's files go while it is still held, the claim file last.
    if (m_claimLock) {
        if (m_stagingLock)
            (void)RemoveEntry(m_staging);
        (void)RemoveFreshFiles(m_fresh);
        (void)RemoveEntry(m_claim);
    }
    m_stagingLock.Reset();
    m_claimLock.Reset();
    m_fresh.clear();
    m_staging.clear();
    m_claim.clear();
}

bool SweepRestoreLeftovers(const fs::path& vaultPath, const SideFileFolders& folders)
{
    // A fetch works beside the file a link to the vault leads to.
    const fs::path vaultFile = RenameTarget(vaultPath);
    bool all = true;
    std::error_code error;
    const auto sweep = [&all](const fs::path& held, LockedKind kind, const std::function<bool()>& remove) {
        CUniqueFd lock;
        const int result = TryLockPath(held, kind, lock);
        if (result == 0)
            all = remove() && all;
        else if (result != EWOULDBLOCK) {
            // A running fetch holds its number; anything else is a fault.
            LogPrintf("Restoring a cloud backup: %s cannot be locked: %s", held.c_str(), std::strerror(result));
            all = false;
        }
    };
    if (vaultFile.has_filename()) {
        const fs::path folder = vaultFile.has_parent_path() ? vaultFile.parent_path() : fs::path(".");
        const std::string prefix = vaultFile.filename().native() + std::string(kFreshInfix);
        std::set<unsigned> numbers;
        const auto entries = ListFolder(folder, error);
        if (error) {
            LogPrintf("Restoring a cloud backup: %s cannot be read: %s", folder.c_str(), error.message().c_str());
            all = false;
        }
        for (const fs::path& entry : entries)
            if (const unsigned number = FetchNumber(entry.filename().native(), prefix, kFreshSuffixes))
                numbers.insert(number);
        for (const unsigned number : numbers) {
            const fs::path fresh = FreshPath(vaultFile, number);
            sweep(ClaimPath(fresh), LockedKind::File,
                  [&fresh] { return RemoveFreshFiles(fresh) && RemoveEntry(ClaimPath(fresh)); });
        }
    }
    // Staging folders lie beside the attachments folder, and in the
    // temporary folder where earlier versions made them.
    for (const fs::path& stagingFolder : {TransferFolderOf(folders), folders.temp}) {
        if (stagingFolder.empty())
            continue;
        const auto entries = ListFolder(stagingFolder, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            LogPrintf("Restoring a cloud backup: %s cannot be read: %s", stagingFolder.c_str(),
                      error.message().c_str());
            all = false;
        }
        constexpr std::string_view kNoSuffix[] = {""};
        for (const fs::path& entry : entries)
            if (FetchNumber(entry.filename().native(), kStagingPrefix, kNoSuffix) != 0)
                sweep(entry, LockedKind::Folder, [&entry] { return RemoveEntry(entry); });
        if (TransferFolderOf(folders) == folders.temp)
            break;
    }
    return all;
}

bool IsRestorePending(const CDatabaseObj& vault)
{
    std::error_code error;
    return fs::exists(MarkerPath(vault), error);
}

CFetchedAccount FetchAccountBeside(CDatabaseObj& vault, const SideFileFolders& folders)
{
    const auto held = CCloudClient::GetInstance().LockSync();
    // A fetch cut off by a crash leaves its files; the marker stays.
    (void)SweepRestoreLeftovers(vault.GetPath(), folders);
    // Made beside the file a link leads to, so that the swap keeps the link.
    const fs::path vaultFile = RenameTarget(vault.GetPath());
    CFetchedAccount fetched;
    fetched.m_result = kSyncWriteFailed;
    // Each fetch has files of its own: one may wait for the window thread
    // while a sync starts the next, and another process may fetch too.
    unsigned number = 0;
    // Staged on the attachments' disk: the temporary folder may be far
    // smaller than the account's files.
    const fs::path stagingFolder = TransferFolderOf(folders);
    int claimed = CreateDirectoryPath(stagingFolder, kPrivateFolderMode);
    if (claimed == 0)
        claimed = ClaimLowestFreeNumber(vaultFile, stagingFolder, fetched.m_claimLock, fetched.m_stagingLock, number);
    if (claimed != 0) {
        LogPrintf("Restoring a cloud backup: no number for the fetch: %s", std::strerror(claimed));
        return fetched;
    }
    fetched.m_fresh = FreshPath(vaultFile, number);
    fetched.m_claim = ClaimPath(fetched.m_fresh);
    fetched.m_staging = StagingPath(stagingFolder, number);
    // The number may be one a crashed fetch used: its files are ours now.
    if (!RemoveFreshFiles(fetched.m_fresh) || !EmptyFolder(fetched.m_staging))
        return fetched;

    auto fresh = MakeFreshVault(vault, fetched.m_fresh);
    if (!fresh)
        return fetched;
    CCloudSyncDriver driver(*fresh, {fetched.m_staging, folders.icons, folders.temp});
    driver.storeSyncTime = false;
    const int received = driver.ReceiveSyncDiff();
    if (received != kSyncComplete) {
        fetched.m_result = received;
        return fetched;
    }
    if (ResendRestoredVault(vault, *fresh) && CarryLocalRecords(vault, *fresh, folders, fetched.m_staging)) {
        fetched.m_result = kSyncComplete;
        fetched.m_timeStamp = driver.ReceivedTimeStamp();
        fetched.m_retired = fresh->RetiredDUIDs();
    }
    return fetched;
}

int PutFetchedAccountInPlace(CDatabaseObj& vault, CFetchedAccount fetched, const SideFileFolders& folders)
{
    if (fetched.Result() != kSyncComplete)
        return fetched.Result();
    // Nothing else writes the vault while its file is swapped. The window
    // thread reads it again when it comes to it: this may run on a sync
    // worker holding the sync lock, which the window thread may be waiting for.
    int swapped = kSyncWriteFailed;
    vault.ChangeFileUnderneath(vault.GetPath(), [&] {
        CDatabaseMutexScope mutex(vault.GetPath());
        if (!IsRestorePending(vault)) {
            swapped = kSyncComplete + 1;
            return false;
        }
        if (!mutex.Held() || std::rename(fetched.m_fresh.c_str(), RenameTarget(vault.GetPath()).c_str()) != 0) {
            LogPrintf("Restoring a cloud backup: the fetched vault could not be put in place");
            return false;
        }
        swapped = kSyncComplete;
        return true;
    });
    if (swapped != kSyncComplete)
        return swapped == kSyncWriteFailed ? kSyncWriteFailed : kSyncComplete;
    // Attachment files the restore replaces are kept beside the safety copy.
    // Without all of them the restore is not done: the marker stays, and the
    // next sync fetches the account again.
    const bool filesIn = MoveStagedFilesIn(fetched.m_staging, folders.files, Beside(vault, ".bak-files"));
    if (filesIn) {
        StoreSyncTime(fetched.m_timeStamp);
        std::error_code error;
        if (!fs::remove(MarkerPath(vault), error) && error)
            LogPrintf("Restoring a cloud backup: the marker could not be removed: %s", error.message().c_str());
    }
    // The fresh vault's retired DUIDs join the vault's; its own file goes with it.
    vault.RetireDUIDs(fetched.m_retired);
    return filesIn ? kSyncComplete : kSyncWriteFailed;
}

int FetchRestoredAccount(CDatabaseObj& vault, const SideFileFolders& folders)
{
    return PutFetchedAccountInPlace(vault, FetchAccountBeside(vault, folders), folders);
}

CFetchedAccount StartCloudRestore(CDatabaseObj& vault, const std::string& fileId, const SideFileFolders& folders)
{
    // A restore asked again before the last one ended keeps that one's
    // safety copy and kept files: the vault may be the restored one by now.
    // A new restore starts both afresh.
    const bool repeat = IsRestorePending(vault);
    if (!repeat && (!vault.MakeBackupCopy() || !RemoveEntry(Beside(vault, ".bak-files"))))
        return {};
    // The marker goes first: once the service holds the backup's data, every
    // sync must repeat the fetch rather than send the old vault's changes.
    if (!repeat && !WriteMarker(vault, fileId))
        return {};
    if (CCloudClient::GetInstance().RestoreBackup(fileId) < 1) {
        // The service kept its data: syncs go on as before.
        std::error_code error;
        if (!repeat && !fs::remove(MarkerPath(vault), error) && error)
            LogPrintf("Restoring a cloud backup: the marker could not be removed: %s", error.message().c_str());
        return {};
    }
    auto& session = CSessionState::GetInstance();
    session.refreshCloudViews = 1;
    session.refreshDashboard = 1;
    return FetchAccountBeside(vault, folders);
}

bool FinishCloudRestore(CDatabaseObj& vault, CFetchedAccount fetched, const SideFileFolders& folders)
{
    if (PutFetchedAccountInPlace(vault, std::move(fetched), folders) != kSyncComplete) {
        ShowMessage(kMsgRestoreFailed);
        return false;
    }
    return true;
}

bool RestoreCloudBackup(CDatabaseObj& vault, const std::string& fileId, const SideFileFolders& folders)
{
    CFetchedAccount fetched;
    {
        CWaitCursorScope wait;
        fetched = StartCloudRestore(vault, fileId, folders);
    }
    return FinishCloudRestore(vault, std::move(fetched), folders);
}
