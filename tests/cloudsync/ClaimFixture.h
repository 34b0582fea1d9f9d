// The fixture of the claim tests: three installations of one account
// against the local cloud service, and what they share.

#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "LocalCloudServer.h"
#include "SyncRun.h"
#include "SyncVault.h"
#include "cloud/CloudService.h"
#include "cloudsync/SafeRestore.h"
#include "cloudsync/SyncDriver.h"
#include "platform/Clock.h"
#include "support/FakeDispatchLoop.h"
#include "support/LockingProcess.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string ClaimFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : "<none>";
}

// One installation: its vault, its folders and its own last sync time.
struct ClaimDevice {
    explicit ClaimDevice(const fs::path& root)
        : vault(root / "vault"), folders{root / "Files", root / "Icons", root / "temp"}
    {
        for (const fs::path& folder : {folders.files, folders.icons, folders.temp})
            fs::create_directories(folder);
    }
    fs::path AttachmentPath(std::int32_t duid) const { return folders.files / SyncVault::FilePath(duid).filename(); }
    CRecord* Record(std::int32_t duid) { return vault.db->GetRecordList().FindByDUID(duid); }
    // As after a kill: what the vault's file holds, nothing of memory.
    void Restart()
    {
        vault.db = std::make_unique<CDatabaseObj>(vault.path);
        ASSERT_EQ(vault.db->Load(), CDatabaseObj::kLoadOk);
    }
    // Record `duid` names "name" with a key of `key` bytes and holds `content`.
    void Attach(std::int32_t duid, const char* name, char key, const std::string& content)
    {
        CRecord* record = Record(duid);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetAttachmentNameRaw(name));
        ASSERT_TRUE(record->SetAttachmentKey(std::string(CRecord::kAttachmentKeyLength, key)));
        record->SetAttachmentAwaited(false);
        std::ofstream(AttachmentPath(duid), std::ios::binary) << content;
    }
    void Change(std::int32_t duid, std::int32_t time, const std::function<void(CRecord&)>& change)
    {
        CRecord* record = Record(duid);
        ASSERT_NE(record, nullptr);
        change(*record);
        record->SetModTime(time);
        record->SetSynced(false);
        ASSERT_TRUE(vault.db->WriteRecord(record));
    }

    SyncVault vault;
    SideFileFolders folders;
    std::int32_t lastSync = 0;
    std::int32_t passwordChanged = 0;
};

// Run against each way the service may take a file older than its record's
// row.
class SyncClaimTest : public CloudServerTest, public ::testing::WithParamInterface<ServiceFiles> {
protected:
    SyncClaimTest() : CloudServerTest(false, GetParam()) {}
    ~SyncClaimTest() override
    {
        SetAttachmentFolderProvider([] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); });
    }
    int Run(ClaimDevice& at, bool send, const std::function<void(CCloudSyncDriver&)>& prepare = {})
    {
        return RunSyncAs(at, send, prepare);
    }
    int Sync(ClaimDevice& at)
    {
        const int received = Run(at, false);
        return received == kSyncComplete ? Run(at, true) : received;
    }
    // The attachments downloads an installation asked from the start.
    int FetchesFromTheStart() const
    {
        int count = 0;
        for (const json& request : server.Requests())
            if (request["endpoint"] == "getAttachment.php" &&
                request["query"].get<std::string>().find("lastUpdatedTimestamp=1&") != std::string::npos)
                ++count;
        return count;
    }

    CScopedMasterPassword password;
    CScratchFolder scratch;
    // The attachments downloads made so far.
    int FileDownloads() const
    {
        int count = 0;
        for (const json& request : server.Requests())
            count += request["endpoint"] == "getAttachment.php" ? 1 : 0;
        return count;
    }

    // A replaces the file of record `duid` that A, B and C hold: its row
    // reaches the service, its file does not. B and C then receive, and C
    // keeps the older file to be read, awaiting A's. The keys are texts
    // under the master password, readable after it changed.
    void ReplaceWithAFailedUpload(std::int32_t duid)
    {
        a.vault.AddRecord(duid, 1000 + duid, "bank", 100);
        const auto attach = [&](const char* name, const char* key, const std::string& content) {
            a.Attach(duid, name, 'x', content);
            ASSERT_TRUE(a.Record(duid)->SetAttachmentKey(key));
        };
        attach("old.pdf", "old key", "old file");
        ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(duid)));
        for (ClaimDevice* at : {&a, &b, &c})
            ASSERT_EQ(Sync(*at), kSyncComplete);
        attach("new.pdf", "new key", "new file");
        a.Change(duid, 110, [](CRecord&) {});
        server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
        EXPECT_NE(Sync(a), kSyncComplete);
        server.Script("saveAttachment.php", json::object());
        ASSERT_EQ(Sync(b), kSyncComplete);
        ASSERT_EQ(Sync(c), kSyncComplete);
        ASSERT_TRUE(c.Record(duid)->IsAttachmentAwaited());
    }
    // The master password changes on `at`, after a receive of its own.
    void ChangePassword(ClaimDevice& at, std::int32_t round)
    {
        newPassword = "new master " + std::to_string(round);
        ASSERT_EQ(at.vault.db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(at.vault.db->PrepareReencryption(newPassword));
        ASSERT_TRUE(at.vault.db->CommitReencryption(true));
        password.Set(newPassword);
        at.passwordChanged = 1;
    }
    // Another installation takes the password changed elsewhere.
    void TakeNewPassword(ClaimDevice& at)
    {
        password.Set(oldPassword);
        ASSERT_EQ(at.vault.db->Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(at.vault.db->ReencryptAll(newPassword, true));
        password.Set(newPassword);
    }
    // C changes the master password and B takes it in a resend whose
    // receive is left out; then B changes it again, and C and at last A,
    // still on the first password, take that.
    void TwoPasswordChangesInARow()
    {
        ChangePassword(c, 1);
        ASSERT_EQ(Sync(c), kSyncComplete);
        TakeNewPassword(b);
        ASSERT_EQ(Run(b, false), kSyncComplete);
        oldPassword = newPassword;
        ChangePassword(b, 2);
        ASSERT_EQ(Sync(b), kSyncComplete);
        TakeNewPassword(c);
        ASSERT_EQ(Sync(c), kSyncComplete);
        oldPassword = "master password";
        TakeNewPassword(a);
        ASSERT_EQ(Sync(a), kSyncComplete);
    }
    // After syncs in turn, A's file of record `duid` is on every
    // installation and on a fresh one, no claim awaiting.
    void ExpectTheNewFileEverywhere(std::int32_t duid, const std::string& label)
    {
        oldPassword = newPassword;
        SettleThenCheckEach(label, {&c, &b, &a, &c, &b}, [&](ClaimDevice& at) {
            const CRecord* got = at.Record(duid);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetAttachmentName().GetRaw(), "new.pdf");
            EXPECT_EQ(got->GetAttachmentKey().GetRaw(), "new key");
            EXPECT_FALSE(got->IsAttachmentAwaited());
            EXPECT_EQ(ClaimFileText(at.AttachmentPath(duid)), "new file");
        });
    }
    // Two rounds of syncs in this order, then a fresh installation's first;
    // `check` then looks at A, B, C and the fresh one, none of which has
    // anything left to send.
    void SettleThenCheckEach(const std::string& label, std::initializer_list<ClaimDevice*> order,
                             const std::function<void(ClaimDevice&)>& check)
    {
        for (int round = 0; round < 2; ++round)
            for (ClaimDevice* at : order)
                ASSERT_EQ(Sync(*at), kSyncComplete);
        ClaimDevice fresh(scratch / ("fresh " + label));
        ASSERT_EQ(Sync(fresh), kSyncComplete);
        for (ClaimDevice* at : {&a, &b, &c, &fresh}) {
            SCOPED_TRACE(at == &a ? "a" : at == &b ? "b" : at == &c ? "c" : "fresh");
            check(*at);
            EXPECT_FALSE(HasPendingChanges(*at->vault.db));
        }
    }

    ClaimDevice a{scratch / "a"};
    ClaimDevice b{scratch / "b"};
    ClaimDevice c{scratch / "c"};
    std::string oldPassword = "master password";
    std::string newPassword;
};
