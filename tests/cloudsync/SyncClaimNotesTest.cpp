// Changes meeting a deletion on the service, what a quiet sync fetches,
// and the files the sync keeps beside the vault and in the temporary
// folder.

#include "ClaimFixture.h"

// B deletes a record last changed 2,000 s before, so the deletion is
// stamped now; a second later A, which has not received it, stars or edits
// its copy, and the send that follows carries a row stamped after the
// deletion. The service would take it over its deletion: the record stays
// deleted everywhere, also after A restarts, and when A's last receive,
// made before the deletion, had no send after it (a receive alone, or one
// that failed since), and when A then takes a password changed elsewhere,
// whose resend goes before any receive.
TEST_P(SyncClaimTest, AChangeOfACopyOlderThanADeletionNeverUndoesIt)
{
    const auto now = static_cast<std::int32_t>(NowSeconds());
    const std::function<void(CRecord&)> star = [](CRecord& record) { record.SetFavorite(true); };
    const std::function<void(CRecord&)> edit = [](CRecord& record) {
        ASSERT_TRUE(record.SetFieldValueRaw(0, "edited"));
    };
    enum class Before { Nothing, Restart, ReceiveAlone, ReceiveFailed, PasswordTaken };
    const struct {
        const char* label;
        std::function<void(CRecord&)> change;
        Before before;
    } cases[] = {
        {"star", star, Before::Nothing},
        {"edit", edit, Before::Nothing},
        {"edit, A restarted", edit, Before::Restart},
        {"star after a receive alone", star, Before::ReceiveAlone},
        {"edit, then a receive failed", edit, Before::ReceiveFailed},
        {"star, then a password taken", star, Before::PasswordTaken},
    };
    std::int32_t duid = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        a.vault.AddRecord(duid, 1000 + duid, "old", now - 2000);
        for (ClaimDevice* at : {&a, &b, &c})
            ASSERT_EQ(Sync(*at), kSyncComplete);
        if (k.before == Before::ReceiveAlone || k.before == Before::ReceiveFailed) {
            ASSERT_EQ(Run(a, false), kSyncComplete);
        }
        // Stamped as the program stamps the deletion of a record not
        // changed in the last 1,000 s: now.
        b.Change(duid, now, [](CRecord& record) { record.SetDeleted(true); });
        ASSERT_EQ(Sync(b), kSyncComplete);
        a.Change(duid, now + 1, k.change);
        if (k.before == Before::Restart)
            a.Restart();
        if (k.before == Before::ReceiveFailed) {
            server.Script("getSyncDiff.php", {{"status", 500}, {"body", "oops"}});
            EXPECT_NE(Run(a, false), kSyncComplete);
            server.Script("getSyncDiff.php", json::object());
        }
        if (k.before == Before::PasswordTaken) {
            ChangePassword(c, duid);
            ASSERT_EQ(Sync(c), kSyncComplete);
            TakeNewPassword(a);
            TakeNewPassword(b);
            oldPassword = newPassword;
        }
        ASSERT_EQ(Run(a, true), kSyncComplete);
        SettleThenCheckEach(k.label, {&a, &b, &c}, [&](ClaimDevice& at) {
            const CRecord* got = at.Record(duid);
            EXPECT_TRUE(got == nullptr || got->IsDeleted());
        });
        ++duid;
    }
}

// Syncs with nothing new download no attachment: the rows the service
// sends again from the vault's latest change on name files held already.
TEST_P(SyncClaimTest, AQuietSyncDownloadsNoFile)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.Attach(5, "scan.pdf", 'k', std::string(5000, 's'));
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    for (ClaimDevice* at : {&a, &b, &a, &b})
        ASSERT_EQ(Sync(*at), kSyncComplete);
    ASSERT_EQ(ClaimFileText(b.AttachmentPath(5)), std::string(5000, 's'));
    const int before = FileDownloads();
    for (int quiet = 0; quiet < 3; ++quiet)
        for (ClaimDevice* at : {&a, &b})
            ASSERT_EQ(Sync(*at), kSyncComplete);
    EXPECT_EQ(FileDownloads(), before);
    EXPECT_EQ(ClaimFileText(b.AttachmentPath(5)), std::string(5000, 's'));
}

// A's new file never reaches the service, and A is gone. B holds the claim
// without a file: the claim stays, but only one receive fetches the
// attachments from the start for it; the receives after ask only for what
// changed, and the file then comes with them when it comes.
TEST_P(SyncClaimTest, AClaimNoFileFillsIsFetchedFromTheStartOnce)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.Attach(5, "scan.pdf", 'k', "a's file");
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
    EXPECT_NE(Sync(a), kSyncComplete);
    server.Script("saveAttachment.php", json::object());

    ASSERT_EQ(Sync(b), kSyncComplete);
    const int before = FetchesFromTheStart();
    for (int receive = 0; receive < 5; ++receive)
        ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_LE(FetchesFromTheStart() - before, 1);
    EXPECT_TRUE(b.Record(5)->IsAttachmentAwaited());

    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(ClaimFileText(b.AttachmentPath(5)), "a's file");
    EXPECT_FALSE(b.Record(5)->IsAttachmentAwaited());
    // The next receive forgets the filled claim.
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_FALSE(fs::exists(b.folders.files / "fetched-back"));
}

// B's file goes missing, a receive fetches it back from the start, and it
// goes missing again before B's next receive: that receive fetches it back
// again. The record's time is ahead of the service's clock, so that the
// receives ask only for what changed since the last one.
TEST_P(SyncClaimTest, AFileLostAgainAfterItWasFetchedBackComesBackAgain)
{
    a.vault.AddRecord(5, 1005, "bank", static_cast<std::int32_t>(NowSeconds()) + 100000);
    a.Attach(5, "scan.pdf", 'k', "a's file");
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    for (int loss = 0; loss < 2; ++loss) {
        SCOPED_TRACE(loss);
        ASSERT_TRUE(fs::remove(b.AttachmentPath(5)));
        ASSERT_EQ(Run(b, false), kSyncComplete);
        EXPECT_EQ(ClaimFileText(b.AttachmentPath(5)), "a's file");
    }
}

// Under umask 022, after syncs with a deletion and an icon collision, every
// note the sync keeps is the user's alone, and so is a folder it makes.
TEST_P(SyncClaimTest, TheSyncsNotesArePrivate)
{
    const mode_t saved = umask(022);
    for (auto [at, picture, duid] : {std::tuple{&a, "a's picture", 5}, std::tuple{&b, "b's picture", 6}}) {
        const fs::path waiting = at->folders.icons / "SyncIcons";
        fs::create_directories(waiting);
        for (const fs::path& file : {at->folders.icons / "1001.png", waiting / "1001.png"})
            std::ofstream(file, std::ios::binary) << picture;
        CRecord* record = at->vault.AddRecord(duid, 1000 + duid, "with icon", 100);
        record->SetHasCustomFields(true);
        record->SetIconId(1001);
        ASSERT_TRUE(at->vault.db->WriteRecord(record));
    }
    a.vault.AddRecord(7, 1007, "doomed", 100);
    // B checks 1001; A's row showing its 1001 goes, A's icon does not; B's
    // icon then takes 1001, and A's moves aside at A's next receive.
    ASSERT_EQ(Run(b, false), kSyncComplete);
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_NE(Sync(a), kSyncComplete);
    server.Script("saveCustomIcon.php", json::object());
    ASSERT_EQ(Run(b, true), kSyncComplete);
    a.Change(7, 150, [](CRecord& record) { record.SetDeleted(true); });
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ClaimDevice fresh(scratch / "fresh");
    ASSERT_EQ(Sync(fresh), kSyncComplete);
    umask(saved);
    ASSERT_EQ(a.Record(5)->GetIconId(), 1002);

    const auto mode = [](const fs::path& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    EXPECT_TRUE(fs::exists(a.folders.icons / "SyncIcons" / "moved"));
    for (ClaimDevice* at : {&a, &b, &fresh}) {
        SCOPED_TRACE(at == &a ? "a" : at == &b ? "b" : "fresh");
        const fs::path retired = at->vault.path.native() + ".retired";
        EXPECT_EQ(mode(retired), 0600);
        EXPECT_TRUE(fs::exists(at->folders.icons / "SyncIcons" / "checked"));
        for (const char* note : {"checked", "shown", "moved"})
            if (const fs::path path = at->folders.icons / "SyncIcons" / note; fs::exists(path)) {
                EXPECT_EQ(mode(path), 0600) << note;
            }
    }
    EXPECT_EQ(mode(fresh.folders.icons / "SyncIcons"), 0700);
}

// A sync cut off during an upload leaves its work folder; the next sync
// takes it, and never a folder another running transfer holds.
TEST_P(SyncClaimTest, ASyncSweepsUploadFoldersNobodyHolds)
{
    const fs::path crashed = a.folders.temp / "upload.crash1";
    const fs::path running = a.folders.temp / "upload.other1";
    for (const fs::path& folder : {crashed, running}) {
        fs::create_directories(folder);
        std::ofstream(folder / "attachments.zip") << "staged";
    }
    CLockingProcess other({running});
    ASSERT_TRUE(other.Held());
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.Attach(5, "scan.pdf", 'k', "the scan");
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_FALSE(fs::exists(crashed));
    EXPECT_EQ(ClaimFileText(running / "attachments.zip"), "staged");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(a.folders.temp))
        left.push_back(entry.path().filename().native());
    EXPECT_EQ(left, std::vector<std::string>{"upload.other1"});
}

// A restore whose fetch retired DUIDs leaves nothing of the fetch beside
// the vault, and the vault keeps those DUIDs retired: B deleted record 5,
// which A never heard of before the restore.
TEST_P(SyncClaimTest, ARestoreCarriesTheRetiredDuidsOver)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    a.vault.db->SetMasterPassword("master password");
    a.vault.AddRecord(5, 1005, "doomed", 100);
    a.vault.AddRecord(7, 1007, "kept", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    b.Change(5, 150, [](CRecord& record) { record.SetDeleted(true); });
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    ASSERT_FALSE(a.vault.db->IsRetiredDUID(5));

    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
    ASSERT_TRUE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
    for (const auto& entry : fs::directory_iterator(a.vault.path.parent_path()))
        EXPECT_EQ(entry.path().filename().native().find(".restoring-"), std::string::npos) << entry.path();
    CDatabaseObj reloaded(a.vault.path);
    EXPECT_TRUE(reloaded.IsRetiredDUID(5));
}
