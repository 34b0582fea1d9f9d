// A master password change: everything re-enciphered goes to the service
// before any receive merges, attachments with their files.

#include "SyncDriverFixture.h"

#include <fstream>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

// After a master password change the service's copies are still enciphered
// under the old password: every re-enciphered item goes over before any
// receive merges, also when the change lands during a receive's download or
// the first send fails; after that another installation reads them under the
// new password.
TEST_P(SyncDriverFilesTest, APasswordChangeSendsEverythingBeforeAnyReceive)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.vault.AddRecord(6, 1006, "mail", 100);
    a.vault.AddType(0x301, L"Locks", 100);
    a.vault.AddCategory(0x201, L"Work", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    const std::string synced = a.vault.Memory();
    ASSERT_EQ(synced, "5:bank:2:100 6:mail:2:100 CWork:2 TLocks:2 ");
    // The old password's copy comes back newer than the local one.
    a.lastSync = 0;
    ASSERT_EQ(a.vault.db->Load(), CDatabaseObj::kLoadOk);
    ASSERT_TRUE(a.vault.db->PrepareReencryption("new master"));
    const auto requests = [this](const char* endpoint) {
        int count = 0;
        for (const auto& request : server.Requests())
            count += request["endpoint"] == endpoint;
        return count;
    };

    // The change commits while a receive downloads: that receive merges nothing.
    const int interrupted = Run(a, false, [this](CCloudSyncDriver& driver) {
        driver.afterDownload = [this] {
            ASSERT_TRUE(a.vault.db->CommitReencryption(true));
            password.Set("new master");
        };
    });
    EXPECT_EQ(interrupted, kSyncResendFirst);
    // Each a second newer, so the service takes it over its old copy.
    const std::string pending = "5:bank:0:101 6:mail:0:101 CWork:0 TLocks:0 ";
    EXPECT_EQ(a.vault.Memory(), pending);
    EXPECT_EQ(a.vault.File(), pending);

    // A send that fails keeps the next receive from merging too.
    server.Script("saveSyncDiff.php", {{"status", 503}, {"body", "busy"}});
    const int diffsBefore = requests("getSyncDiff.php");
    EXPECT_EQ(Run(a, false), 503);
    EXPECT_EQ(requests("getSyncDiff.php"), diffsBefore);
    EXPECT_EQ(a.vault.File(), pending);
    EXPECT_TRUE(a.vault.db->IsResendPending());

    server.Script("saveSyncDiff.php", json::object());
    ASSERT_EQ(Run(a, false), kSyncComplete);
    EXPECT_FALSE(a.vault.db->IsResendPending());
    // Texts and flags; the times are the merge's own concern.
    const std::string readable = WithoutTimes(synced);
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), readable);
    EXPECT_EQ(WithoutTimes(a.vault.File()), readable);
    EXPECT_FALSE(HasPendingChanges(*a.vault.db));

    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(WithoutTimes(b.vault.Memory()), readable);
}

// An attachment's name and key are texts under the master password that
// travel with its file. B holds the claim without the file (lost here, or
// never received) and has its own edit pending when it changes the
// password: the change's first receive still fetches the file, so the
// resend carries name, key and file under the new password, and A reads
// them after taking it. When A attached another file meanwhile, B's edit
// takes that one: its own is gone everywhere, and a claim of it would name
// a file no one holds.
TEST_P(SyncDriverFilesTest, APasswordChangeResendsAttachmentsWhoseFileWasMissing)
{
    const struct {
        const char* label;
        std::int32_t duid;
        bool uploadFailsFirst;
        bool replacedOnA;
    } cases[] = {{"file lost on b", 5, false, false},
                 {"file never came to b", 6, true, false},
                 {"file lost on b, another attached on a", 7, false, true}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string oldPassword = round == 0 ? "master password" : "new master " + std::to_string(round);
        const std::string newPassword = "new master " + std::to_string(++round);
        CRecord* attached = a.vault.AddRecord(c.duid, 1000 + c.duid, "bank", 100);
        ASSERT_TRUE(attached->SetAttachmentNameRaw("scan.pdf"));
        ASSERT_TRUE(attached->SetAttachmentKey("the file's key"));
        ASSERT_TRUE(a.vault.db->WriteRecord(attached));
        std::ofstream(a.AttachmentPath(c.duid), std::ios::binary) << "a's file";
        if (c.uploadFailsFirst)
            server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
        EXPECT_EQ(Sync(a) == kSyncComplete, !c.uploadFailsFirst);
        server.Script("saveAttachment.php", json::object());
        ASSERT_EQ(Sync(b), kSyncComplete);
        ASSERT_EQ(Sync(a), kSyncComplete);
        if (!c.uploadFailsFirst) {
            ASSERT_TRUE(fs::remove(b.AttachmentPath(c.duid)));
        } else {
            ASSERT_FALSE(fs::exists(b.AttachmentPath(c.duid)));
        }
        if (c.replacedOnA) {
            CRecord* replaced = a.vault.db->GetRecordList().FindByDUID(c.duid);
            ASSERT_TRUE(replaced->SetAttachmentNameRaw("other.pdf"));
            ASSERT_TRUE(replaced->SetAttachmentKey("the other key"));
            replaced->SetModTime(110);
            replaced->SetSynced(false);
            ASSERT_TRUE(a.vault.db->WriteRecord(replaced));
            std::ofstream(a.AttachmentPath(c.duid), std::ios::binary) << "a's other file";
            ASSERT_EQ(Sync(a), kSyncComplete);
        }
        EditRecord(b, c.duid, "bank (b's)", 120);

        ASSERT_EQ(Run(b, false), kSyncComplete);
        ASSERT_EQ(b.vault.db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(b.vault.db->PrepareReencryption(newPassword));
        ASSERT_TRUE(b.vault.db->CommitReencryption(true));
        password.Set(newPassword);
        ASSERT_EQ(Sync(b), kSyncComplete);

        password.Set(oldPassword);
        ASSERT_EQ(a.vault.db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(a.vault.db->ReencryptAll(newPassword, true));
        password.Set(newPassword);
        ASSERT_EQ(Sync(a), kSyncComplete);
        ASSERT_EQ(Sync(b), kSyncComplete);
        for (Client* client : {&a, &b}) {
            SCOPED_TRACE(client == &a ? "a" : "b");
            const CRecord* got = client->vault.db->GetRecordList().FindByDUID(c.duid);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetFieldValue(0).GetRaw(), "bank (b's)");
            EXPECT_EQ(got->GetAttachmentName().GetRaw(), c.replacedOnA ? "other.pdf" : "scan.pdf");
            EXPECT_EQ(got->GetAttachmentKey().GetRaw(), c.replacedOnA ? "the other key" : "the file's key");
            EXPECT_EQ(ReadText(client->AttachmentPath(c.duid)), c.replacedOnA ? "a's other file" : "a's file");
            EXPECT_FALSE(HasPendingChanges(*client->vault.db));
        }
    }
}

// A taking a password changed on B resends its copies as the service held
// them; the service, holding B's newer rows, refuses them, and a refused
// copy holds nothing of A's. An edit A commits while that resend is on its
// way is A's own: it stays pending, is sent once the service's rows are
// received, and reaches B.
TEST_P(SyncDriverFilesTest, AnEditDuringARefusedResendOfATakenPasswordStaysPending)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.vault.AddRecord(6, 1006, "mail", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(b.vault.db->Load(), CDatabaseObj::kLoadOk);
    ASSERT_TRUE(b.vault.db->PrepareReencryption("new master"));
    ASSERT_TRUE(b.vault.db->CommitReencryption(true));
    password.Set("new master");
    ASSERT_EQ(Sync(b), kSyncComplete);

    password.Set("master password");
    ASSERT_EQ(a.vault.db->Load(), CDatabaseObj::kLoadOk);
    ASSERT_TRUE(a.vault.db->ReencryptAll("new master", true));
    password.Set("new master");
    const int sent = Run(a, true, [this](CCloudSyncDriver& driver) {
        driver.afterCollect = [this] { EditRecord(a, 5, "bank (a's)", 130); };
    });
    ASSERT_EQ(sent, kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "bank (a's)");
        EXPECT_FALSE(HasPendingChanges(*client->vault.db));
    }
}
