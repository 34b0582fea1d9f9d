// A restore of a cloud backup: it lands whole or changes nothing, the next
// sync finishes one cut off, and what it replaces is kept aside; also through
// a link to the vault, over a reused DUID and with a small temporary folder.

#include "SyncDriverFixture.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "cloud/CloudService.h"
#include "cloudsync/SafeRestore.h"
#include "platform/Clock.h"
#include "platform/MessageIds.h"
#include "platform/SafeUnzip.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeDispatchLoop.h"
#include "support/LockingProcess.h"
#include "support/MemoryScratchFolder.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;
using nlohmann::json;

// A restore puts the backup's data in place of the vault: records made
// since go, the backup's come back with their files, and a record kept
// only on this computer stays. A fetch cut off by the server leaves the
// vault as it was, and the next sync finishes the restore.
TEST_F(SyncDriverTest, RestoreBringsTheBackupBackSafely)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    auto& client = CCloudClient::GetInstance();
    // The fresh vault takes the vault's own password.
    a.vault.db->SetMasterPassword("master password");
    a.AddWithAttachment(5, "bank", "backed-up file");
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(client.BackupRecords(), 1);
    CRecord* edited = a.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(edited->SetFieldValueRaw(0, "bank (after the backup)"));
    edited->SetModTime(edited->GetModTime() + 5);
    edited->SetSynced(false);
    ASSERT_TRUE(a.vault.db->WriteRecord(edited));
    std::ofstream(a.AttachmentPath(5), std::ios::binary) << "newer file";
    a.vault.AddRecord(8, 1008, "made after", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    a.vault.AddRecord(9, 1009, "only here", 100, kFlagLocalOnly);
    // Another device holds the values made after the backup, synced.
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(b.vault.Memory(), "5:bank (after the backup):2:105 8:made after:2:100 ");

    const auto restore = [&](const std::function<void()>& before) {
        const fs::path files = a.folders.files;
        SetAttachmentFolderProvider([files] { return files; });
        CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
        if (before)
            before();
        const bool done = RestoreCloudBackup(*a.vault.db, "bk0001", a.folders);
        a.lastSync = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);
        return done;
    };

    // Cut off: the vault, its files and the last sync time stay.
    const std::string before = a.vault.Memory();
    const std::int32_t stamp = a.lastSync;
    EXPECT_FALSE(restore([&] { server.Script("getSyncDiff.php", json{{"mode", "truncate"}}); }));
    EXPECT_EQ(ui->MessageIds().back(), kMsgRestoreFailed);
    EXPECT_EQ(a.vault.Memory(), before);
    EXPECT_EQ(a.vault.File(), before);
    EXPECT_EQ(a.lastSync, stamp);
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "newer file");
    EXPECT_TRUE(IsRestorePending(*a.vault.db));
    EXPECT_TRUE(fs::exists(a.vault.db->GetBackupCopyPath()));

    // Fetched but never swapped (the view went first): the fetch's files go
    // and the vault stays as it was, the restore still pending.
    server.Script("getSyncDiff.php", json::object());
    EXPECT_EQ(StartCloudRestore(*a.vault.db, "bk0001", a.folders).Result(), kSyncComplete);
    EXPECT_EQ(a.vault.Memory(), before);
    EXPECT_EQ(a.vault.File(), before);
    EXPECT_TRUE(IsRestorePending(*a.vault.db));
    for (const fs::path& folder : {a.vault.db->GetPath().parent_path(), a.folders.temp})
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".restoring") == std::string::npos && name.find("restore-files") == std::string::npos)
                << name;
        }

    // The next sync repeats the fetch. Everything restored goes again, newer
    // than any copy from before, and what the backup lacks goes as deleted.
    const std::string restored = "5:bank:0 8:made after:1 9:only here:16 ";
    ASSERT_EQ(FetchRestoredAccount(*a.vault.db, a.folders), kSyncComplete);
    EXPECT_FALSE(IsRestorePending(*a.vault.db));
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), restored);
    EXPECT_EQ(a.vault.File(), a.vault.Memory());
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "backed-up file");
    EXPECT_GT(CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true), stamp);
    a.lastSync = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);

    // Once more in one go, from the button's path.
    EXPECT_TRUE(restore({}));
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), restored);
    // Synced afterwards, the vault stays as restored, and so does the other
    // device; an edit made after the restore wins everywhere.
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "bank");
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(WithoutTimes(b.vault.Memory()), "5:bank:2 ");
    EXPECT_EQ(ReadText(b.AttachmentPath(5)), "backed-up file");
    EditRecord(b, 5, "bank (after the restore)", static_cast<std::int32_t>(NowSeconds()) + 60);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "bank (after the restore)");
}

// A record made after the backup under the DUID of a record whose deletion
// was purged: the restore sends one deletion there, that record's, rather
// than failing on two rows under one DUID; the other device drops it.
TEST_F(SyncDriverTest, RestoreDeletesARecordUnderAPurgedRecordsDuid)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    BackUpARecordOnA(7, "kept");
    // Another record's deletion purged under 5, then a new record there
    // from a device whose draw did not know it.
    a.vault.db->RetireDUIDs({{5, MakeUidFromNumber(1005)}});
    a.vault.AddRecord(5, 1099, "new", 130);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(WithoutTimes(b.vault.Memory()), "5:new:2 7:kept:2 ");

    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
    ASSERT_TRUE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
    a.lastSync = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), "7:kept:2 ");
    EXPECT_EQ(WithoutTimes(b.vault.Memory()), "7:kept:2 ");
}

// A restore that cannot start changes nothing and says so: the marker
// cannot be written (a link in its place leads nowhere), or the service
// refuses. The vault is never reported restored without being swapped.
TEST_F(SyncDriverTest, RestoreThatCannotStartChangesNothing)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    a.vault.db->SetMasterPassword("master password");
    a.AddWithAttachment(5, "bank", "backed-up file");
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    std::ofstream(a.AttachmentPath(5), std::ios::binary) << "newer file";
    a.vault.AddRecord(8, 1008, "made after", 100);
    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    const fs::path marker = a.vault.path.native() + ".restore-pending";
    const std::string before = a.vault.Memory();

    const std::function<void()> faults[] = {
        [&] { fs::create_symlink(scratch / "missing" / "marker", marker); },
        [&] {
            fs::remove(marker);
            server.Script("backupRestore.php", json{{"intStatus", 0}});
        },
    };
    for (const auto& fault : faults) {
        fault();
        CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
        ASSERT_FALSE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
        EXPECT_EQ(ui->MessageIds().back(), kMsgRestoreFailed);
        EXPECT_EQ(a.vault.Memory(), before);
        EXPECT_EQ(a.vault.File(), before);
        EXPECT_EQ(ReadText(a.AttachmentPath(5)), "newer file");
        EXPECT_FALSE(IsRestorePending(*a.vault.db));
        EXPECT_EQ(CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true), a.lastSync);
    }
    // Without a marker the service was never asked.
    const auto requests = server.Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const json& request) { return request["endpoint"] == "backupRestore.php"; }),
              1);
}

// A restore whose files came in only partly is asked again: the safety copy
// and the files kept aside stay those from before the first try, not the
// restored copies. A new restore had started a new set.
TEST_F(SyncDriverTest, RepeatedRestoreKeepsWhatCameBeforeTheFirstTry)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    a.vault.db->SetMasterPassword("master password");
    for (const std::int32_t duid : {5, 6})
        a.AddWithAttachment(duid, "with file", "backed-up " + std::to_string(duid));
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    for (const std::int32_t duid : {5, 6})
        std::ofstream(a.AttachmentPath(duid), std::ios::binary) << "newer " << duid;
    const fs::path kept = a.vault.path.native() + ".bak-files";
    fs::create_directories(kept);
    std::ofstream(kept / a.AttachmentPath(5).filename()) << "kept by an earlier restore";
    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);

    // File 6 cannot be kept aside: it stays, and so does the marker.
    CFetchedAccount fetched = StartCloudRestore(*a.vault.db, "bk0001", a.folders);
    ASSERT_EQ(fetched.Result(), kSyncComplete);
    const fs::path blocker = kept / a.AttachmentPath(6).filename();
    fs::create_directories(blocker / "inside");
    EXPECT_FALSE(FinishCloudRestore(*a.vault.db, std::move(fetched), a.folders));
    ASSERT_TRUE(IsRestorePending(*a.vault.db));
    EXPECT_EQ(ReadText(a.AttachmentPath(5)), "backed-up 5");
    EXPECT_EQ(ReadText(a.AttachmentPath(6)), "newer 6");
    const std::string safety = ReadText(a.vault.db->GetBackupCopyPath());

    fs::remove_all(blocker);
    ASSERT_TRUE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
    EXPECT_FALSE(IsRestorePending(*a.vault.db));
    for (const std::int32_t duid : {5, 6}) {
        EXPECT_EQ(ReadText(a.AttachmentPath(duid)), "backed-up " + std::to_string(duid));
        EXPECT_EQ(ReadText(kept / a.AttachmentPath(duid).filename()), "newer " + std::to_string(duid));
    }
    EXPECT_TRUE(ReadText(a.vault.db->GetBackupCopyPath()) == safety) << "the safety copy was made again";
}

// A vault reached through a link stays reached through it: the restored
// file takes the place of the one the link leads to, and the fetch's files
// go from beside that one.
TEST_F(SyncDriverTest, RestoreKeepsALinkToTheVault)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    BackUpARecordOnA(5, "backed up");
    a.vault.AddRecord(8, 1008, "made after", 100);
    const std::string restored = "5:backed up:0 8:made after:1 ";

    const fs::path elsewhere = scratch / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path real = elsewhere / a.vault.path.filename();
    a.vault.db.reset();
    fs::rename(a.vault.path, real);
    fs::create_symlink(real, a.vault.path);
    a.vault.db = std::make_unique<CDatabaseObj>(a.vault.path);
    a.vault.db->SetMasterPassword("master password");
    ASSERT_EQ(a.vault.db->Load(), CDatabaseObj::kLoadOk);
    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);

    ASSERT_TRUE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(a.vault.path)));
    EXPECT_EQ(WithoutTimes(a.vault.Memory()), restored);
    EXPECT_EQ(WithoutTimes(a.vault.File()), restored);
    for (const fs::path& folder : {a.vault.path.parent_path(), elsewhere})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().find(".restoring"), std::string::npos) << entry.path();
}

// The temporary folder is often a small file system of its own in memory:
// a restore stages beside the attachments folder, so files that do not fit
// there still come in, and each file it replaces is kept aside. A fetch of
// another process keeps its number and its files.
TEST_F(SyncDriverTest, RestoreThroughATinyTemporaryFolderKeepsEveryAttachment)
{
    const CMemoryScratchFolder memory("tw-restore");
    if (CMemoryScratchFolder::IsApartFrom(scratch.Path()) && !memory.Path().empty())
        a.folders.temp = memory / "temp";
    fs::create_directories(a.folders.temp);
    struct PlayedFreeSpace {
        explicit PlayedFreeSpace(const fs::path& full)
        {
            SetFreeSpaceQuery([full](const fs::path& asked) -> std::optional<std::uint64_t> {
                if (asked.native().starts_with(full.native()))
                    return 0;
                return std::nullopt;
            });
        }
        ~PlayedFreeSpace() { SetFreeSpaceQuery(nullptr); }
    };

    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    a.vault.db->SetMasterPassword("master password");
    for (const std::int32_t duid : {5, 6, 7})
        a.AddWithAttachment(duid, "with file", "backed-up " + std::to_string(duid));
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    std::ofstream(a.AttachmentPath(5), std::ios::binary) << "newer file";
    fs::remove(a.AttachmentPath(6));

    const fs::path fresh = a.vault.path.native() + ".restoring-1";
    const fs::path staging = a.folders.files.parent_path() / "restore-files-1";
    std::ofstream(fresh) << "another fetch's vault";
    fs::create_directories(staging);
    std::ofstream(staging / "5.tfa") << "another fetch's file";
    CLockingProcess running({fresh.native() + ".claim", staging});
    ASSERT_TRUE(running.Held());

    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
    const PlayedFreeSpace tinyTemp(a.folders.temp);
    CFetchedAccount fetched = StartCloudRestore(*a.vault.db, "bk0001", a.folders);
    ASSERT_EQ(fetched.Result(), kSyncComplete);
    EXPECT_TRUE(fs::exists(a.vault.path.native() + ".restoring-2"));
    ASSERT_TRUE(FinishCloudRestore(*a.vault.db, std::move(fetched), a.folders));

    EXPECT_FALSE(IsRestorePending(*a.vault.db));
    for (const std::int32_t duid : {5, 6, 7})
        EXPECT_EQ(ReadText(a.AttachmentPath(duid)), "backed-up " + std::to_string(duid)) << duid;
    EXPECT_EQ(ReadText(fs::path(a.vault.path.native() + ".bak-files") / a.AttachmentPath(5).filename()), "newer file");
    EXPECT_EQ(ReadText(fresh), "another fetch's vault");
    EXPECT_EQ(ReadText(staging / "5.tfa"), "another fetch's file");
    EXPECT_FALSE(fs::exists(a.vault.path.native() + ".restoring-2"));
    EXPECT_FALSE(fs::exists(a.folders.files.parent_path() / "restore-files-2"));
}
