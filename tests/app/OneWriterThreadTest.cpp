// One writer at a time: a restore, an import, a password change, a star and
// a saved edit each meet a sync or another writer at an exact moment (the
// progress of an import, the wait cursor of a password change, a hand-over
// the window thread has not applied yet), on the program's own vault, through
// the local test service, with a second installation that syncs through it.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "../cloudsync/ShareTestSupport.h"
#include "../cloudsync/SyncRun.h"
#include "../cloudsync/SyncVault.h"
#include "FakeBackgroundHost.h"
#include "LocalCloudServer.h"
#include "app/ExchangeCommands.h"
#include "cloud/CloudService.h"
#include "cloudsync/SafeRestore.h"
#include "cloudsync/Sharing.h"
#include "cloudsync/SyncDriver.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "platform/MasterPasswordStore.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordCommands.h"
#include "records/RecordEditModel.h"
#include "storage/CurrentDatabase.h"
#include "support/FakeDispatchLoop.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"
#include "utility/AppUtility.h"

namespace fs = std::filesystem;

namespace {

constexpr char kWriterPassword[] = "master password";

// Recording services that run `onProgress` once at an import's progress
// within its merge (on the import's worker) and `onWaitCursor` at each wait
// cursor, then answer.
class CHookedUI final : public CRecordingUIServices {
public:
    bool ShowCancellableProgress(int percent, const std::wstring& text) override
    {
        const bool go = CRecordingUIServices::ShowCancellableProgress(percent, text);
        if (onProgress && percent >= kMergeProgress && !progressHookRan.exchange(true))
            return onProgress() && go;
        return go;
    }
    void BeginWaitCursor() override
    {
        CRecordingUIServices::BeginWaitCursor();
        if (onWaitCursor)
            onWaitCursor();
    }
    // A text import's merge reports from 40 to 90 percent: this is within it.
    static constexpr int kMergeProgress = 50;
    std::function<bool()> onProgress;
    std::function<void()> onWaitCursor;
    std::atomic<bool> progressHookRan{false};
};

class CWriterChooser final : public IFileChooser {
public:
    explicit CWriterChooser(fs::path file) : m_file(std::move(file)) {}
    bool ChooseFile(bool, const std::wstring&, const std::wstring&, fs::path& path, const fs::path&) override
    {
        path = m_file;
        return true;
    }

private:
    fs::path m_file;
};

// DUID to first value of every live record.
std::map<std::int32_t, std::string> LiveValues(CDatabaseObj& vault)
{
    auto lock = vault.Lock();
    std::map<std::int32_t, std::string> live;
    for (CBaseItem* item : vault.GetRecordList().Items())
        if (const auto* record = static_cast<const CRecord*>(item); !record->IsDeleted())
            live[record->GetLocalId()] = record->GetFieldValue(0).GetRaw();
    return live;
}

std::map<std::int32_t, std::string> LiveValuesInFile(const fs::path& path)
{
    CDatabaseObj fresh(path);
    EXPECT_EQ(fresh.Load(), CDatabaseObj::kLoadOk);
    return LiveValues(fresh);
}

std::multiset<std::string> ValuesOf(const std::map<std::int32_t, std::string>& records)
{
    std::multiset<std::string> values;
    for (const auto& [duid, value] : records)
        values.insert(value);
    return values;
}

class OneWriterThreadTest : public CloudServerTest {
protected:
    OneWriterThreadTest()
    {
        InstallCloudClient(CCloudClient::GetShared());
        InstallCloudSyncDriver();
        InstallUIServices(ui);
        SetCurrentDatabasePathProvider([path = scratch / "mine" / "TarnwickDatabase.tdb"] { return path; });
        CAppPrefMgr::GetInstance()->m_signInStatus = 1;
        prefs->SetSyncMethod(1);
        prefs->SetKey77(1);
        fs::create_directories(scratch / "mine");
        db = GetCurrentDatabase();
        db->SetMasterPassword(kWriterPassword);
        EXPECT_TRUE(db->StorePasswordCheckValue(kWriterPassword));
        EXPECT_EQ(db->LoadAndApplySort(), CDatabaseObj::kLoadOk);
    }
    ~OneWriterThreadTest() override
    {
        GetWorkerRegistry().Wait(WorkerKind::Import);
        SettleBackgroundWork(dispatch.Loop());
        dispatch.Loop().RunPending();
        db.reset();
        EXPECT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider({});
        SetAttachmentFolderProvider([] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); });
        InstallUIServices(nullptr);
        SetSyncDriver({});
        InstallCloudClient(nullptr);
        CAppPrefMgr::GetInstance()->m_signInStatus = 0;
        prefs->SetSyncMethod(0);
        prefs->SetPasswordTime(true, 0);
        prefs->SetKey77(0);
        prefs->SetKey39(0);
    }

    // `work` on a worker while this thread plays the window thread.
    int OnWorker(const std::function<int()>& work)
    {
        std::atomic<bool> done{false};
        int result = 0;
        std::thread worker([&] {
            result = work();
            done = true;
        });
        while (!done)
            (void)dispatch.Loop().RunPendingOrWait();
        worker.join();
        dispatch.Loop().RunPending();
        return result;
    }
    // The program's own sync of this installation, on a worker (the thread
    // that calls it waits for it, as a worker started meanwhile would).
    int SyncMine()
    {
        prefs->SetPasswordTime(true, myLastSync);
        const int result = RunCloudSync(*db);
        if (result == kSyncComplete)
            myLastSync = prefs->GetPasswordTime(true);
        return result;
    }
    int SyncOther()
    {
        const int received = RunSyncAs(other, false);
        const int sent = received == kSyncComplete ? RunSyncAs(other, true) : received;
        SetAttachmentFolderProvider([] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); });
        return sent;
    }
    // Five records made on the other installation, on both and the service.
    void ShareFiveRecords()
    {
        for (std::int32_t duid = 1; duid <= 5; ++duid)
            other.vault.AddRecord(duid, 7000 + duid, ("record " + std::to_string(duid)).c_str(), 100);
        ASSERT_EQ(SyncOther(), kSyncComplete);
        ASSERT_EQ(OnWorker([this] { return SyncMine(); }), kSyncComplete);
        ASSERT_EQ(ValuesOf(LiveValues(*db)).size(), 5u);
    }
    // The other installation deletes a record, stamped as the program
    // stamps a deletion, and sends.
    void DeleteOnOther(std::int32_t duid)
    {
        CRecord* record = other.vault.db->GetRecordList().FindByDUID(duid);
        ASSERT_NE(record, nullptr);
        record->SetDeleted(true);
        record->SetSynced(false);
        record->SetModTime(StampPastRecentChange(record->GetModTime(), NowSeconds()));
        ASSERT_TRUE(other.vault.db->WriteRecord(record));
        ASSERT_EQ(SyncOther(), kSyncComplete);
    }
    void WriteCsv(const fs::path& path, const std::string& prefix, int count)
    {
        std::string csv = "Tarnwick Export File\r\n";
        for (int i = 0; i < count; ++i)
            csv += "Web Logins," + prefix + " " + std::to_string(i) + ",u\r\n";
        std::ofstream(path, std::ios::binary) << csv;
    }
    // Runs an import or restore to its end while this thread plays the
    // window thread; the sync it ends with runs afterwards, as the frame's.
    void RunImportToItsEnd(int kind, bool restore, const fs::path& file)
    {
        CWriterChooser chooser(file);
        ExchangeFrameHooks hooks;
        hooks.sendChanges = [this] { ++sendsAfterImport; };
        ASSERT_TRUE(ImportRecords(kind, restore, chooser, hooks));
        while (GetWorkerRegistry().IsRunning(WorkerKind::Import))
            (void)dispatch.Loop().RunPendingOrWait();
        GetWorkerRegistry().Wait(WorkerKind::Import);
        dispatch.Loop().RunPending();
    }
    // Another writer that neither the sync lock nor a long step stops: a
    // record the person adds in the window, on the window thread (from a
    // worker through the dispatcher). Workers' commits wait for the step.
    static bool AddRecordInTheWindow(const std::string& value)
    {
        const auto add = [&value] {
            auto record = std::make_unique<CRecord>();
            return record->SetFieldValueRaw(0, value) && GetCurrentDatabase()->InsertRecord(record);
        };
        const auto dispatcher = GetDispatcher();
        return dispatcher->IsWindowThread() ? add() : dispatcher->InvokeAndWait(add).value_or(false);
    }
    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    std::shared_ptr<CHookedUI> ui = std::make_shared<CHookedUI>();
    // The test's thread is the window thread.
    CScopedFakeDispatcher dispatch;
    CScratchFolder scratch;
    SyncInstallation other{scratch / "other"};
    std::shared_ptr<CDatabaseObj> db;
    CFakeBackgroundHost host;
    std::shared_ptr<CMainBackground> background = std::make_shared<CMainBackground>(host);
    std::int32_t myLastSync = 0;
    int sendsAfterImport = 0;
};

} // namespace

// A restore cancelled at its progress, while a sync or another writer came
// in between: nothing of the restore reached the file or the service, and
// what the other writer committed stays.
TEST_F(OneWriterThreadTest, ThreadRestoreCancelledWhileASyncComesKeepsEveryRecordEverywhere)
{
    ShareFiveRecords();
    const fs::path backup = scratch / "Backup.csv";
    WriteCsv(backup, "restored", 3);
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "a sync" : "another writer");
        auto expected = ValuesOf(LiveValues(*db));
        int synced = 0;
        ui->progressHookRan = false;
        ui->onProgress = [&] {
            if (sync) {
                // On a thread of its own, as the timer's sync would be.
                std::thread timer([&] { synced = SyncMine(); });
                timer.join();
            } else {
                EXPECT_TRUE(AddRecordInTheWindow("shared meanwhile"));
            }
            return false; // Cancel
        };
        if (!sync)
            expected.insert("shared meanwhile");
        RunImportToItsEnd(kImportCsvKind, true, backup);
        if (sync) {
            EXPECT_EQ(synced, kSyncAfterLongStep);
        }
        EXPECT_EQ(ValuesOf(LiveValues(*db)), expected);
        EXPECT_EQ(ValuesOf(LiveValuesInFile(db->GetPath())), expected);
        // Whatever syncs next, on either side, keeps them all.
        ASSERT_EQ(OnWorker([this] { return SyncMine(); }), kSyncComplete);
        ASSERT_EQ(SyncOther(), kSyncComplete);
        EXPECT_EQ(ValuesOf(LiveValues(*db)), expected);
        EXPECT_EQ(ValuesOf(LiveValues(*other.vault.db)), expected);
    }
    // Each cancelled restore is followed by the sync it put off.
    EXPECT_EQ(sendsAfterImport, 2);
}

// An import meets a receive (skipped, and run after it) and another writer's
// commit (the import is merged again onto it) at its progress: every record
// is imported, and nothing the others brought is lost.
TEST_F(OneWriterThreadTest, ThreadImportMeetingAReceiveOrAnotherWriterLandsWhole)
{
    ShareFiveRecords();
    const fs::path file = scratch / "in.csv";
    WriteCsv(file, "imported", 40);
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "a receive" : "another writer");
        auto expected = ValuesOf(LiveValues(*db));
        for (int i = 0; i < 40; ++i)
            expected.insert("imported " + std::to_string(i));
        other.vault.AddRecord(sync ? 20 : 21, sync ? 7020 : 7021, sync ? "received" : "received too", 100);
        ASSERT_EQ(SyncOther(), kSyncComplete);
        expected.insert(sync ? "received" : "received too");
        int synced = 0;
        ui->progressHookRan = false;
        ui->onProgress = [&] {
            if (sync) {
                std::thread timer([&] { synced = SyncMine(); });
                timer.join();
            } else {
                EXPECT_TRUE(AddRecordInTheWindow("shared meanwhile"));
            }
            return true;
        };
        if (!sync)
            expected.insert("shared meanwhile");
        const int sendsBefore = sendsAfterImport;
        RunImportToItsEnd(kImportCsvKind, false, file);
        EXPECT_EQ(sendsAfterImport, sendsBefore + 1);
        if (sync) {
            EXPECT_EQ(synced, kSyncAfterLongStep);
        }
        // The sync the import ends with.
        ASSERT_EQ(OnWorker([this] { return SyncMine(); }), kSyncComplete);
        EXPECT_EQ(ValuesOf(LiveValues(*db)), expected);
        EXPECT_EQ(ValuesOf(LiveValuesInFile(db->GetPath())), expected);
    }
    // No "could not be saved": the import was never refused.
    for (const auto& message : ui->messages)
        EXPECT_EQ(message.args.empty() ? std::wstring::npos : message.args.front().find(L"could not be saved"),
                  std::wstring::npos);
}

// A password change whose steps another writer's commit comes between (a
// record added in the window, at the wait cursor of the commit, after the
// service took the new password): file and memory hold the same records,
// every text readable under the new password.
TEST_F(OneWriterThreadTest, ThreadPasswordChangeWithACommitBetweenItsStepsKeepsFileAndMemoryEqual)
{
    ShareFiveRecords();
    auto expected = ValuesOf(LiveValues(*db));
    expected.insert("shared meanwhile");
    bool shared = false;
    ui->onWaitCursor = [&] {
        // The first wait cursor with the texts prepared is the commit's,
        // before it takes the vault.
        if (shared || !db->HasPreparedReencryption())
            return;
        shared = true;
        EXPECT_TRUE(AddRecordInTheWindow("shared meanwhile"));
    };
    prefs->SetPasswordTime(true, myLastSync);
    EXPECT_TRUE(CAppUtility::GetInstance().ApplyNewMasterPassword(L"new master password", L"hint"));
    ui->onWaitCursor = nullptr;
    dispatch.Loop().RunPending();
    EXPECT_TRUE(shared);
    EXPECT_TRUE(db->CheckPassword("new master password"));
    // Read under the new password, which the key store now holds.
    EXPECT_EQ(ValuesOf(LiveValues(*db)), expected);
    EXPECT_EQ(LiveValuesInFile(db->GetPath()), LiveValues(*db));
}

// A star and a saved edit of a record another installation deleted: once
// the deletion was received but not yet applied here, and once before it was
// received at all. The send the program starts after them leaves the record
// deleted everywhere.
TEST_F(OneWriterThreadTest, ThreadStarOrEditOfARecordDeletedElsewhereNeverBringsItBack)
{
    ShareFiveRecords();
    background->OnLoginCompleted({1, true}, false);
    SettleBackgroundWork(dispatch.Loop());
    myLastSync = prefs->GetPasswordTime(true);
    struct Case {
        const char* name;
        std::int32_t duid;
        bool star;
        bool received; // the deletion committed here, its hand-over not applied
    };
    for (const Case& c : {Case{"star, received", 1, true, true}, Case{"edit, received", 2, false, true},
                          Case{"star, not received", 3, true, false}, Case{"edit, not received", 4, false, false}}) {
        SCOPED_TRACE(c.name);
        // The case before left its hand-over waiting; a worker's receive
        // waits for the window thread to apply it.
        dispatch.Loop().RunPending();
        CRecordEditModel editor(db, {});
        const RecordRef named = RecordRef::Of(*db->GetRecordList().FindByDUID(c.duid));
        if (!c.star)
            editor.Show(db->GetRecordList().FindByDUID(c.duid), true);
        DeleteOnOther(c.duid);
        if (c.received) {
            // A receive on a worker commits the deletion; the window thread
            // has not come to its hand-over yet.
            prefs->SetPasswordTime(true, myLastSync);
            std::thread receive([&] { EXPECT_EQ(GetCloudClient()->ReceiveSyncDiff(), kSyncComplete); });
            receive.join();
            myLastSync = prefs->GetPasswordTime(true);
            ASSERT_TRUE(db->HasHandedOver());
        }
        const std::size_t messagesBefore = ui->messages.size();
        if (c.star) {
            const FavouriteResult starred = ToggleRecordFavourite(*db, named, 0);
            EXPECT_EQ(starred, c.received ? FavouriteResult::NotFound : FavouriteResult::Written);
            if (c.received) {
                EXPECT_EQ(ui->messages.size(), messagesBefore + 1);
                if (ui->messages.size() > messagesBefore) {
                    EXPECT_EQ(ui->messages.back().args.at(0), kStarredRecordGoneText);
                }
            }
        } else {
            RowTexts rows;
            rows.description = L"edited";
            ASSERT_TRUE(editor.Save(rows));
            // Kept as a record of its own.
            if (c.received) {
                EXPECT_EQ(ui->messages.size(), messagesBefore + 1);
                if (ui->messages.size() > messagesBefore) {
                    EXPECT_EQ(ui->messages.back().args.at(0), kDeletedElsewhereText);
                }
            }
        }
        prefs->SetPasswordTime(true, myLastSync);
        background->StartSendChanges();
        SettleBackgroundWork(dispatch.Loop());
        myLastSync = prefs->GetPasswordTime(true);
        ASSERT_EQ(SyncOther(), kSyncComplete);
        EXPECT_EQ(LiveValues(*other.vault.db).count(c.duid), 0u);
        EXPECT_EQ(LiveValues(*db).count(c.duid), 0u);
        EXPECT_EQ(LiveValuesInFile(db->GetPath()).count(c.duid), 0u);
    }
}

// A sync that finds a cloud restore pending puts the fetched vault in place
// while the window thread waits for the sync lock, the first step of a
// password change: both end.
TEST_F(OneWriterThreadTest, ThreadPendingCloudRestoreAndPasswordChangeBothEnd)
{
    ShareFiveRecords();
    std::ofstream(fs::path(db->GetPath().native() + ".restore-pending")) << "backup-1\n";
    ASSERT_TRUE(IsRestorePending(*db));
    prefs->SetPasswordTime(true, myLastSync);
    int fetched = 0;
    std::thread sync([&] { fetched = GetCloudClient()->ReceiveSyncDiff(); });
    // The sync has the vault in place and asks the window thread to read it.
    ASSERT_TRUE(dispatch.Loop().WaitForQueued(1));
    EXPECT_TRUE(CAppUtility::GetInstance().ApplyNewMasterPassword(L"new master password", L"hint"));
    sync.join();
    dispatch.Loop().RunPending();
    EXPECT_EQ(fetched, kSyncComplete);
    EXPECT_FALSE(IsRestorePending(*db));
    EXPECT_TRUE(db->CheckPassword("new master password"));
    EXPECT_EQ(ValuesOf(LiveValues(*db)).size(), 5u);
    EXPECT_EQ(LiveValuesInFile(db->GetPath()), LiveValues(*db));
}

// An edit saved while the receive of the record's deletion is in flight
// (downloaded, not merged yet; the record last changed long before the
// deletion): the merge keeps the edit, which no one sent, as a new record
// and says so once; the record stays deleted, and the edit reaches the
// other installation through the service.
TEST_F(OneWriterThreadTest, ThreadEditSavedWhileItsDeletionIsReceivedIsKeptOnEveryInstallation)
{
    ShareFiveRecords();
    background->OnLoginCompleted({1, true}, false);
    SettleBackgroundWork(dispatch.Loop());
    myLastSync = prefs->GetPasswordTime(true);
    constexpr std::int32_t kEdited = 2;
    CRecordEditModel editor(db, {});
    editor.Show(db->GetRecordList().FindByDUID(kEdited), true);
    DeleteOnOther(kEdited);
    ui->messages.clear();
    bool saved = false;
    const int received = OnWorker([&] {
        prefs->SetPasswordTime(true, myLastSync);
        CCloudSyncDriver driver(*db);
        // The person saves on the window thread between the download and
        // the merge.
        driver.afterDownload = [&] {
            saved = GetDispatcher()
                        ->InvokeAndWait([&] {
                            RowTexts rows;
                            rows.description = L"edited";
                            return editor.Save(rows);
                        })
                        .value_or(false);
        };
        return driver.ReceiveSyncDiff();
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(received, kSyncComplete);
    myLastSync = prefs->GetPasswordTime(true);
    dispatch.Loop().RunPending();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages.front().args.at(0), kEditKeptOverDeletionText);
    // The send the program starts after a save, then the other's sync.
    prefs->SetPasswordTime(true, myLastSync);
    background->StartSendChanges();
    SettleBackgroundWork(dispatch.Loop());
    ASSERT_EQ(SyncOther(), kSyncComplete);
    for (const auto& [name, live] : {std::pair{"here", LiveValues(*db)}, std::pair{"file", LiveValuesInFile(db->GetPath())},
                                     std::pair{"other", LiveValues(*other.vault.db)}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(live.count(kEdited), 0u);
        EXPECT_EQ(ValuesOf(live).count("edited"), 1u);
        EXPECT_EQ(ValuesOf(live).count("record 2"), 0u);
        EXPECT_EQ(live.size(), 5u);
    }
}
