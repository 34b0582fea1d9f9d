#include "cloudsync/SyncDriver.h"

#include "cloudsync/SafeRestore.h"
#include "cloudsync/IconMoves.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cloud/CloudClient.h"
#include "cloud/CloudService.h"
#include "platform/FileOps.h"
#include "cloud/RequestFrame.h"
#include "session/SessionState.h"
#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "items/Uid.h"
#include "platform/FileLog.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"

namespace fs = std::filesystem;

namespace {

std::shared_ptr<CINIAppPrefs> AppPrefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

EndpointReply SyncRequest(const char* file, std::int32_t time, std::string body)
{
    EndpointRequest request;
    request.file = file;
    request.query = SyncRequestQuery(time);
    request.withToken = request.withCookie = true;
    request.body = std::move(body);
    request.kind = ReplyKind::SyncData;
    return SendEndpointRequest(request);
}

// Notes the waiting icons the collected rows show, before the rows go: an
// icon whose upload then fails may meet another device's under its number,
// and rows on the service already mean ours by it.
bool NoteIconsTheRowsShow(const CollectedChanges& changes, const SideFileFolders& folders)
{
    const std::set<std::int32_t> waiting = WaitingIcons(folders);
    std::set<std::int32_t> shown = ShownWaitingIcons(folders);
    const std::size_t before = shown.size();
    const auto note = [&](std::int32_t id) {
        if (waiting.contains(id))
            shown.insert(id);
    };
    for (const CBaseItem* item : changes.types.Items())
        note(CustomIcon(*static_cast<const CTypeItem*>(item)));
    for (const CBaseItem* item : changes.records.Items())
        note(CustomIcon(*static_cast<const CRecord*>(item)));
    return shown.size() == before || StoreShownWaitingIcons(folders, shown);
}

// A long step (an import, a restore, a password change) has the vault to
// itself and ends with a sync of its own: a sync meanwhile is skipped.
bool LongStepHasTheVault(const CDatabaseObj& vault)
{
    const std::string step = vault.LongStepElsewhere();
    if (!step.empty())
        LogPrintf("Cloud sync: skipped while %s runs; the sync at its end (or the timer's) follows",
                  step.c_str());
    return !step.empty();
}

} // namespace

CCloudSyncDriver::CCloudSyncDriver(CDatabaseObj& vault, SideFileFolders folders)
    : m_vault(vault), m_folders(std::move(folders))
{
}

int CCloudSyncDriver::GetSyncDiff(DownloadedChanges& changes, CCloudSyncData& files, bool fetchFilesBack,
                                  bool claimsMissing)
{
    std::int32_t time = AppPrefs()->GetPasswordTime(true);
    const std::int32_t latest = m_vault.GetLatestModificationTime();
    if (latest < time)
        time = latest;
    const EndpointReply reply = SyncRequest("getSyncDiff.php", time, "");
    if (reply.IsHttpError()) {
        CCloudClient::PostHttpError(reply.status);
        return reply.status;
    }
    if (reply.result != kReplyRecognised) {
        LogPrintf("Cloud sync: the changes could not be fetched (%d)", reply.result);
        return reply.result < 0 ? reply.result : kSyncBadReply;
    }
    changes.timeStamp = time;
    std::vector<std::int32_t> withAttachment;
    if (!ApplySyncDiff(reply.text, changes.owner, changes.types, changes.categories, changes.records, changes.timeStamp,
                       {}, &withAttachment))
        return kSyncBadReply;
    changes.withAttachment.insert(withAttachment.begin(), withAttachment.end());
    // Files claimed here but missing are fetched back from the start.
    const std::optional<std::int32_t> since =
        fetchFilesBack ? std::optional<std::int32_t>(kFromTheStart) : std::nullopt;
    // The rows come again from the vault's latest change on: the files of
    // those held already are not fetched again.
    const bool filesWanted = fetchFilesBack || claimsMissing ||
                             !HoldsEveryFileNamed(m_vault, changes.records, changes.withAttachment, m_folders.files);
    if ((filesWanted && !files.DownloadAttachments(changes.records, since)) ||
        !files.DownloadCustomIcons(changes.records))
        return kSyncSideFilesFailed;
    return kSyncComplete;
}

int CCloudSyncDriver::ReceiveSyncDiff()
{
    auto& client = CCloudClient::GetInstance();
    const auto held = client.LockSync();
    if (LongStepHasTheVault(m_vault))
        return kSyncAfterLongStep;
    // The service still holds copies under the old password of what a
    // password change re-enciphered: those go over first.
    if (m_vault.IsResendPending()) {
        const int sent = SendChanges();
        if (sent != kSyncComplete)
            return sent;
        if (m_vault.IsResendPending())
            return kSyncResendFirst;
    }
    // A check holds only until the next receive or send: a receive that
    // fails leaves none. Nor does it count for the send after it.
    (void)TakeCheckedIcons();
    m_vault.NoteReceivedBeforeSend(std::nullopt);
    SweepTransferLeftovers(m_folders);
    CCloudSyncData files(m_folders);
    DownloadedChanges changes;
    const std::set<std::int32_t> missingFiles = ClaimedFilesMissing(m_vault, m_folders.files);
    // Each claim is fetched back from the start once: a file the service
    // gets later comes with the receives after that.
    std::set<std::int32_t> fetchedBack = ClaimsFetchedBack(m_folders);
    // A claim filled since is forgotten; read here, not after the commit,
    // where the lists wait for the window thread to take the batch.
    std::erase_if(fetchedBack, [&](std::int32_t duid) { return !missingFiles.contains(duid); });
    const bool fetchFilesBack = std::any_of(missingFiles.begin(), missingFiles.end(),
                                            [&](std::int32_t duid) { return !fetchedBack.contains(duid); });
    // Icons waiting now are checked against what this receive brings.
    const std::set<std::int32_t> waitingIcons = WaitingIcons(m_folders);
    const int fetched = GetSyncDiff(changes, files, fetchFilesBack, !missingFiles.empty());
    if (fetched != kSyncComplete)
        return fetched;
    if (afterDownload)
        afterDownload();

    auto work = m_vault.BeginWork();
    if (!work)
        return kSyncNoVault;
    MergedFiles merged;
    bool filesInPlace = true;
    std::uint64_t writesMerged = 0;
    {
        // The window thread changes the lists; the merge reads them once
        // they hold every earlier commit.
        auto lock = m_vault.LockCurrent();
        // A password change committed during the download.
        if (m_vault.IsResendPending())
            return kSyncResendFirst;
        const bool firstSync = AppPrefs()->GetPasswordTime(true) == 0;
        if (firstSync)
            changes.records.SetSortOrder(AppPrefs()->GetSortField(), AppPrefs()->GetSortDescending());
        SyncBatch batch;
        batch.sortNamedItems = true;
        MergeTypes(m_vault, changes.types, batch, merged);
        MergeCategories(m_vault, changes.categories, batch, merged);
        const auto heldThere = [&](std::int32_t duid) {
            return HeldThereWithRow(files, m_vault.GetRecordList().FindByDUID(duid), changes.records.FindByDUID(duid),
                                     duid);
        };
        const auto received = [&](std::int32_t duid) {
            return ReceivedFileTaken(files, m_vault.GetRecordList().FindByDUID(duid), changes.records.FindByDUID(duid),
                                     duid, m_folders.files);
        };
        MergeRecords(m_vault, changes.records, firstSync, changes.withAttachment, received, batch, merged, heldThere,
                     m_folders.files);
        RestoreClaimedFiles(m_vault, files, changes.records, missingFiles, batch, merged);
        SettleReceivedFiles(m_vault, files, changes.records, batch, merged);
        const IconMoves icons = MoveCollidingIcons(m_vault, files.StagedIcons(), m_folders, batch);
        for (const std::int32_t id : icons.refused) {
            // Ours stays; the next receive brings the other one again.
            files.DiscardStagedIcon(id);
            filesInPlace = false;
        }
        const bool committed = m_vault.ApplySyncBatch(batch);
        // Any write after this one was not weighed by this receive.
        writesMerged = m_vault.WriteCount();
        FinishIconMoves(m_vault, icons, m_folders, committed);
        if (!committed)
            return kSyncWriteFailed;
        // The files follow the committed rows.
        for (const std::int32_t duid : merged.install) {
            if (!files.InstallAttachment(duid)) {
                LogPrintf("Cloud sync: an attachment could not be moved in");
                filesInPlace = false;
            }
        }
        for (const std::int32_t duid : merged.remove) {
            CRecord named;
            named.SetLocalId(duid);
            std::error_code error;
            fs::remove(m_folders.files / WideToPath(named.GetAttachmentFileName()), error);
        }
        m_vault.RetireDUIDs(merged.retired);
        TellEditsKeptOverDeletions(merged);
        if (!files.InstallIcons()) {
            LogPrintf("Cloud sync: custom icons could not be moved in");
            filesInPlace = false;
        } else {
            filesInPlace = StoreCheckedIcons(waitingIcons, icons) && filesInPlace;
        }
    }
    // The sync time stays, so the next receive fetches the files again.
    if (!filesInPlace)
        return kSyncSideFilesFailed;
    if (fetchFilesBack)
        fetchedBack.insert(missingFiles.begin(), missingFiles.end());
    // A claim filled now is forgotten now: its file may go missing again
    // before the next receive, and is then fetched back again.
    for (const std::int32_t duid : merged.install)
        fetchedBack.erase(duid);
    if (!StoreClaimsFetchedBack(m_folders, fetchedBack))
        LogPrintf("Cloud sync: the claims fetched back could not be noted; they are fetched again");
    m_receivedTimeStamp = changes.timeStamp;
    if (storeSyncTime)
        StoreSyncTime(changes.timeStamp);
    m_vault.NoteReceivedBeforeSend(writesMerged);
    return kSyncComplete;
}

int CCloudSyncDriver::UploadSyncDiff(const CollectedChanges& changes, std::vector<SyncResult>& results)
{
    if (changes.Empty())
        return 0;
    const EndpointReply reply = SyncRequest("saveSyncDiff.php", AppPrefs()->GetPasswordTime(true),
                                            BuildSyncDiffJson(changes.types, changes.records, changes.categories));
    if (reply.IsHttpError()) {
        CCloudClient::PostHttpError(reply.status);
        return reply.status;
    }
    if (reply.result != kReplyRecognised || reply.text.empty())
        return reply.result < 0 ? reply.result : kSyncBadReply;
    if (!ParseSyncResults(reply.text, results))
        return kSyncBadReply;
    // Files go only with the rows the service took.
    std::set<std::int32_t> taken;
    for (const SyncResult& result : results) {
        std::int64_t duid = 0;
        if (result.kind == SyncResult::kRecord && result.status == 1 && ReadDecimal(result.id, 1, INT32_MAX, duid))
            taken.insert(static_cast<std::int32_t>(duid));
    }
    if (UploadAttachments(changes.records, m_folders, &taken, &changes.olderFilesKept) < 0 || UploadCheckedIcons() < 0)
        return kSyncSideFilesFailed;
    return kSyncComplete;
}

int CCloudSyncDriver::SendChanges()
{
    // A change made to a copy older than a deletion the service holds is
    // stamped after it, and the service would take it over the deletion:
    // what the service deleted is received first, also when a change was
    // made since the receive right before. Not while the items a password
    // change re-enciphered still owe their send, which goes first.
    const std::optional<std::uint64_t> writesThen = m_vault.TakeReceivedBeforeSend();
    bool receivedRightBefore = writesThen.has_value();
    const bool weighed = receivedRightBefore && *writesThen == m_vault.WriteCount();
    if (!weighed && !m_settling && storeSyncTime && !m_vault.IsResendPending() && HasPendingChanges(m_vault)) {
        const int received = ReceiveSyncDiff();
        if (received != kSyncComplete)
            return received;
        receivedRightBefore = m_vault.TakeReceivedBeforeSend().has_value();
    }
    bool serviceHoldsNewer = false;
    const int sent = SendPending(serviceHoldsNewer, receivedRightBefore);
    if (sent != kSyncComplete || !serviceHoldsNewer || m_settling)
        return sent;
    // The service kept newer rows than some sent: a receive from the start
    // brings them now, and what it moved aside goes at once, so one sync
    // settles it.
    m_settling = true;
    int result = ReceiveSyncDiff();
    if (result == kSyncComplete) {
        bool again = false;
        result = SendPending(again);
    }
    m_settling = false;
    return result;
}

int CCloudSyncDriver::SendPending(bool& serviceHoldsNewer, bool receivedRightBefore)
{
    auto& client = CCloudClient::GetInstance();
    const auto held = client.LockSync();
    if (LongStepHasTheVault(m_vault))
        return kSyncAfterLongStep;
    auto work = m_vault.BeginWork();
    if (!work)
        return kSyncNoVault;
    m_vault.NoteReceivedBeforeSend(std::nullopt);
    // A send after a save may come without a receive: it sweeps too.
    SweepTransferLeftovers(m_folders);
    // Only what the receive right before checked: a number checked earlier
    // may have been taken since by another device's icon.
    m_checkedIcons = TakeCheckedIcons();
    // Icons wait in their own folder until the service took them: they go
    // at every send after a receive, also when no row is pending.
    const auto sendWaitingIcons = [this] {
        return UploadCheckedIcons() < 0 ? int(kSyncSideFilesFailed) : int(kSyncComplete);
    };
    CollectedChanges changes;
    int result = kSyncComplete;
    if (!HasPendingChanges(m_vault)) {
        changes.resendPending = m_vault.IsResendPending();
        result = sendWaitingIcons();
    } else {
        // A row showing a new icon whose number no receive has checked yet
        // waits with it: under that number the service may hold another
        // device's icon, and every device must read the row alike.
        std::set<std::int32_t> unchecked = WaitingIcons(m_folders);
        for (const std::int32_t id : m_checkedIcons)
            unchecked.erase(id);
        CollectChanges(m_vault, changes, unchecked, receivedRightBefore, m_folders.files);
        if (!NoteIconsTheRowsShow(changes, m_folders)) {
            LogPrintf("Cloud sync: the icons the rows show could not be noted; nothing is sent");
            return kSyncSideFilesFailed;
        }
        std::vector<SyncResult> results;
        const int sent = UploadSyncDiff(changes, results);
        if (sent == 0) {
            result = sendWaitingIcons();
        } else if (sent != kSyncComplete) {
            return sent;
        } else {
            if (afterCollect)
                afterCollect();
            if (!ApplySyncResults(m_vault, changes, results, &serviceHoldsNewer))
                return kSyncWriteFailed;
            if (serviceHoldsNewer)
                ReceiveFromTheStartNextTime();
        }
    }
    // Everything the password change re-enciphered has reached the service.
    if (result == kSyncComplete && changes.resendPending)
        m_vault.ClearResendPending();
    return result;
}

int CCloudSyncDriver::UploadCheckedIcons()
{
    return UploadCustomIcons(m_folders, &m_checkedIcons);
}

std::set<std::int32_t> CCloudSyncDriver::TakeCheckedIcons()
{
    const std::set<std::int32_t> checked = CheckedWaitingIcons(m_folders);
    if (checked.empty() || StoreCheckedWaitingIcons(m_folders, {}))
        return checked;
    LogPrintf("Cloud sync: the checked icons could not be cleared; they wait for the next receive");
    return {};
}

bool CCloudSyncDriver::StoreCheckedIcons(const std::set<std::int32_t>& waitingBefore, const IconMoves& icons)
{
    std::set<std::int32_t> checked = waitingBefore;
    for (const IconMove& move : icons.moves) {
        checked.erase(move.from);
        checked.insert(move.to);
    }
    // An icon added while this receive ran was not checked; one sent since
    // the last receive is no longer waiting.
    const std::set<std::int32_t> waiting = WaitingIcons(m_folders);
    std::erase_if(checked, [&waiting](std::int32_t id) { return !waiting.contains(id); });
    if (StoreCheckedWaitingIcons(m_folders, checked))
        return true;
    LogPrintf("Cloud sync: the checked icons could not be noted; they wait for the next receive");
    return false;
}

void CCloudSyncDriver::ReceiveFromTheStartNextTime()
{
    if (storeSyncTime && AppPrefs()->GetPasswordTime(true) > kFromTheStart)
        AppPrefs()->SetPasswordTime(true, kFromTheStart);
}

void StoreSyncTime(std::int32_t timeStamp)
{
    CSessionState::GetInstance().diffTimeStamp = timeStamp;
    AppPrefs()->SetPasswordTime(true, timeStamp);
    AppPrefs()->SetKey39(0);
}

bool PrepareFullSync(CDatabaseObj& vault)
{
    const auto prefs = AppPrefs();
    if (prefs->GetFullSyncPending() == 0)
        return true;
    // A long step has the vault: the full sync stays pending for the sync
    // that follows the step.
    if (LongStepHasTheVault(vault))
        return true;
    // Saved whole from a copy: the lists in memory are the window thread's.
    const bool saved = vault.ChangeWholeCopy([](CDatabaseObj& copy) {
        copy.GetTypesList().MarkAllPending(true);
        copy.GetCategoryList().MarkAllPending(true);
        copy.GetRecordList().MarkAllPending(true);
        return copy.SaveAll();
    });
    if (!saved)
        return false;
    prefs->SetPasswordTime(true, 0);
    prefs->SetFullSyncPending(0);
    return true;
}

int RunCloudSync(CDatabaseObj& vault)
{
    if (AppPrefs()->GetSyncMethod() != 1)
        return 0;
    if (!PrepareFullSync(vault))
        return kSyncWriteFailed;
    const auto client = GetCloudClient();
    if (!client)
        return 0;
    const int received = client->ReceiveSyncDiff();
    return received == kSyncComplete ? client->SendChanges() : received;
}

void InstallCloudSyncDriver()
{
    SetSyncDriver([](bool send) {
        const auto vault = GetCurrentDatabase();
        if (!vault)
            return int(kSyncNoVault);
        // A restore that did not finish is fetched again before anything
        // else: the service holds the backup's data, and the old vault's
        // changes must not go over it. Not while a long step has the vault.
        if (IsRestorePending(*vault)) {
            if (LongStepHasTheVault(*vault))
                return int(kSyncAfterLongStep);
            const int fetched = FetchRestoredAccount(*vault);
            if (fetched != kSyncComplete || !send)
                return fetched;
        }
        CCloudSyncDriver driver(*vault);
        return send ? driver.SendChanges() : driver.ReceiveSyncDiff();
    });
}
