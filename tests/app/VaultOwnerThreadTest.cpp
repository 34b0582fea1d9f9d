// The vault the windows show changes in memory only on the window thread:
// workers (a cloud receive, an import, a share) write the file and hand the
// change over, while the window side collects, searches, sorts and reads
// the records. Run under ThreadSanitizer; in the normal build memory and the
// file must hold exactly the expected records, once each.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "../cloudsync/ShareTestSupport.h"
#include "../cloudsync/SyncRun.h"
#include "../cloudsync/SyncVault.h"
#include "LocalCloudServer.h"
#include "cloudsync/Sharing.h"
#include "cloudsync/SyncDriver.h"
#include "exchange/TwxImporter.h"
#include "items/AttachmentCipher.h"
#include "items/Record.h"
#include "items/Uid.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncNet.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/TestPhone.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/RecordListModel.h"
#include "storage/CurrentDatabase.h"
#include "support/FakeDispatchLoop.h"
#include "support/LoopbackPhone.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

struct ListHost : IRecordListHost {
    void ShowRecordDetails(CRecord*) override {}
    void RefreshRecordList() override {}
    void StartSendChanges() override {}
};

// DUID to first value of every live record; a DUID listed twice shows as
// "duplicate".
std::map<std::int32_t, std::string> LiveRecords(CDatabaseObj& vault)
{
    std::map<std::int32_t, std::string> live;
    auto lock = vault.Lock();
    for (CBaseItem* item : vault.GetRecordList().Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        if (record->IsDeleted())
            continue;
        if (!live.emplace(record->GetLocalId(), record->GetFieldValue(0).GetRaw()).second)
            live[record->GetLocalId()] = "duplicate";
    }
    return live;
}

std::map<std::int32_t, std::string> FileRecords(const fs::path& path)
{
    CDatabaseObj fresh(path);
    EXPECT_EQ(fresh.Load(), CDatabaseObj::kLoadOk);
    return LiveRecords(fresh);
}

class VaultOwnerThreadTest : public CloudServerTest {
protected:
    VaultOwnerThreadTest()
    {
        window.vault.db->ShareWithWindowThread();
        prefs->SetCategoryFilter(kNoFilterUid);
        prefs->SetTypeFilter(kNoFilterUid);
    }
    ~VaultOwnerThreadTest() override
    {
        SetAttachmentFolderProvider([] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); });
        prefs->SetPasswordTime(true, 0);
        prefs->SetSortField(0);
        prefs->SetSortDescending(0);
    }

    // What the record list does while a worker runs, until `done`: the
    // window thread's turn (handed-over changes land), a collection, a
    // search, a sort by each column in turn and a read of every row.
    void ReadListUntil(const std::atomic<bool>& done) { ReadListUntil(*window.vault.db, done); }
    void ReadListUntil(CDatabaseObj& vault, const std::atomic<bool>& done)
    {
        ListHost host;
        CRecordListModel model(vault, *prefs, host);
        int field = 0;
        int turns = 0;
        while (!done || turns < 2) {
            turns = done ? turns + 1 : 0;
            (void)dispatch.Loop().RunPendingOrWait();
            model.CollectRecords(0);
            // No row points at a record taken out before this collection.
            vault.ReleaseRemovedItems();
            model.Search(L"v");
            for (CRecord* record : model.Shown())
                (void)record->GetFieldValue(0).GetText();
            model.Search(L"");
            model.SortCommand(field++ % 7);
            for (CRecord* record : model.Shown())
                (void)record->GetFieldDisplayText(1, false);
            (void)model.CountRecords(kNoFilterUid, kNoFilterUid);
        }
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScopedMasterPassword password;
    // The test's thread is the window thread.
    CScopedFakeDispatcher dispatch;
    CScratchFolder scratch;
    SyncInstallation other{scratch / "other"};
    SyncInstallation window{scratch / "window"};
};

} // namespace

// Another device adds, changes and deletes records in many rounds; each
// round this installation receives them on a worker while the record list
// collects, searches, sorts and reads on the window thread.
TEST_F(VaultOwnerThreadTest, ConcurrentReceiveWhileTheListReads)
{
    constexpr int kRounds = 6;
    std::map<std::int32_t, std::string> expected;
    std::int32_t nextDuid = 1;
    std::int32_t time = 100;
    for (; nextDuid <= 40; ++nextDuid) {
        other.vault.AddRecord(nextDuid, 5000 + nextDuid, ("v" + std::to_string(nextDuid)).c_str(), time);
        expected[nextDuid] = "v" + std::to_string(nextDuid);
    }

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            ++time;
            if (round > 0) {
                // Five new, three changed, two deleted.
                for (int i = 0; i < 5; ++i, ++nextDuid) {
                    const std::string value = "v" + std::to_string(nextDuid);
                    other.vault.AddRecord(nextDuid, 5000 + nextDuid, value.c_str(), time);
                    expected[nextDuid] = value;
                }
                auto it = expected.begin();
                for (int i = 0; i < 5 && it != expected.end(); ++i) {
                    CRecord* record = other.vault.db->GetRecordList().FindByDUID(it->first);
                    record->SetModTime(time);
                    record->SetSynced(false);
                    if (i < 3) {
                        it->second = "v" + std::to_string(it->first) + "r" + std::to_string(round);
                        (void)record->SetFieldValueRaw(0, it->second);
                        ++it;
                    } else {
                        record->SetDeleted(true);
                        it = expected.erase(it);
                    }
                    if (!other.vault.db->WriteRecord(record))
                        ++failures;
                }
            }
            // The other device is the only writer: a send is all it needs.
            if (RunSyncAs(other, true) != kSyncComplete)
                ++failures;
            if (RunSyncAs(window, false) != kSyncComplete)
                ++failures;
        }
        done = true;
    });
    ReadListUntil(done);
    worker.join();
    dispatch.Loop().RunPending();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(LiveRecords(*window.vault.db), expected);
    EXPECT_EQ(FileRecords(window.vault.path), expected);
    EXPECT_FALSE(window.vault.db->HasHandedOver());
}

// A text import and an accepted share, each on a worker, while the record
// list searches: the import is saved from a copy and read again on the
// window thread, the share's records land there after their commit.
TEST_F(VaultOwnerThreadTest, ConcurrentImportAndShareDuringSearch)
{
    CScopedRecordingUI ui;
    const fs::path folder = scratch / "shared";
    fs::create_directories(folder / "Files");
    fs::create_directories(folder / "Icons");
    const auto vault = std::make_shared<CDatabaseObj>(folder / "TarnwickDatabase.tdb");
    ASSERT_TRUE(vault->CreateDefaultContent());
    vault->ShareWithWindowThread();

    std::string csv = "Tarnwick Export File\r\n";
    std::multiset<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        csv += "Web Logins,imported " + std::to_string(i) + ",u\r\n";
        expected.insert("imported " + std::to_string(i));
    }
    std::ofstream(folder / "in.csv", std::ios::binary) << csv;
    const std::string reply = share_test::DetailsReply("share pw", {{"0", "Bank"}}, {{"0", {"shared one"}}, {"0", {"shared two"}}});
    expected.insert("shared one");
    expected.insert("shared two");

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread worker([&] {
        CItemOwner owner;
        CRecordList imported;
        imported.SetOwner(&owner);
        if (!CTwxImporter(vault, {folder / "Files", folder / "Icons", folder}).ImportTextFile(1, folder / "in.csv", imported, L"") ||
            imported.GetCount() != 30)
            ++failures;
        ReceivedItems items;
        if (AcceptReceivedShare("share pw", reply, items) != ShareReadResult::Read || !StoreReceivedShare(*vault, items))
            ++failures;
        done = true;
    });
    ReadListUntil(*vault, done);
    worker.join();
    dispatch.Loop().RunPending();

    EXPECT_EQ(failures, 0);
    const auto names = [](const std::map<std::int32_t, std::string>& records) {
        std::multiset<std::string> values;
        for (const auto& [duid, value] : records)
            values.insert(value);
        return values;
    };
    const auto live = LiveRecords(*vault);
    EXPECT_EQ(names(live), expected);
    EXPECT_EQ(FileRecords(vault->GetPath()), live);
    EXPECT_FALSE(vault->HasHandedOver());
}

namespace {

// The program's own vault over a file of the test, with the folders and sync
// time of a cloud installation.
struct SharedInstallation {
    explicit SharedInstallation(const SyncInstallation& device) : folders(device.folders)
    {
        SetCurrentDatabasePathProvider([path = device.vault.path] { return path; });
        vault.db = GetCurrentDatabase();
    }
    ~SharedInstallation()
    {
        vault.db.reset();
        EXPECT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider({});
    }
    SharedInstallation(const SharedInstallation&) = delete;
    SharedInstallation& operator=(const SharedInstallation&) = delete;

    struct {
        std::shared_ptr<CDatabaseObj> db;
    } vault;
    SideFileFolders folders;
    std::int32_t lastSync = 0;
    std::int32_t passwordChanged = 0;
};

// What the main window does with a phone session's end.
struct SessionEnd : ISyncObserver {
    void OnSyncEvent(const SyncEvent& event) override
    {
        if (event.kind != SyncEvent::Kind::Ended)
            return;
        ended = true;
        success = event.success;
    }
    bool ended = false;
    bool success = false;
};

} // namespace

// Each round a phone session merges a record of the phone into the program's
// vault, saves it and ends, and the window thread reads the vault again,
// while a cloud receive brings new, changed and deleted records of another
// device; the phone's record takes the number the other device's first new
// record has. In even rounds the receive decides only once the session has
// ended and before the window thread got to its end; in odd rounds all
// runs at once.
TEST_F(VaultOwnerThreadTest, ConcurrentPhoneSessionEndsDuringReceive)
{
    constexpr int kRounds = 4;
    constexpr char kPassword[] = "master password";
    SharedInstallation shared(window);
    {
        auto& vault = *shared.vault.db;
        vault.SetMasterPassword(kPassword);
        ASSERT_TRUE(vault.StorePasswordCheckValue(kPassword));
        ASSERT_EQ(vault.LoadAndApplySort(), CDatabaseObj::kLoadOk);
    }
    const Bytes checkValue = shared.vault.db->GetPasswordCheckValue();
    const std::vector<std::uint8_t> check(checkValue.Data(), checkValue.Data() + checkValue.Length());
    const int savedMode = CSyncSettings::GetInstance().GetWiFiSyncMode();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    CiPhoneSyncController phones([] { return false; });
    const auto end = std::make_shared<SessionEnd>();
    phones.AddWindow(end);
    // Sessions run on the phone server's own thread, as in the program.
    std::mutex mutex;
    std::condition_variable sessionOver;
    int sessionsEnded = 0;
    CSyncListener listener(phones, LoopbackSyncNet(), [&](bool begins) {
        if (begins)
            return;
        {
            std::lock_guard lock(mutex);
            ++sessionsEnded;
        }
        sessionOver.notify_all();
    });
    ASSERT_TRUE(listener.Start(0));

    std::map<std::int32_t, std::string> expected; // the other device's live records
    std::multiset<std::string> fromPhone;
    std::int32_t nextDuid = 1;
    std::int32_t time = 100;
    for (; nextDuid <= 20; ++nextDuid) {
        other.vault.AddRecord(nextDuid, 5000 + nextDuid, ("v" + std::to_string(nextDuid)).c_str(), time);
        expected[nextDuid] = "v" + std::to_string(nextDuid);
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const bool windowLate = round % 2 == 0;
        ++time;
        // The other device: three new, two changed, one deleted, sent.
        const std::int32_t firstNew = nextDuid;
        for (int i = 0; i < 3; ++i, ++nextDuid) {
            const std::string value = "v" + std::to_string(nextDuid);
            other.vault.AddRecord(nextDuid, 5000 + nextDuid, value.c_str(), time);
            expected[nextDuid] = value;
        }
        auto it = expected.begin();
        for (int i = 0; i < 3; ++i) {
            CRecord* record = other.vault.db->GetRecordList().FindByDUID(it->first);
            record->SetModTime(time);
            record->SetSynced(false);
            if (i < 2) {
                it->second = "v" + std::to_string(it->first) + "r" + std::to_string(round);
                ASSERT_TRUE(record->SetFieldValueRaw(0, it->second));
                ++it;
            } else {
                record->SetDeleted(true);
                it = expected.erase(it);
            }
            ASSERT_TRUE(other.vault.db->WriteRecord(record));
        }
        ASSERT_EQ(RunSyncAs(other, true), kSyncComplete);

        // The phone brings one record of its own under the number of the
        // other device's first new one.
        const std::string phoneValue = "phone " + std::to_string(round);
        PhoneDbSpec spec;
        spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob(check), nullptr, 1.5, "a", "b"});
        RecordRow row;
        row.uid = UidToHexString(MakeUidFromNumber(9000 + std::uint64_t(round)));
        row.duid = firstNew;
        row.values[0] = phoneValue;
        row.modTime = time;
        spec.Add("RECORDSTABLE", row.ToJson());
        const fs::path phoneFolder = scratch / ("phone-" + std::to_string(round));
        fs::create_directories(phoneFolder);
        ASSERT_TRUE(MakePhoneDb(phoneFolder / "phone.db", spec));
        const Json script = {{"platform", "iphone"},
                             {"version", "OK"},
                             {"db", (phoneFolder / "phone.db").string()},
                             {"attachments", Json::array()},
                             {"icons", Json::array()},
                             {"out", (phoneFolder / "out").string()}};

        end->ended = false;
        const fs::path scriptPath = phoneFolder / "script.json";
        std::ofstream(scriptPath) << script.dump();
        CTestPhone phone("session " + std::to_string(listener.Port()) + " " + scriptPath.string());
        const auto sessionEnded = [&] {
            std::lock_guard lock(mutex);
            return sessionsEnded > round;
        };
        std::atomic<bool> receiveDone{false};
        std::atomic<int> received{kSyncComplete};
        std::thread receive([&] {
            received = RunSyncAs(shared, false, [&](CCloudSyncDriver& driver) {
                if (windowLate)
                    driver.afterDownload = [&] {
                        std::unique_lock lock(mutex);
                        sessionOver.wait(lock, [&] { return sessionsEnded > round; });
                    };
            });
            receiveDone = true;
        });
        // The window thread: handed-over changes, the list, and at the
        // session's end the reload the main window does.
        ListHost host;
        CRecordListModel model(*shared.vault.db, *prefs, host);
        bool reloaded = false;
        int field = 0;
        for (;;) {
            // Read before the turn: what they posted is queued by then.
            const bool finished = sessionEnded() && receiveDone;
            (void)dispatch.Loop().RunPendingOrWait();
            if (end->ended && !reloaded && (!windowLate || receiveDone)) {
                reloaded = true;
                if (end->success) {
                    EXPECT_EQ(shared.vault.db->LoadAndApplySort(), CDatabaseObj::kLoadOk);
                }
            }
            model.CollectRecords(0);
            shared.vault.db->ReleaseRemovedItems();
            model.Search(L"v");
            for (CRecord* record : model.Shown())
                (void)record->GetFieldValue(0).GetText();
            model.Search(L"");
            model.SortCommand(field++ % 7);
            if (finished && (reloaded || !end->ended))
                break;
        }
        receive.join();
        (void)phone.Transcript();
        dispatch.Loop().RunPending();
        model.CollectRecords(0);

        EXPECT_EQ(received, kSyncComplete);
        // A session refused because the receive changed the file meanwhile
        // leaves the vault as the receive made it.
        if (end->success)
            fromPhone.insert(phoneValue);
        std::multiset<std::string> values(fromPhone);
        for (const auto& [duid, value] : expected)
            values.insert(value);
        const auto live = LiveRecords(*shared.vault.db);
        std::multiset<std::string> liveValues;
        for (const auto& [duid, value] : live)
            liveValues.insert(value);
        EXPECT_EQ(liveValues, values);
        EXPECT_EQ(FileRecords(window.vault.path), live);
        EXPECT_FALSE(shared.vault.db->HasHandedOver());
    }
    EXPECT_FALSE(fromPhone.empty());
    CSyncSettings::GetInstance().SetWiFiSyncMode(savedMode);
}
