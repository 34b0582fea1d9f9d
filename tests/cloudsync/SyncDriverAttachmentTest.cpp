// Attachment files in a sync: a file missing here is fetched back and one
// that failed to upload is sent again, neither deleted; a newer row without
// an attachment drops the old file; a file not moved in is fetched again.

#include "SyncDriverFixture.h"

#include <string>

namespace fs = std::filesystem;
using nlohmann::json;

// A file missing here is no removal: the record's row keeps the claim, the
// service keeps the file and the next receive fetches it back, while the
// other device keeps its copy. A person's later removal elsewhere still wins.
TEST_P(SyncDriverFilesTest, AMissingAttachmentFileIsFetchedBackNotRemoved)
{
    a.AddWithAttachment(5, "bank", "the scan");
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(ReadText(b.AttachmentPath(5)), "the scan");

    fs::remove(a.AttachmentPath(5));
    EditRecord(a, 5, "bank (starred)", 110);
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_EQ(DecodeBase64(LastSentRecords(server).first[0][15]), "1");
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ExpectBothHoldTheScan("bank (starred)", "the scan");

    CRecord* removed = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_TRUE(removed->RemoveAttachment());
    EditRecord(b, 5, "bank (no scan)", 120);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_FALSE(a.vault.db->GetRecordList().FindByDUID(5)->HasAttachment());
    EXPECT_FALSE(fs::exists(a.AttachmentPath(5)));
}

// A's new attachment did not upload; B got the row without the file and
// then changed the record. B's rows keep the claim, so A keeps its file,
// sends it again, and B gets it: the file is never deleted. Also when A's
// next sync sends first (a send after a save, a password taken): the
// service keeps B's newer row (status 2), and A's record stays pending
// until the receive it leads to, so its file still goes.
TEST_P(SyncDriverFilesTest, AFailedUploadIsSentAgainNotDeleted)
{
    FailAUploadThenEditOnB();
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ExpectBothHoldTheScan("bank (b's)", "a's file");
}

TEST_P(SyncDriverFilesTest, AFailedUploadIsSentAgainWhenASendComesFirst)
{
    FailAUploadThenEditOnB();
    ASSERT_EQ(Run(a, true), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ExpectBothHoldTheScan("bank (b's)", "a's file");
}

// A new attachment whose rows the service stored while the reply was lost,
// or whose file it refused, stays pending through the service's echo of
// its row and goes again with its file; another device then gets it.
TEST_P(SyncDriverFilesTest, AttachmentStaysPendingUntilItsUploadIsConfirmed)
{
    const struct {
        const char* label;
        const char* endpoint;
        json reply;
    } cases[] = {
        {"rows stored, reply cut", "saveSyncDiff.php", {{"store", true}, {"mode", "truncate"}}},
        {"rows stored, reply empty", "saveSyncDiff.php", {{"store", true}, {"body", ""}}},
        {"file refused", "saveAttachment.php", {{"body", "Access Denied"}}},
    };
    std::int32_t duid = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        a.AddWithAttachment(duid, c.label, std::string("file of ") + c.label);
        server.Script(c.endpoint, c.reply);
        EXPECT_NE(Run(a, true), kSyncComplete);
        server.Script(c.endpoint, json::object());
        ASSERT_EQ(Sync(a), kSyncComplete);
        EXPECT_FALSE(HasPendingChanges(*a.vault.db));
        ++duid;
    }
    ASSERT_EQ(Run(b, false), kSyncComplete);
    duid = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadText(b.AttachmentPath(duid)), std::string("file of ") + c.label);
        EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(duid)->GetAttachmentName().GetRaw(), "scan.pdf");
        ++duid;
    }
}

// A newer row without an attachment, received with the zip that still holds
// the record's older file: the record ends without an attachment, never
// naming a file it does not have.
TEST_P(SyncDriverFilesTest, NewerRowWithoutAttachmentDropsTheOlderFile)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    AttachOnA("older file");
    ASSERT_EQ(Sync(a), kSyncComplete);
    // B edits its copy, which never had the file, later.
    EditRecord(b, 5, "bank (b's)", 120);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        const CRecord* got = client->vault.db->GetRecordList().FindByDUID(5);
        EXPECT_EQ(got->GetFieldValue(0).GetRaw(), "bank (b's)");
        EXPECT_FALSE(got->HasAttachment());
        EXPECT_FALSE(fs::exists(client->AttachmentPath(5)));
    }
}

// An attachment that cannot be moved in after the commit fails the receive
// and keeps the last sync time, so the next receive brings the file.
TEST_P(SyncDriverFilesTest, AttachmentNotMovedInIsFetchedAgain)
{
    a.AddWithAttachment(5, "bank", "server copy");
    ASSERT_EQ(Sync(a), kSyncComplete);
    // A folder in the file's place refuses the move.
    fs::create_directories(b.AttachmentPath(5) / "blocker");
    EXPECT_EQ(Run(b, false), kSyncSideFilesFailed);
    EXPECT_EQ(b.lastSync, 0);
    fs::remove_all(b.AttachmentPath(5));
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EXPECT_EQ(ReadText(b.AttachmentPath(5)), "server copy");
}
