// Claims of attachment files the service has not got: which file fills
// a claim, which waits, and what every installation ends with.

#include "ClaimFixture.h"

// A replaces the file of record 5 that A, B and C hold; A's row reaches
// the service but its file does not (the upload fails, or A is killed
// between the two). The service keeps the older file and sends it with the
// newer row. B then changes the record (another field, or a star). The
// older file must never fill the newer row's claim nor go out under B's
// row: A keeps its new file and sends it again, and every installation ends
// with it, a fresh one too. Also when A's next sync sends first (a send
// after a save).
TEST_P(SyncClaimTest, AReplacedFileWhoseUploadFailedReachesEveryInstallation)
{
    const std::function<void(CRecord&)> edit = [](CRecord& record) {
        ASSERT_TRUE(record.SetFieldValueRaw(0, "bank (b's)"));
    };
    const std::function<void(CRecord&)> star = [](CRecord& record) { record.SetFavorite(true); };
    const struct {
        const char* label;
        std::function<void(CRecord&)> change;
        bool starred;
        bool killed;
        bool aSendsFirst;
    } cases[] = {
        {"edit, upload 500", edit, false, false, false},
        {"star, upload 500", star, true, false, false},
        {"edit, killed between row and file", edit, false, true, false},
        {"star, killed between row and file", star, true, true, false},
        {"star, A sends first", star, true, false, true},
    };
    std::int32_t duid = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        a.vault.AddRecord(duid, 1000 + duid, "bank", 100);
        a.Attach(duid, "old.pdf", 'o', std::string(3000, 'o'));
        ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(duid)));
        for (ClaimDevice* at : {&a, &b, &c})
            ASSERT_EQ(Sync(*at), kSyncComplete);
        ASSERT_EQ(ClaimFileText(b.AttachmentPath(duid)), std::string(3000, 'o'));

        a.Attach(duid, "new.pdf", 'n', std::string(4000, 'n'));
        a.Change(duid, 110, [](CRecord&) {});
        // The file never reaches the service; killed, A keeps only what
        // its vault's file holds.
        server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
        EXPECT_NE(Sync(a), kSyncComplete);
        if (k.killed)
            a.Restart();
        server.Script("saveAttachment.php", json::object());
        ASSERT_EQ(Sync(c), kSyncComplete);
        ASSERT_EQ(Sync(b), kSyncComplete);
        b.Change(duid, 120, k.change);
        ASSERT_EQ(Sync(b), kSyncComplete);
        if (k.aSendsFirst) {
            ASSERT_EQ(Run(a, true), kSyncComplete);
        }
        SettleThenCheckEach(k.label, {&c, &a, &b, &c}, [&](ClaimDevice& at) {
            const CRecord* got = at.Record(duid);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetAttachmentName().GetRaw(), "new.pdf");
            EXPECT_EQ(got->GetAttachmentKey().GetRaw(), std::string(CRecord::kAttachmentKeyLength, 'n'));
            EXPECT_FALSE(got->IsAttachmentAwaited());
            EXPECT_EQ(ClaimFileText(at.AttachmentPath(duid)), std::string(4000, 'n'));
            EXPECT_EQ(got->IsFavorite(), k.starred);
        });
        ++duid;
    }
}

// A replaces the file of a record; its row reaches the service, its file
// does not. C keeps the older file the service sends with A's row to be
// read, awaiting A's, and then changes the master password: its resend
// sends the older one on, never as the newer row's own (B and a fresh
// installation would take it and never fetch A's), nor over A's there.
// Also when A's file reached the service between C's receive and its
// resend, and when B's edit of the record, awaiting A's file too, went
// before it (then no row is A's own sent on, yet A's file is still the
// newest). A and B take the new password; A's file then reaches every
// installation.
TEST_P(SyncClaimTest, APasswordChangeNeverSendsAnOlderFileKeptToBeReadAsTheRowsOwn)
{
    const struct {
        const char* label;
        bool aSendsBeforeTheResend;
        bool bEditsFirst;
    } cases[] = {{"a's file still not sent", false, false},
                 {"a's file sent before c's resend", true, false},
                 {"b's edit before c's resend", false, true}};
    std::int32_t duid = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        ReplaceWithAFailedUpload(duid);
        if (k.bEditsFirst) {
            b.Change(duid, 120, [](CRecord& record) { ASSERT_TRUE(record.SetFieldValueRaw(0, "bank (b's)")); });
            ASSERT_EQ(Sync(b), kSyncComplete);
        }
        ASSERT_EQ(Run(c, false), kSyncComplete);
        if (k.aSendsBeforeTheResend) {
            ASSERT_EQ(Sync(a), kSyncComplete);
        }
        ChangePassword(c, duid);
        ASSERT_EQ(Sync(c), kSyncComplete);
        for (ClaimDevice* at : {&b, &a}) {
            TakeNewPassword(*at);
            ASSERT_EQ(Sync(*at), kSyncComplete);
        }
        ExpectTheNewFileEverywhere(duid, k.label);
        ++duid;
    }
}

// As above, with A away for good: C changes the password and resends, B
// takes it, and D, a new installation, syncs for the first time. B, C and
// D hold a file they read, the older one under its own key, also where the
// service refuses a file older than its row: C's resend of the older file
// is stamped so that it takes it, yet no one takes it for the row's own.
// A then comes back, takes the new password and its file reaches every
// installation.
TEST_P(SyncClaimTest, APasswordChangeWithTheWriterAwayLeavesEveryFileReadable)
{
    ReplaceWithAFailedUpload(5);
    ASSERT_EQ(Run(c, false), kSyncComplete);
    ChangePassword(c, 1);
    ASSERT_EQ(Sync(c), kSyncComplete);
    TakeNewPassword(b);
    ClaimDevice d(scratch / "d");
    for (int round = 0; round < 2; ++round)
        for (ClaimDevice* at : {&b, &c, &d})
            ASSERT_EQ(Sync(*at), kSyncComplete);
    for (ClaimDevice* at : {&b, &c, &d}) {
        SCOPED_TRACE(at == &b ? "b" : at == &c ? "c" : "d");
        const CRecord* got = at->Record(5);
        ASSERT_NE(got, nullptr);
        const std::string name = got->GetAttachmentName().GetRaw();
        const std::string key = got->GetAttachmentKey().GetRaw();
        const std::string file = ClaimFileText(at->AttachmentPath(5));
        EXPECT_TRUE((name == "old.pdf" && key == "old key" && file == "old file") ||
                    (name == "new.pdf" && key == "new key" && file == "new file"))
            << name << " / " << key << " / " << file.size() << " bytes";
        EXPECT_FALSE(HasPendingChanges(*at->vault.db));
    }
    oldPassword = "master password";
    TakeNewPassword(a);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ExpectTheNewFileEverywhere(5, "a back");
    ASSERT_EQ(Sync(d), kSyncComplete);
    EXPECT_EQ(d.Record(5)->GetAttachmentKey().GetRaw(), "new key");
    EXPECT_FALSE(d.Record(5)->IsAttachmentAwaited());
    EXPECT_EQ(ClaimFileText(d.AttachmentPath(5)), "new file");
}

// B stars record 5 and has not sent it when A replaces its file, A's row
// reaching the service but not its file. C, awaiting A's file, changes the
// master password and sends the older file on with its resend. B, taking
// the new password, meets that resend newer than its star, holding the
// very file sent on: it is no upload of B's to go as the row's own, over
// A's, which every installation ends with. Also when B's star went before
// A's change, its reply lost. Also when B wrote that older file itself: B
// sees just what it sees when A's change left the file as it was (every
// installation then awaits a file all of them hold), and only A knows it
// did not.
TEST_P(SyncClaimTest, APendingStarNeverSendsTheOlderFileAPasswordChangeSentOn)
{
    const struct {
        const char* label;
        bool starStored;
        bool bWroteTheOlderFile;
    } cases[] = {{"star not sent", false, false},
                 {"star stored, reply cut", true, false},
                 {"the older file B's own, star stored, reply cut", true, true}};
    std::int32_t duid = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        ClaimDevice& writer = k.bWroteTheOlderFile ? b : a;
        writer.vault.AddRecord(duid, 1000 + duid, "bank", 100);
        writer.Attach(duid, "old.pdf", 'o', "old file");
        ASSERT_TRUE(writer.Record(duid)->SetAttachmentKey("old key"));
        ASSERT_TRUE(writer.vault.db->WriteRecord(writer.Record(duid)));
        for (ClaimDevice* at : {&writer, &a, &b, &c})
            ASSERT_EQ(Sync(*at), kSyncComplete);
        b.Change(duid, 105, [](CRecord& record) { record.SetFavorite(true); });
        if (k.starStored) {
            server.Script("saveSyncDiff.php", {{"store", true}, {"mode", "truncate"}});
            EXPECT_NE(Sync(b), kSyncComplete);
            server.Script("saveSyncDiff.php", json::object());
            ASSERT_FALSE(b.Record(duid)->IsSynced());
        }
        a.Attach(duid, "new.pdf", 'n', "new file");
        ASSERT_TRUE(a.Record(duid)->SetAttachmentKey("new key"));
        a.Change(duid, 110, [](CRecord&) {});
        server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
        EXPECT_NE(Sync(a), kSyncComplete);
        server.Script("saveAttachment.php", json::object());
        ASSERT_EQ(Run(c, false), kSyncComplete);
        ASSERT_TRUE(c.Record(duid)->IsAttachmentAwaited());
        ChangePassword(c, duid);
        ASSERT_EQ(Sync(c), kSyncComplete);
        for (ClaimDevice* at : {&b, &a}) {
            TakeNewPassword(*at);
            ASSERT_EQ(Sync(*at), kSyncComplete);
        }
        ExpectTheNewFileEverywhere(duid, k.label);
        ++duid;
    }
}

// A edits record 5, whose file every installation holds; the row reaches
// the service, the upload of the same file does not, so B and C take the
// row awaiting its own file. C then B change the master password while A
// is away, each resend sending A's row on a second newer. A, taking the
// last password, still holds its change's file as its own and sends it
// with the row: no installation ends awaiting a file all of them hold.
TEST_P(SyncClaimTest, AChangeSentOnByPasswordChangesElsewhereStillSendsItsFile)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.Attach(5, "scan.pdf", 's', "the scan");
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    for (ClaimDevice* at : {&a, &b, &c})
        ASSERT_EQ(Sync(*at), kSyncComplete);
    a.Change(5, 110, [](CRecord& record) { ASSERT_TRUE(record.SetFieldValueRaw(0, "bank (a's)")); });
    server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
    EXPECT_NE(Sync(a), kSyncComplete);
    server.Script("saveAttachment.php", json::object());
    for (ClaimDevice* at : {&b, &c}) {
        ASSERT_EQ(Sync(*at), kSyncComplete);
        ASSERT_TRUE(at->Record(5)->IsAttachmentAwaited());
    }
    ASSERT_NO_FATAL_FAILURE(TwoPasswordChangesInARow());
    oldPassword = newPassword;
    SettleThenCheckEach("sent on", {&b, &c, &a}, [&](ClaimDevice& at) {
        const CRecord* got = at.Record(5);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->GetFieldValue(0).GetRaw(), "bank (a's)");
        EXPECT_EQ(got->GetAttachmentKey().GetRaw(), std::string(CRecord::kAttachmentKeyLength, 's'));
        EXPECT_FALSE(got->IsAttachmentAwaited());
        EXPECT_EQ(ClaimFileText(at.AttachmentPath(5)), "the scan");
    });
}

// A edits record 5, whose file every installation holds; the row reaches
// the service, the upload of the same file does not. B, awaiting the row's
// own file while holding that very file, edits the record too, its row
// going without a file. A, meeting B's newer row, is still the one that
// holds the file as its own and sends it with B's row, also when C's
// password change sent the file on before B's edit (and A's upload failed
// again after taking it): no installation ends awaiting a file all of
// them hold.
TEST_P(SyncClaimTest, AnEditWhileAwaitingTheWritersUnchangedFileStillGetsIt)
{
    const struct {
        const char* label;
        bool passwordChangedFirst;
    } cases[] = {{"b edits", false}, {"c's password change sends the file on, then b edits", true}};
    std::int32_t duid = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        a.vault.AddRecord(duid, 1000 + duid, "bank", 100);
        a.Attach(duid, "scan.pdf", 's', "the scan");
        ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(duid)));
        for (ClaimDevice* at : {&a, &b, &c})
            ASSERT_EQ(Sync(*at), kSyncComplete);
        a.Change(duid, 110, [](CRecord& record) { ASSERT_TRUE(record.SetFieldValueRaw(0, "bank (a's)")); });
        server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
        EXPECT_NE(Sync(a), kSyncComplete);
        server.Script("saveAttachment.php", json::object());
        for (ClaimDevice* at : {&b, &c}) {
            ASSERT_EQ(Sync(*at), kSyncComplete);
            ASSERT_TRUE(at->Record(duid)->IsAttachmentAwaited());
        }
        if (k.passwordChangedFirst) {
            ChangePassword(c, duid);
            ASSERT_EQ(Sync(c), kSyncComplete);
            for (ClaimDevice* at : {&b, &a})
                TakeNewPassword(*at);
            oldPassword = newPassword;
            ASSERT_EQ(Sync(b), kSyncComplete);
            // A takes C's row as its own sent on; its file fails again.
            server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
            EXPECT_NE(Sync(a), kSyncComplete);
            server.Script("saveAttachment.php", json::object());
        }
        b.Change(duid, 120, [](CRecord& record) { ASSERT_TRUE(record.SetFieldValueRaw(1, "b's note")); });
        ASSERT_EQ(Sync(b), kSyncComplete);
        SettleThenCheckEach(k.label, {&a, &b, &c}, [&](ClaimDevice& at) {
            const CRecord* got = at.Record(duid);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->GetFieldValue(1).GetRaw(), "b's note");
            EXPECT_EQ(got->GetAttachmentKey().GetRaw(), std::string(CRecord::kAttachmentKeyLength, 's'));
            EXPECT_FALSE(got->IsAttachmentAwaited());
            EXPECT_EQ(ClaimFileText(at.AttachmentPath(duid)), "the scan");
        });
        ++duid;
    }
}

// As above, but C's resend under the new password fails (its rows stored
// with the reply cut, or its upload of another record's file refused); A
// and B take the new password and resend, A's file reaching the service.
// C's resend is then retried with no receive before it: it must not put
// the older file it keeps to be read over A's there, where A's quiet
// receive would fetch nothing and every other installation would hold the
// older file or await A's for ever.
TEST_P(SyncClaimTest, APasswordChangesRetriedResendNeverPutsAnOlderFileOverANewerOne)
{
    const struct {
        const char* label;
        const char* endpoint;
        json reply;
    } cases[] = {
        {"rows stored, reply cut", "saveSyncDiff.php", {{"store", true}, {"mode", "truncate"}}},
        {"upload 500", "saveAttachment.php", {{"status", 500}, {"body", "oops"}}},
    };
    // A file of C's own, so that its resend has an upload to fail.
    c.vault.AddRecord(4, 1004, "mail", 100);
    c.Attach(4, "c.pdf", 'c', "c's file");
    ASSERT_TRUE(c.vault.db->WriteRecord(c.Record(4)));
    std::int32_t duid = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        ReplaceWithAFailedUpload(duid);
        ASSERT_EQ(Run(c, false), kSyncComplete);
        ChangePassword(c, duid);
        server.Script(k.endpoint, k.reply);
        EXPECT_NE(Sync(c), kSyncComplete);
        server.Script(k.endpoint, json::object());
        ASSERT_TRUE(c.vault.db->IsResendPending());
        for (ClaimDevice* at : {&a, &b}) {
            TakeNewPassword(*at);
            ASSERT_EQ(Sync(*at), kSyncComplete);
        }
        ASSERT_EQ(Run(c, false), kSyncComplete);
        ASSERT_FALSE(c.vault.db->IsResendPending());
        ExpectTheNewFileEverywhere(duid, k.label);
        ++duid;
    }
}

// As above, with two password changes in a row while A is away: C's, then
// B's, each resend carrying the older file again. Each resend's rows are
// newer than A's copy; the older file must still go as older than A's, or
// A, taking the last password, gives its file up to it.
TEST_P(SyncClaimTest, TwoPasswordChangesInARowNeverMakeTheOlderFilePassForANewerOne)
{
    ReplaceWithAFailedUpload(5);
    ASSERT_TRUE(b.Record(5)->IsAttachmentAwaited());
    ASSERT_NO_FATAL_FAILURE(TwoPasswordChangesInARow());
    ExpectTheNewFileEverywhere(5, "two changes");
}

// B and C keep the older file the service sends with A's newer row to be
// read, awaiting A's. C then removes the attachment; B, not having received
// that, stars or edits its copy (also while its receive of the removal
// downloads, the change committed between the download and the merge). B's
// row must not bring back the claim it awaited the file of: the removal is
// the last word on the file, and A's file, never sent, stays out. No
// installation ends awaiting a file. Also when B's next sync takes a
// password changed on C meanwhile: its resend goes before any receive,
// also when B's last receive, before the removal, had no send after it.
TEST_P(SyncClaimTest, AChangeOfACopyAwaitingAFileNeverBringsBackAnAttachmentRemovedSince)
{
    const std::function<void(CRecord&)> star = [](CRecord& record) { record.SetFavorite(true); };
    const std::function<void(CRecord&)> edit = [](CRecord& record) {
        ASSERT_TRUE(record.SetFieldValueRaw(0, "bank (b's)"));
    };
    const struct {
        const char* label;
        std::function<void(CRecord&)> change;
        bool duringTheReceive;
        bool passwordTaken;
        bool receivedAlone;
    } cases[] = {
        {"star", star, false, false, false},
        {"edit", edit, false, false, false},
        {"star while the receive downloads", star, true, false, false},
        {"star, then a password taken", star, false, true, false},
        {"edit, then a password taken", edit, false, true, false},
        {"a receive alone, a star, then a password taken", star, false, true, true},
    };
    std::int32_t duid = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        ReplaceWithAFailedUpload(duid);
        ASSERT_TRUE(b.Record(duid)->IsAttachmentAwaited());
        if (k.receivedAlone) {
            ASSERT_EQ(Run(b, false), kSyncComplete);
        }
        c.Change(duid, 120, [](CRecord& record) { ASSERT_TRUE(record.RemoveAttachment()); });
        ASSERT_EQ(Sync(c), kSyncComplete);
        if (k.duringTheReceive) {
            ASSERT_EQ(Run(b, false,
                          [&](CCloudSyncDriver& driver) {
                              driver.afterDownload = [&] { b.Change(duid, 130, k.change); };
                          }),
                      kSyncComplete);
            ASSERT_TRUE(b.Record(duid)->IsFavorite());
        } else {
            b.Change(duid, 130, k.change);
        }
        if (k.passwordTaken) {
            ChangePassword(c, duid);
            ASSERT_EQ(Sync(c), kSyncComplete);
            TakeNewPassword(b);
            TakeNewPassword(a);
            oldPassword = newPassword;
        }
        ASSERT_EQ(Sync(b), kSyncComplete);
        SettleThenCheckEach(k.label, {&a, &c, &b}, [&](ClaimDevice& at) {
            const CRecord* got = at.Record(duid);
            ASSERT_NE(got, nullptr);
            EXPECT_FALSE(got->HasAttachment());
            EXPECT_FALSE(got->IsAttachmentAwaited());
            EXPECT_EQ(got->GetModTime(), 130);
            EXPECT_EQ(ClaimFileText(at.AttachmentPath(duid)), "<none>");
        });
        ++duid;
    }
}

// C and A each attach a file to record 5 without receiving the other's: A
// last. A's row reaches the service, its file does not. C then receives
// A's row, which claims a file the service has not got, and sends its own
// under it (it cannot tell A's row from an edit of a copy awaiting C's
// file); B takes C's file as that row's. A, the last writer, must still win
// everywhere: B and C must not keep holding A's row as read with C's file.
TEST_P(SyncClaimTest, TheLastOfTwoAttachmentsMadeAtOnceWinsWhenItsUploadFailed)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    for (ClaimDevice* at : {&a, &b, &c})
        ASSERT_EQ(Sync(*at), kSyncComplete);
    c.Attach(5, "c.pdf", 'c', "c's file");
    c.Change(5, 110, [](CRecord&) {});
    a.Attach(5, "a.pdf", 'a', "a's file");
    a.Change(5, 120, [](CRecord&) {});
    server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
    EXPECT_NE(Sync(a), kSyncComplete);
    server.Script("saveAttachment.php", json::object());
    for (ClaimDevice* at : {&c, &b, &a})
        ASSERT_EQ(Sync(*at), kSyncComplete);
    SettleThenCheckEach("two attachments", {&c, &b, &a}, [](ClaimDevice& at) {
        const CRecord* got = at.Record(5);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->GetAttachmentName().GetRaw(), "a.pdf");
        EXPECT_EQ(got->GetAttachmentKey().GetRaw(), std::string(CRecord::kAttachmentKeyLength, 'a'));
        EXPECT_FALSE(got->IsAttachmentAwaited());
        EXPECT_EQ(ClaimFileText(at.AttachmentPath(5)), "a's file");
    });
    EXPECT_EQ(a.Record(5)->GetModTime(), c.Record(5)->GetModTime());
}

// A replaces the file of record 5 at 102 and has not sent it when two
// password changes elsewhere (C's, then B's) resend the older copy a second
// newer each: the service's row then has A's time and the older file as its
// own. A, taking the last password, keeps its change (unsent, it gives way
// only to a newer row) and sends it again a second later: B and C, holding
// a row of that time with its file, would never fetch A's file otherwise.
TEST_P(SyncClaimTest, AFileReplacedAtTheTimePasswordChangesResentTheOlderOneReachesEveryInstallation)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    const auto attach = [&](const char* name, const char* key, const std::string& content) {
        a.Attach(5, name, 'x', content);
        ASSERT_TRUE(a.Record(5)->SetAttachmentKey(key));
    };
    attach("old.pdf", "old key", "old file");
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    for (ClaimDevice* at : {&a, &b, &c})
        ASSERT_EQ(Sync(*at), kSyncComplete);
    attach("new.pdf", "new key", "new file");
    a.Change(5, 102, [](CRecord&) {});
    ASSERT_NO_FATAL_FAILURE(TwoPasswordChangesInARow());
    ExpectTheNewFileEverywhere(5, "replaced at the resends' time");
    EXPECT_EQ(a.Record(5)->GetModTime(), b.Record(5)->GetModTime());
}

// C attaches a file, which reaches the service and B; B then loses its
// copy. A, which never received the attachment, stars its stale copy: that
// row drops the attachment, and the service its file. B's edit of its copy
// claims a file B cannot send and the service no longer holds: it takes
// what the newer row has, no attachment, as one awaiting the file does.
// Also when B's edit is committed between its receive's download and its
// merge, and when it goes in the retried resend of a password B changed,
// which no receive precedes, its file lost after the change. Every
// installation ends alike, B's text kept, none awaiting a file nobody sends.
TEST_P(SyncClaimTest, AnEditOfACopyWhoseFileWentMissingFollowsARowThatDroppedIt)
{
    const auto edit = [](CRecord& record) { ASSERT_TRUE(record.SetFieldValueRaw(0, "edited")); };
    enum class Way { Before, DuringTheReceive, InARetriedResend };
    const struct {
        const char* label;
        Way way;
    } cases[] = {
        {"edit", Way::Before},
        {"edit while the receive downloads", Way::DuringTheReceive},
        {"edit in a retried resend", Way::InARetriedResend},
    };
    std::int32_t duid = 5;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        a.vault.AddRecord(duid, 1000 + duid, "bank", 100);
        ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(duid)));
        for (ClaimDevice* at : {&a, &b, &c})
            ASSERT_EQ(Sync(*at), kSyncComplete);
        c.Attach(duid, "c.pdf", 'c', "c's file");
        c.Change(duid, 110, [](CRecord&) {});
        ASSERT_EQ(Sync(c), kSyncComplete);
        ASSERT_EQ(Sync(b), kSyncComplete);
        ASSERT_EQ(ClaimFileText(b.AttachmentPath(duid)), "c's file");
        a.Change(duid, 120, [](CRecord& record) { record.SetFavorite(true); });
        if (k.way != Way::DuringTheReceive)
            b.Change(duid, 130, edit);
        if (k.way == Way::InARetriedResend) {
            ASSERT_EQ(Run(b, false), kSyncComplete);
            ChangePassword(b, duid);
            server.Script("saveSyncDiff.php", {{"status", 503}, {"body", "busy"}});
            EXPECT_NE(Sync(b), kSyncComplete);
            server.Script("saveSyncDiff.php", json::object());
            password.Set(oldPassword);
        }
        ASSERT_TRUE(fs::remove(b.AttachmentPath(duid)));
        ASSERT_EQ(Sync(a), kSyncComplete);
        if (k.way == Way::InARetriedResend) {
            password.Set(newPassword);
            ASSERT_EQ(Sync(b), kSyncComplete);
            TakeNewPassword(a);
            TakeNewPassword(c);
            oldPassword = newPassword;
        } else if (k.way == Way::DuringTheReceive) {
            ASSERT_EQ(Run(b, false,
                          [&](CCloudSyncDriver& driver) {
                              driver.afterDownload = [&] { b.Change(duid, 130, edit); };
                          }),
                      kSyncComplete);
            ASSERT_EQ(Sync(b), kSyncComplete);
        } else {
            ASSERT_EQ(Sync(b), kSyncComplete);
        }
        SettleThenCheckEach(k.label, {&c, &a, &b}, [&](ClaimDevice& at) {
            const CRecord* got = at.Record(duid);
            ASSERT_NE(got, nullptr);
            EXPECT_FALSE(got->HasAttachment());
            EXPECT_FALSE(got->IsAttachmentAwaited());
            EXPECT_EQ(ClaimFileText(at.AttachmentPath(duid)), "<none>");
            EXPECT_EQ(got->GetFieldValue(0).GetRaw(), "edited");
        });
        ++duid;
    }
}

// A restores a backup holding record 5's older file, which C replaced
// since: the service puts that file back under its old definition, and A's
// own upload of it fails. B, keeping it to be read, changes the master
// password right after a receive, so its resend carries it again. C, whose
// copy holds the newer file, takes the password: its copy, resent as it
// is, is refused, and must not send its file over the restored one. Every
// installation ends with the backup's file.
TEST_P(SyncClaimTest, ACopyResentAsItIsNeverPutsItsFileOverARestoredOne)
{
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    a.vault.db->SetMasterPassword(oldPassword);
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.Attach(5, "old.pdf", 'o', "backed-up file");
    ASSERT_TRUE(a.Record(5)->SetAttachmentKey("old key"));
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    for (ClaimDevice* at : {&a, &b, &c})
        ASSERT_EQ(Sync(*at), kSyncComplete);
    ASSERT_EQ(CCloudClient::GetInstance().BackupRecords(), 1);
    c.Attach(5, "new.pdf", 'n', "newer file");
    c.Change(5, 120, [](CRecord&) {});
    for (ClaimDevice* at : {&c, &a, &b})
        ASSERT_EQ(Sync(*at), kSyncComplete);
    ASSERT_EQ(ClaimFileText(a.AttachmentPath(5)), "newer file");

    const fs::path files = a.folders.files;
    SetAttachmentFolderProvider([files] { return files; });
    CAppPrefMgr::GetInstance()->GetPrefs()->SetPasswordTime(true, a.lastSync);
    ASSERT_TRUE(RestoreCloudBackup(*a.vault.db, "bk0001", a.folders));
    a.lastSync = CAppPrefMgr::GetInstance()->GetPrefs()->GetPasswordTime(true);
    ASSERT_EQ(ClaimFileText(a.AttachmentPath(5)), "backed-up file");
    server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
    EXPECT_NE(Sync(a), kSyncComplete);
    server.Script("saveAttachment.php", json::object());

    ASSERT_EQ(Run(b, false), kSyncComplete);
    ASSERT_EQ(ClaimFileText(b.AttachmentPath(5)), "backed-up file");
    ChangePassword(b, 1);
    ASSERT_EQ(Sync(b), kSyncComplete);
    TakeNewPassword(c);
    ASSERT_EQ(Sync(c), kSyncComplete);
    TakeNewPassword(a);
    oldPassword = newPassword;
    SettleThenCheckEach("restored", {&a, &b, &c}, [](ClaimDevice& at) {
        const CRecord* got = at.Record(5);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->GetAttachmentName().GetRaw(), "old.pdf");
        EXPECT_EQ(got->GetAttachmentKey().GetRaw(), "old key");
        EXPECT_EQ(ClaimFileText(at.AttachmentPath(5)), "backed-up file");
    });
}

// B keeps the older file the service sends with A's newer row (whose own
// file never came) to be read, awaiting A's. B's copy then goes missing:
// the next receive brings it back, still awaiting, and A's file replaces
// it once it comes.
TEST_P(SyncClaimTest, AnOlderFileKeptToBeReadComesBackWhenLost)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.Attach(5, "old.pdf", 'o', "old file");
    ASSERT_TRUE(a.vault.db->WriteRecord(a.Record(5)));
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    a.Attach(5, "new.pdf", 'n', "new file");
    a.Change(5, 110, [](CRecord&) {});
    server.Script("saveAttachment.php", {{"status", 500}, {"body", "oops"}});
    EXPECT_NE(Sync(a), kSyncComplete);
    server.Script("saveAttachment.php", json::object());
    ASSERT_EQ(Sync(b), kSyncComplete);
    EXPECT_TRUE(b.Record(5)->IsAttachmentAwaited());
    ASSERT_TRUE(fs::remove(b.AttachmentPath(5)));
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(ClaimFileText(b.AttachmentPath(5)), "old file");
    EXPECT_TRUE(b.Record(5)->IsAttachmentAwaited());
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(ClaimFileText(b.AttachmentPath(5)), "new file");
    EXPECT_FALSE(b.Record(5)->IsAttachmentAwaited());
}

INSTANTIATE_TEST_SUITE_P(Service, SyncClaimTest,
                         ::testing::Values(ServiceFiles::kKeepLastStored, ServiceFiles::kRefuseOlderThanRow),
                         ServiceFilesName);
