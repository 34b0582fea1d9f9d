#pragma once

// The cloud sync of the current vault: a receive (download, check, merge,
// commit) and a send (collect, upload, mark what the service took), both under
// the cloud client's sync lock. The requests are in SyncDriver.cpp, the merge
// and the acknowledgements in SyncMerge.cpp, what the files that came fill in
// SyncFileClaims.cpp.
//
// Who writes: downloads and parsing run without the vault's lock, into items
// nobody else holds. The merge decides against the vault as it is, under
// LockCurrent(), into a SyncBatch that CDatabaseObj::ApplySyncBatch commits in
// one transaction; the lists follow on the window thread. The last sync time
// (key38) and the password-changed flag (key39) move only after the commit.
// While a long step (import, restore, password change) holds the vault, a
// sync is skipped (kSyncAfterLongStep) and the step syncs at its end.
//
// The merge's rules:
// - Times: a record row carries its modification time plus one (SyncWire.h);
//   the reader takes it off, so the merge compares like with like. A synced
//   item gives way on equal times, a change not yet sent only to a strictly
//   newer copy.
// - Links: a received record links to the vault's type and category, else to
//   the download's; one found in neither keeps its link.
// - One record, one DUID: a record the download holds live under two DUIDs,
//   or under another than ours, lives under the newest row's DUID (the higher
//   DUID on equal times, so every device decides alike); ours moves there and
//   the other rows are passed over (DecideRecordHomes). Another record on one
//   of our DUIDs moves aside to a free DUID and stays pending, so both live.
// - Deletions: nothing is deleted that no person deleted. DUIDs the service
//   keeps a deletion under are retired beside the vault ("<vault>.retired")
//   and never drawn again; a received deletion also deletes the record's
//   copies under other DUIDs. A received deletion that meets a change of
//   ours not sent, of more than a star or a view (its texts, links or
//   attachment differ from the deleted row's), keeps that change as a new
//   record with its file, whatever the two stamps, and the person is told
//   once per receive. A deletion of ours not sent (a record's, a type's or
//   a category's) that meets a row holding other content than it deleted
//   gives way to that row, whatever the stamps, and the person is told so
//   too; one meeting a row holding what it deleted is left to the stamps
//   (a restore elsewhere wins). A status 2 (the service holds a
//   newer row) leads at once to a receive from the start and a second
//   send; the record stays pending until that receive decides.
// - Attachments: a row says only that the record has one; the file comes
//   beside it, its definition holding key, name and a time. A file is its
//   key and name as they read (whatever password enciphered them) and the
//   version its writer stamps: the row's time + 1. Only that, the row's
//   own, fills the claim; any other (an older row's, or an older one sent
//   on, stamped later) is kept to be read, the claim awaiting the row's own
//   (FileVersionAgainstRow, SyncFileClaims.cpp). An attachment of ours not
//   confirmed stays ours, and goes again as the row's own, until the
//   service holds that very file as the row's own (or sent on with it: a
//   copy pending for a star or an edit holds no upload of its own then,
//   since it may lie over a newer writer's file that never went up; where
//   its change left the file as it was, every installation then awaits a
//   file all of them hold, which loses nothing) or a newer writer's file
//   comes; so does one whose row a password change elsewhere only sent on
//   (OwnRowSentAgainByPasswordChange: the wire names no row's writer). A
//   file goes in only where its record names it, never under a key this
//   vault cannot read. A claimed file missing here is fetched back from the
//   start once per claim. An edit made while awaiting takes what the row
//   has when it comes. Files go up only with live rows the service took
//   (status 1); an item is marked synced only while it holds what was
//   sent, key and name included.
// - Custom icons: a waiting icon whose number a received icon or row takes
//   moves first to a number nothing uses, with the items that showed it
//   (IconMoves.h). A send uploads only the waiting icons the receive right
//   before it checked, and holds back the rows that show an unchecked one.
// - Password change: a receive first, then every item goes again a second
//   newer under the new password before anything is merged
//   (kSyncResendFirst). A device taking it from elsewhere resends only the
//   copies the service held as they are; its own changes wait for the
//   receive after. An older file kept to be read goes again, sent on, only
//   in the changing device's resend right after its receive; the other
//   resends hold awaiting copies back.
// - A restore (SafeRestore.h) sends the restored vault again, each item at
//   least as new as the restore, and what the backup lacks as deleted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloudsync/IconMoves.h"
#include "cloudsync/SideFiles.h"
#include "cloudsync/SyncWire.h"
#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "storage/DatabaseObj.h"

// Results of a receive or a send; 1 is a complete run.
enum SyncRunResult : int {
    kSyncComplete = 1,
    kSyncNoVault = -1,
    kSyncBadReply = -10,
    kSyncSideFilesFailed = -11,
    kSyncWriteFailed = -12,
    // Items re-enciphered under a new password have not reached the service
    // yet: no receive may merge before they did.
    kSyncResendFirst = -13,
    // A long step (an import, a restore, a password change) had the vault:
    // skipped, and the step ends with a sync of its own.
    kSyncAfterLongStep = -14,
};

// What a record merge decided about side files, applied after the commit.
struct MergedFiles {
    std::set<std::int32_t> install; // the server's copy won and its file came
    std::set<std::int32_t> remove;  // the server's copy won without attachment
    std::map<std::int32_t, UID> retired; // DUIDs the service holds a deletion under, by UID
    // Records the service deleted that held a change of ours not sent yet:
    // each change was kept as a new record.
    std::size_t keptOverDeletion = 0;
    // Deletions of ours not sent yet that met a change made elsewhere they
    // had not seen: each record was kept with that change.
    std::size_t deletionsGivenWay = 0;
    // Records changed here and not sent that met a newer change made
    // elsewhere: the newer one was kept whole.
    std::size_t editsGivenWay = 0;
    // The same for types and categories.
    std::size_t itemDeletionsGivenWay = 0;
    // Types and categories the service deleted that held a change of ours
    // not sent yet, each kept as a new one: the deleted UID -> the kept one's.
    // The records that named the deleted one name the kept one.
    std::map<UID, UID> typesKeptAs;
    std::map<UID, UID> categoriesKeptAs;
};

// What the person is told, once per receive, when a deletion met a change
// of theirs not sent yet, and when a deletion of theirs not sent yet met a
// change it had not seen.
inline constexpr wchar_t kEditKeptOverDeletionText[] =
    L"A record you changed was deleted on another device. Your change was kept as a new record.";
inline constexpr wchar_t kDeletionGaveWayText[] =
    L"A record you deleted was changed on another device before your deletion reached it. It was kept with that "
    L"change.";
inline constexpr wchar_t kEditGaveWayText[] =
    L"A record you changed was also changed on another device before your change reached it. The newer change was "
    L"kept.";
inline constexpr wchar_t kItemKeptOverDeletionText[] =
    L"A category or record type you changed was deleted on another device. Your change was kept as a new one.";
inline constexpr wchar_t kItemDeletionGaveWayText[] =
    L"A category or record type you deleted was changed on another device before your deletion reached it. It was "
    L"kept with that change.";
// After the commit: tells the person so (posted to the window thread).
void TellEditsKeptOverDeletions(const MergedFiles& merged);

// The sync time a receive asks from to get everything the service holds
// (0 would be a first sync).
inline constexpr std::int32_t kFromTheStart = 1;

// One download of changes: the items made from the reply, with their owner.
struct DownloadedChanges {
    CItemOwner owner;
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    std::int32_t timeStamp = 0;
    std::set<std::int32_t> withAttachment;
};

// The pending items of one send, copied, with each one's content as it was
// collected: an acknowledgement marks an item synced only while it still
// holds that content.
struct CollectedChanges {
    CItemOwner owner;
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    std::map<std::int32_t, std::vector<SyncRow>> recordRows;
    std::map<UID, SyncRow> typeRows;
    std::map<UID, SyncRow> categoryRows;
    // Collected after a password change's re-encipherment, before any send
    // of them completed.
    bool resendPending = false;
    // That resend, of a password taken from elsewhere, carries copies as
    // the service held them, no change of ours.
    bool resentAsTheyAre = false;
    // Records of that resend whose claim awaits the row's own file while an
    // older one is kept here: they carry the older one again, marked as
    // sent on (see CollectChanges, FileVersionAgainstRow).
    std::set<std::int32_t> olderFilesKept;
    bool Empty() const { return types.GetCount() + categories.GetCount() + records.GetCount() == 0; }
};

// Decisions of the merge, against the vault as it is (the caller holds its
// lock). The downloaded items stay with their holder; the batch gets copies.
void MergeTypes(CDatabaseObj& vault, const CTypesList& downloaded, SyncBatch& batch, MergedFiles& merged);
void MergeCategories(CDatabaseObj& vault, const CCategoryList& downloaded, SyncBatch& batch, MergedFiles& merged);
// `received` tells whether a record's attachment file came with this
// download; `withAttachment` the DUIDs the server says have one;
// `heldThere` whether the file the service sent is the very attachment
// (key and name) the local record holds, as the row's own or sent on with
// it, so not one of ours it may lack (HeldThereWithRow);
// `filesFolder` the attachments folder, where a claimed file may be missing.
// Records link to the vault's types and categories or to those the batch
// inserts, so the types and categories are merged into the batch first,
// with the same `files`: a record linked to one kept over a deletion follows
// it (pending).
void MergeRecords(CDatabaseObj& vault, const CRecordList& downloaded, bool firstSync,
                  const std::set<std::int32_t>& withAttachment, const std::function<bool(std::int32_t)>& received,
                  SyncBatch& batch, MergedFiles& files, const std::function<bool(std::int32_t)>& heldThere = {},
                  const std::filesystem::path& filesFolder = {});
// Steps of MergeRecords (SyncMergeLinks.cpp): a received record keeps a link
// named nowhere as it was; records follow a type or category kept over a
// received deletion.
void KeepLinksFoundNowhere(CDatabaseObj& vault, const SyncBatch& batch, const CRecord* local, CRecord& content);
void FollowKeptItems(CDatabaseObj& vault, SyncBatch& batch, const MergedFiles& files);
// Whether our copy's attachment, here and not awaiting, is the row's own
// file under `server`: our copy sent again as it was, one step newer (any
// number of steps for a change of ours not confirmed), by a device that
// changed the password (its resend makes every item a second newer).
// Unless a file sent with that row came, ours goes again with it,
// also when the service holds the same file under an older definition:
// every other device awaits the row's own.
bool OwnRowSentAgainByPasswordChange(const CRecord& local, const CRecord& server,
                                     const std::filesystem::path& files);

// Whether any type, category or record other than the pseudo items waits to
// be sent.
bool HasPendingChanges(CDatabaseObj& vault);
// What waits to be sent, but for types and records showing an icon of
// `unchecked`. `receivedRightBefore`: a receive completed and nothing was
// sent since. `files`: the attachments folder, where a claimed file may be
// missing.
void CollectChanges(CDatabaseObj& vault, CollectedChanges& changes, const std::set<std::int32_t>& unchecked = {},
                    bool receivedRightBefore = false, const std::filesystem::path& files = {});
// The DUIDs of live records that claim an attachment whose file is not
// here: a file gone missing (a restore without files, a cleaned folder) or
// one the service said exists that has not come. Neither is a removal: the
// claim stays, and a receive fetches the files back. A claim awaited where
// an older file is held waits for the row that brings its file.
std::set<std::int32_t> ClaimedFilesMissing(CDatabaseObj& vault, const std::filesystem::path& files);
// Under the vault's lock, for the records of `missing` the merge left as
// they were (not in this download, or kept over an older row of their
// own): a file that came back goes in when it is the attachment the record
// names; an awaited one, or another one for an edit of ours not yet sent,
// gives the record its name and key.
void RestoreClaimedFiles(CDatabaseObj& vault, const CCloudSyncData& files, const CRecordList& downloaded,
                         const std::set<std::int32_t>& missing, SyncBatch& batch, MergedFiles& merged);
// What a file's definition time says of it against the row it came with:
// its writer stamps the row's time + 1 (the row's own file); an earlier
// stamp is a file an older row brought, kept by the service when a newer
// row's own did not come; a later stamp, which no writer puts, an older
// file a password change enciphered again and sent on. Only the row's own
// file fills a claim; the others are kept to be read.
enum class FileVersion { kRowsOwn, kOlder, kSentOn };
FileVersion FileVersionAgainstRow(std::uint32_t definitionTime, const CRecord& row);
// Whether the file the service sent for `duid` is the very attachment (key
// and name) `local` holds, as the own file of `row` or sent on with it by a
// password change: then a copy of ours has no file to upload. One sent on
// was kept to be read by a device awaiting a newer file for that row, so
// ours is no newer writer's. The same file as an older row's is no such
// proof.
bool HeldThereWithRow(const CCloudSyncData& files, const CRecord* local, const CRecord* row, std::int32_t duid);
// Whether the merge takes the file the service sent for `duid` with `row`
// over what `local` (the vault's record there, if any) holds: never over
// an attachment of ours not confirmed unless it is the row's own or came
// with a row newer than ours, nor over an older file kept unless it is the
// row's own or another file.
bool ReceivedFileTaken(const CCloudSyncData& files, const CRecord* local, const CRecord* row, std::int32_t duid,
                       const std::filesystem::path& folder);
// After the merge, for the files that came: each goes in only where the
// record under its DUID names its key and name once the batch is applied
// (never where it would be read under another key); one that is not its
// row's own is kept to be read, the claim awaiting the row's own.
void SettleReceivedFiles(CDatabaseObj& vault, const CCloudSyncData& files, const CRecordList& downloaded,
                         SyncBatch& batch, MergedFiles& merged);
// Whether the record claims an attachment whose file is not in `files`
// (never, without a folder to look in).
bool ClaimedFileGone(const CRecord& record, const std::filesystem::path& files);
// Whether every record row of the download that says it has an attachment
// is one this vault holds already, with that file: the same record at the
// same time, synced, its file here and not awaiting another. Then the
// attachments' download would bring nothing this vault lacks.
bool HoldsEveryFileNamed(CDatabaseObj& vault, const CRecordList& downloaded,
                         const std::set<std::int32_t>& withAttachment, const std::filesystem::path& files);
// Marks (and for status 6 removes) what the service acknowledged, in one
// transaction; items changed since they were collected stay pending. The
// DUIDs of purged records are retired. `serviceHoldsNewer` is set when the
// service kept a newer row of an item sent (status 2).
[[nodiscard]] bool ApplySyncResults(CDatabaseObj& vault, const CollectedChanges& sent,
                                    const std::vector<SyncResult>& results, bool* serviceHoldsNewer = nullptr);

// The whole receive and send, under the cloud client's sync lock.
class CCloudSyncDriver {
public:
    explicit CCloudSyncDriver(CDatabaseObj& vault, SideFileFolders folders = SideFileFolders::Current());

    // Downloads, checks and stages the changes, merges them in one
    // transaction and only then moves the last sync time (key38) on and
    // clears the password-changed flag (key39). After a master password
    // change the re-enciphered items are sent first; until that send
    // completed nothing is merged (kSyncResendFirst). Any failure leaves the
    // vault, its files and both keys as they were, except a file that
    // could not be moved in after the commit: that fails the receive with
    // both keys kept, so the next one fetches it again.
    int ReceiveSyncDiff();
    // Sends what is pending and marks what the service acknowledged; a
    // complete send clears the vault's resend marker when it carried the
    // re-enciphered items. Unless this vault's last receive completed, no
    // send followed it and nothing wrote the vault since its merge, a
    // receive goes first: the service takes any row newer than its
    // deletion, so a change of a copy older than a deletion must meet that
    // deletion here. When the service kept a newer row of
    // something sent, a receive from the start and another send follow.
    int SendChanges();

    // False: a complete receive leaves key38, key39 and the session's time
    // stamp to the caller (a restore into a fresh vault sets them once that
    // vault is in place), who reads the time from ReceivedTimeStamp.
    bool storeSyncTime = true;
    std::int32_t ReceivedTimeStamp() const { return m_receivedTimeStamp; }

    // Called after the download, before the merge takes the vault's lock.
    std::function<void()> afterDownload;
    // Called after collecting, before the acknowledgements are applied.
    std::function<void()> afterCollect;

private:
    int GetSyncDiff(DownloadedChanges& changes, CCloudSyncData& files, bool fetchFilesBack, bool claimsMissing);
    int UploadSyncDiff(const CollectedChanges& changes, std::vector<SyncResult>& results);
    int SendPending(bool& serviceHoldsNewer, bool receivedRightBefore = false);
    // A send uploads only the waiting icons the receive right before it
    // checked (`m_checkedIcons`, taken from the folder as the send starts).
    int UploadCheckedIcons();
    std::set<std::int32_t> TakeCheckedIcons();
    bool StoreCheckedIcons(const std::set<std::int32_t>& waitingBefore, const IconMoves& icons);
    // The next receive asks for everything, not only what changed since.
    void ReceiveFromTheStartNextTime();

    CDatabaseObj& m_vault;
    SideFileFolders m_folders;
    std::int32_t m_receivedTimeStamp = 0;
    bool m_settling = false;
    std::set<std::int32_t> m_checkedIcons;
};

// A receive's end: the session's time stamp and the last sync time (key38)
// move to `timeStamp`; the password-changed flag (key39) clears.
void StoreSyncTime(std::int32_t timeStamp);

// A full sync asked for in the settings (key55): the last sync time goes
// back to 0 and every item is pending, saved whole before the flag clears.
// False (flag kept) when the vault could not be saved. While a long step
// has the vault nothing is saved and the flag stays, for the sync after it.
[[nodiscard]] bool PrepareFullSync(CDatabaseObj& vault);
// The main window's sync worker's work, without the window: a pending full
// sync first, then with cloud sync (key42 1) the receive and the send
// through the installed client. 1 when both completed, else the first
// failure; 0 when cloud sync is off.
int RunCloudSync(CDatabaseObj& vault);

// Makes the receive and send of the current vault the cloud client's; while
// a restore's fetch is pending, either repeats it first.
void InstallCloudSyncDriver();
