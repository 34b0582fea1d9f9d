#include "cloudsync/SafeRestore.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "cloud/CloudService.h"
#include "cloud/session/SessionState.h"
#include "cloudsync/SyncDriver.h"
#include "items/Record.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/PathNames.h"
#include "platform/UIServices.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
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
    std::error_code error;
    fs::remove(path, error);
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
        auto lock = vault.Lock();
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

void RemoveQuietly(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
}

bool Reload(CDatabaseObj& vault)
{
    const auto load = [&vault] { return vault.LoadAndApplySort() == CDatabaseObj::kLoadOk; };
    const auto dispatcher = GetDispatcher();
    if (dispatcher->IsWindowThread())
        return load();
    return dispatcher->InvokeAndWait(load).value_or(false);
}

} // namespace

CFetchedAccount::CFetchedAccount(CFetchedAccount&& other) noexcept
    : m_result(std::exchange(other.m_result, 0)), m_fresh(std::move(other.m_fresh)),
      m_staging(std::move(other.m_staging)), m_freshLock(std::move(other.m_freshLock)), m_timeStamp(other.m_timeStamp)
{
    other.m_fresh.clear();
    other.m_staging.clear();
    other.m_freshLock.clear();
}

CFetchedAccount& CFetchedAccount::operator=(CFetchedAccount&& other) noexcept
{
    if (this != &other) {
        Discard();
        m_result = std::exchange(other.m_result, 0);
        m_fresh = std::exchange(other.m_fresh, {});
        m_staging = std::exchange(other.m_staging, {});
        m_freshLock = std::exchange(other.m_freshLock, {});
        m_timeStamp = other.m_timeStamp;
    }
    return *this;
}

CFetchedAccount::~CFetchedAccount()
{
    Discard();
}

void CFetchedAccount::Discard()
{
    if (!m_fresh.empty())
        RemoveQuietly(m_fresh);
    if (!m_staging.empty())
        RemoveQuietly(m_staging);
    // The fresh vault's lock file is its own: nothing else opens that name.
    if (!m_freshLock.empty())
        RemoveQuietly(m_freshLock);
    m_fresh.clear();
    m_staging.clear();
    m_freshLock.clear();
}

bool IsRestorePending(const CDatabaseObj& vault)
{
    std::error_code error;
    return fs::exists(MarkerPath(vault), error);
}

CFetchedAccount FetchAccountBeside(CDatabaseObj& vault, const SideFileFolders& folders)
{
    const auto held = CCloudClient::GetInstance().LockSync();
    // Each fetch has files of its own: one may wait for the window thread
    // while a sync starts the next.
    static std::atomic<unsigned> fetches{0};
    const std::string number = std::to_string(++fetches);
    CFetchedAccount fetched;
    fetched.m_result = kSyncWriteFailed;
    fetched.m_fresh = Beside(vault, (".restoring-" + number).c_str());
    fetched.m_staging = folders.temp / ("restore-files-" + number);
    fetched.m_freshLock = CDatabaseMutex::LockFileFor(fetched.m_fresh);
    RemoveQuietly(fetched.m_staging);
    std::error_code error;
    fs::create_directories(fetched.m_staging, error);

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
    if (CarryLocalRecords(vault, *fresh, folders, fetched.m_staging)) {
        fetched.m_result = kSyncComplete;
        fetched.m_timeStamp = driver.ReceivedTimeStamp();
    }
    return fetched;
}

int PutFetchedAccountInPlace(CDatabaseObj& vault, CFetchedAccount fetched, const SideFileFolders& folders)
{
    if (fetched.Result() != kSyncComplete)
        return fetched.Result();
    {
        // Nothing else writes the vault while its file is swapped.
        auto lock = vault.Lock();
        CDatabaseMutexScope mutex(vault.GetPath());
        if (!IsRestorePending(vault))
            return kSyncComplete;
        if (!mutex.Held() || std::rename(fetched.m_fresh.c_str(), vault.GetPath().c_str()) != 0) {
            LogPrintf("Restoring a cloud backup: the fetched vault could not be put in place");
            return kSyncWriteFailed;
        }
        fetched.m_fresh.clear();
    }
    // Attachment files the restore replaces are kept beside the safety copy.
    const fs::path replaced = Beside(vault, ".bak-files");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fetched.m_staging, error)) {
        const fs::path target = folders.files / entry.path().filename();
        if (fs::exists(target, error)) {
            fs::create_directories(replaced, error);
            fs::rename(target, replaced / entry.path().filename(), error);
        }
        fs::rename(entry.path(), target, error);
        if (error)
            LogPrintf("Restoring a cloud backup: an attachment could not be moved in");
    }
    StoreSyncTime(fetched.m_timeStamp);
    fs::remove(MarkerPath(vault), error);
    if (!Reload(vault))
        LogPrintf("Restoring a cloud backup: the restored vault could not be loaded");
    return kSyncComplete;
}

int FetchRestoredAccount(CDatabaseObj& vault, const SideFileFolders& folders)
{
    return PutFetchedAccountInPlace(vault, FetchAccountBeside(vault, folders), folders);
}

CFetchedAccount StartCloudRestore(CDatabaseObj& vault, const std::string& fileId, const SideFileFolders& folders)
{
    if (!vault.MakeBackupCopy() || CCloudClient::GetInstance().RestoreBackup(fileId) < 1)
        return {};
    auto& session = CSessionState::GetInstance();
    session.refreshCloudViews = 1;
    session.refreshDashboard = 1;
    // From here the service holds the backup's data: until the fetch ends,
    // every sync repeats it rather than sending the old vault's changes.
    std::ofstream(MarkerPath(vault)) << fileId << '\n';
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
