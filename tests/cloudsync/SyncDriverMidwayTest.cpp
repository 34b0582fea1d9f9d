// What happens midway through a sync: a receive or send that fails or is
// killed, an edit made during it, another receive sharing the temporary
// folder, and a thread reading the lists under the vault's lock.

#include "SyncDriverFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/LockingProcess.h"

namespace fs = std::filesystem;
using nlohmann::json;

// A receive that fails anywhere leaves the last sync time, the
// password-changed flag, the vault and its files as they were; the next
// receive asks from the same time and completes.
TEST_F(SyncDriverTest, FailedReceiveChangesNothing)
{
    a.AddWithAttachment(5, "bank", "server copy");
    ASSERT_EQ(Sync(a), kSyncComplete);
    const std::int32_t stamp = a.lastSync;
    const auto zip = json{{"body", "PK\u0003\u0004 not really"},
                          {"headers", json::array({json::array({"Content-Type", "application/zip"})})}};
    const struct {
        const char* label;
        const char* endpoint;
        json reply;
        bool refuseWrite;
    } cases[] = {
        {"server error", "getSyncDiff.php", json{{"status", 500}, {"body", "<html>oops</html>"}}, false},
        {"truncated changes", "getSyncDiff.php", json{{"mode", "truncate"}}, false},
        {"bad attachments zip", "getAttachment.php", zip, false},
        {"bad icons zip", "getCustomIcon.php", zip, false},
        {"attachments refused with a status text", "getAttachment.php",
         json{{"status", 503}, {"body", R"({"status":"1"})"}}, false},
        {"failed write", "", json(), true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Client c{scratch / test.label};
        c.vault.AddRecord(5, 1005, "older local", 50);
        std::ofstream(c.AttachmentPath(5), std::ios::binary) << "local copy";
        c.lastSync = 7;
        c.passwordChanged = 1;
        if (test.refuseWrite)
            ASSERT_EQ(c.vault.Shell("CREATE TRIGGER refuse BEFORE DELETE ON RECORDSTABLE "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                      "");
        else
            server.Script(test.endpoint, test.reply);
        const std::string before = c.vault.Memory();
        EXPECT_NE(Run(c, false), kSyncComplete);
        EXPECT_EQ(c.lastSync, 7);
        EXPECT_EQ(c.passwordChanged, 1);
        EXPECT_EQ(c.vault.Memory(), before);
        EXPECT_EQ(c.vault.File(), before);
        EXPECT_EQ(ReadText(c.AttachmentPath(5)), "local copy");

        if (test.refuseWrite)
            ASSERT_EQ(c.vault.Shell("DROP TRIGGER refuse;"), "");
        else
            server.Script(test.endpoint, json::object());
        ASSERT_EQ(Run(c, false), kSyncComplete);
        EXPECT_GE(c.lastSync, stamp);
        EXPECT_EQ(c.passwordChanged, 0);
        EXPECT_EQ(c.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "bank");
        EXPECT_EQ(ReadText(c.AttachmentPath(5)), "server copy");
    }
}

// Installations of one user share the temporary folder: a receive there
// removes only what no running receive holds, so another's staged files
// survive it, and a crashed one's leftovers go.
TEST_F(SyncDriverTest, AReceiveSweepsOnlyStagingNobodyHolds)
{
    a.AddWithAttachment(5, "bank", "server copy");
    ASSERT_EQ(Sync(a), kSyncComplete);
    b.folders.temp = a.folders.temp;
    const fs::path crashed = a.folders.temp / "download.crash1";
    const fs::path running = a.folders.temp / "download.other1";
    for (const fs::path& folder : {crashed, running}) {
        fs::create_directories(folder);
        std::ofstream(folder / "attachments.zip") << "staged";
    }
    CLockingProcess other({running});
    ASSERT_TRUE(other.Held());

    // A's receive runs while B's download waits in its staging folder.
    const int received = Run(b, false, [this](CCloudSyncDriver& driver) {
        driver.afterDownload = [this] {
            const std::int32_t bLast = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);
            EXPECT_EQ(Run(a, false), kSyncComplete);
            CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, bLast);
            const fs::path files = b.folders.files;
            SetAttachmentFolderProvider([files] { return files; });
        };
    });
    EXPECT_EQ(received, kSyncComplete);
    EXPECT_EQ(ReadText(b.AttachmentPath(5)), "server copy");
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_EQ(ReadText(running / "attachments.zip"), "staged");
    // Each receive took its own staging folder away.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(a.folders.temp))
        left.push_back(entry.path().filename().native());
    EXPECT_EQ(left, std::vector<std::string>{"download.other1"});
}

// The merge compares with the vault as it is once the reply is in: an edit
// made while the reply downloads survives and is sent next.
TEST_F(SyncDriverTest, EditDuringDownloadSurvives)
{
    a.vault.AddRecord(5, 1005, "first", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    CRecord* remote = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(remote->SetFieldValueRaw(0, "from b"));
    remote->SetSynced(false);
    ASSERT_TRUE(b.vault.db->WriteRecord(remote));
    ASSERT_EQ(Run(b, true), kSyncComplete);

    const int received = Run(a, false, [this](CCloudSyncDriver& driver) {
        driver.afterDownload = [this] {
            CRecord* local = a.vault.db->GetRecordList().FindByDUID(5);
            ASSERT_TRUE(local->SetFieldValueRaw(0, "typed meanwhile"));
            local->SetModTime(2'000'000'000);
            local->SetSynced(false);
            ASSERT_TRUE(a.vault.db->WriteRecord(local));
        };
    });
    ASSERT_EQ(received, kSyncComplete);
    EXPECT_EQ(a.vault.Memory(), "5:typed meanwhile:0:2000000000 ");
    EXPECT_TRUE(HasPendingChanges(*a.vault.db));
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_FALSE(HasPendingChanges(*a.vault.db));
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "typed meanwhile");
}

// An edit between collecting and the acknowledgement stays pending and is
// sent again.
TEST_F(SyncDriverTest, EditBeforeAcknowledgementStaysPending)
{
    CRecord* record = a.vault.AddRecord(5, 1005, "sent", 100);
    const int sent = Run(a, true, [&](CCloudSyncDriver& driver) {
        driver.afterCollect = [&] {
            ASSERT_TRUE(record->SetFieldValueRaw(0, "edited"));
            ASSERT_TRUE(a.vault.db->WriteRecord(record));
        };
    });
    ASSERT_EQ(sent, kSyncComplete);
    EXPECT_FALSE(record->IsSynced());
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_TRUE(record->IsSynced());
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "edited");
}

// A send that fails marks nothing, also when only the attachment's file
// was refused after the rows went through.
TEST_F(SyncDriverTest, FailedSendKeepsEverythingPending)
{
    a.AddWithAttachment(5, "pending", "scan");
    const struct {
        const char* endpoint;
        json reply;
    } cases[] = {
        {"saveSyncDiff.php", {{"status", 503}, {"body", "busy"}}},
        {"saveSyncDiff.php", {{"mode", "truncate"}}},
        {"saveAttachment.php", {{"status", 503}, {"body", "busy"}}},
        {"saveAttachment.php", {{"status", 500}, {"body", R"({"status":"1"})"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint + (" " + c.reply.dump()));
        server.Script(c.endpoint, c.reply);
        EXPECT_NE(Run(a, true), kSyncComplete);
        EXPECT_EQ(a.vault.File(), "5:pending:0:100 ");
        server.Script(c.endpoint, json::object());
    }
    EXPECT_EQ(Run(a, true), kSyncComplete);
    EXPECT_EQ(a.vault.File(), "5:pending:2:100 ");
}

// Another thread reads the lists under the vault's lock while a receive
// merges into them.
TEST_F(SyncDriverTest, ThreadReadsListsDuringReceive)
{
    for (std::int32_t duid = 1; duid <= 40; ++duid)
        a.vault.AddRecord(duid, 1000 + duid, "rec", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (!done) {
            auto lock = b.vault.db->Lock();
            int count = 0;
            for (auto* item : b.vault.db->GetRecordList().Items())
                count += static_cast<CRecord*>(item)->GetFieldValue(0).GetRaw() == "rec";
            seen = count;
        }
    });
    const int received = Run(b, false);
    done = true;
    reader.join();
    ASSERT_EQ(received, kSyncComplete);
    EXPECT_EQ(b.vault.db->GetRecordList().GetCount(), 40);
}

// A process killed anywhere in a receive leaves the vault old or new,
// never half, and the last sync time never ahead of it; the next receive
// completes.
TEST_F(SyncDriverTest, KilledReceiveLeavesTheVaultOldOrNew)
{
    constexpr int kRecords = 30;
    for (std::int32_t duid = 1; duid <= kRecords; ++duid)
        a.vault.AddRecord(duid, 1000 + duid, "rec", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        Client c{scratch / ("killed-" + std::to_string(round))};
        c.lastSync = 7;
        prefs->SetPasswordTime(true, 7);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)Run(c, false);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 20));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        c.vault.db = std::make_unique<CDatabaseObj>(c.vault.path);
        ASSERT_EQ(c.vault.db->Load(), CDatabaseObj::kLoadOk);
        const int count = c.vault.db->GetRecordList().GetCount();
        EXPECT_TRUE(count == 0 || count == kRecords) << count;
        if (count == 0) {
            EXPECT_EQ(prefs->GetPasswordTime(true), 7);
        }
        c.lastSync = prefs->GetPasswordTime(true);
        ASSERT_EQ(Run(c, false), kSyncComplete);
        EXPECT_EQ(c.vault.db->GetRecordList().GetCount(), kRecords);
        EXPECT_EQ(c.vault.File(), c.vault.Memory());
    }
}
