// Custom icons in a sync: a waiting icon goes once its number was checked,
// and two installations' icons under one number both keep their pictures.

#include "SyncDriverFixture.h"

#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::json;

// A new custom icon goes only once a receive checked its number against the
// service's icons, then at every send, also when no row waits. A send alone
// before that (the send after a save) keeps it waiting. B's icon took the
// number A's already holds there: B's send after a save, which has a row
// to send, receives first, and B's icon moves aside there instead of
// replacing A's picture.
TEST_F(SyncDriverTest, WaitingIconGoesOnlyOnceAReceiveCheckedItsNumber)
{
    MakeWaitingIcon(a, 1001, "red");
    ASSERT_FALSE(HasPendingChanges(*a.vault.db));
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_TRUE(fs::exists(a.folders.icons / "SyncIcons" / "1001.png"));
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_FALSE(fs::exists(a.folders.icons / "SyncIcons" / "1001.png"));

    MakeWaitingIcon(b, 1001, "blue");
    CRecord* record = b.vault.AddRecord(6, 1006, "with icon", 100);
    record->SetHasCustomFields(true);
    record->SetIconId(1001);
    ASSERT_TRUE(b.vault.db->WriteRecord(record));
    ASSERT_EQ(Run(b, true), kSyncComplete);
    EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(6)->GetIconId(), 1002);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);
    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        EXPECT_EQ(ReadText(client->folders.icons / "1001.png"), "red");
        EXPECT_EQ(ReadText(client->folders.icons / "1002.png"), "blue");
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(6)->GetIconId(), 1002);
    }
}

// Two devices each made custom icon 1001 before either synced. B's, still
// waiting to be sent, moves to a free number with the record that shows it
// before A's takes 1001; both pictures then stand everywhere. A's own icon
// coming back while its acknowledgement was lost is no collision.
TEST_F(SyncDriverTest, CollidingCustomIconsKeepBothPictures)
{
    AddWaitingIcon(a, 1001, 5, "a's picture");
    AddWaitingIcon(b, 1001, 6, "b's picture");
    server.Script("saveCustomIcon.php", {{"store", true}, {"body", ""}});
    ASSERT_EQ(Sync(a), kSyncComplete);
    server.Script("saveCustomIcon.php", json::object());
    ASSERT_TRUE(fs::exists(a.folders.icons / "SyncIcons" / "1001.png"));
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(a), kSyncComplete);

    for (Client* client : {&a, &b}) {
        SCOPED_TRACE(client == &a ? "a" : "b");
        EXPECT_EQ(ReadText(client->folders.icons / "1001.png"), "a's picture");
        EXPECT_EQ(ReadText(client->folders.icons / "1002.png"), "b's picture");
        EXPECT_FALSE(fs::exists(client->folders.icons / "1003.png"));
        EXPECT_FALSE(fs::exists(client->folders.icons / "SyncIcons" / "1001.png"));
        EXPECT_FALSE(fs::exists(client->folders.icons / "SyncIcons" / "1002.png"));
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1001);
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(6)->GetIconId(), 1002);
        EXPECT_FALSE(HasPendingChanges(*client->vault.db));
        EXPECT_EQ(client->vault.File(), client->vault.Memory());
    }
}

// Both clients made icon 1001; B's record showing its own came to A before
// B's icon, whose upload failed. A's icon moves aside at that receive, so A
// never shows its picture for B's record, and when A's upload fails and
// B's icon comes first, A's move takes only A's own record along.
TEST_F(SyncDriverTest, ARowShowingTheNumberOfAWaitingIconMovesItAside)
{
    AddWaitingIcon(a, 1001, 5, "a's picture");
    AddWaitingIcon(b, 1001, 6, "b's picture");
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_EQ(Sync(b), kSyncSideFilesFailed);
    server.Script("saveCustomIcon.php", json::object());
    ASSERT_EQ(Run(a, false), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(6)->GetIconId(), 1001);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1002);
    EXPECT_EQ(ReadText(a.folders.icons / "1002.png"), "a's picture");
    server.Script("saveAttachment.php", {{"status", 503}, {"body", "busy"}});
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    (void)Run(a, true);
    server.Script("saveAttachment.php", json::object());
    server.Script("saveCustomIcon.php", json::object());
    SettleAndExpectIcons(b, {{1001, "b's picture"}, {1002, "a's picture"}}, {{5, 1002}, {6, 1001}});
}

// A and B each made icon 1001 for record 5, B later. B's row and icon
// reach the service first; at A's receive B's newer row shows 1001 meaning
// B's picture, so A's icon moves aside without it and B's choice stands.
TEST_F(SyncDriverTest, ANewerRowChoosingAnIconUnderTheSameNumberKeepsItsPicture)
{
    BothChooseANewIcon1001ForRecord5();
    ASSERT_EQ(Sync(b), kSyncComplete);
    SettleAndExpectIcons(a, {{1001, "b's picture"}, {1002, "a's picture"}}, {{5, 1001}});
}

// As above, A's row and icon first: B's icon moves to 1002 and B's newer
// row goes with it. A, not having received it, edits the record again, its
// row still showing 1001, A's picture. No row of B's ever showed 1001 on the
// service, so at B that row means A's picture, and A's later edit stands.
TEST_F(SyncDriverTest, ALaterRowShowingTheNumberAnIconMovedFromKeepsItsPicture)
{
    BothChooseANewIcon1001ForRecord5();
    ASSERT_EQ(Sync(a), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(b.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1002);
    EditRecord(a, 5, "a's edit", 130);
    ASSERT_EQ(Run(a, true), kSyncComplete);
    SettleAndExpectIcons(b, {{1001, "a's picture"}, {1002, "b's picture"}}, {{5, 1001}});
    for (Client* client : {&a, &b})
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "a's edit");
}

// A's receive checked its icon 1001, but its send failed. B's icon then
// took 1001 on the service. A's send after a save must not upload A's over
// it on that old check (B's picture would be gone everywhere): the receive
// it makes first finds B's and moves A's aside.
TEST_F(SyncDriverTest, AnIconCheckHoldsOnlyForTheSendRightAfterIt)
{
    AddWaitingIcon(a, 1001, 5, "a's picture");
    ASSERT_EQ(Run(a, false), kSyncComplete);
    server.Script("saveSyncDiff.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_NE(Run(a, true), kSyncComplete);
    server.Script("saveSyncDiff.php", json::object());
    AddWaitingIcon(b, 1001, 6, "b's picture");
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Run(a, true), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1002);
    SettleAndExpectIcons(a, {{1001, "b's picture"}, {1002, "a's picture"}}, {{5, 1002}, {6, 1001}});
}

// Both checked their icon 1001 against the service at once. A's record 5
// came to B showing 1001 without A's icon, whose upload failed, after B's
// took 1001 there. B edits the record while A moves its icon to 1002 for
// B's: B's newer row still shows 1001, now B's picture. A gives it 1002
// again and sends it back, so B's edit stays and the record keeps A's
// picture.
TEST_F(SyncDriverTest, ARowThatMissedAnIconMoveTakesTheNewNumber)
{
    AddWaitingIcon(a, 1001, 5, "a's picture");
    AddWaitingIcon(b, 1001, 6, "b's picture");
    ASSERT_EQ(Run(a, false), kSyncComplete);
    ASSERT_EQ(Run(b, false), kSyncComplete);
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_EQ(Run(a, true), kSyncSideFilesFailed);
    server.Script("saveCustomIcon.php", json::object());
    ASSERT_EQ(Run(b, true), kSyncComplete);
    ASSERT_EQ(Run(b, false), kSyncComplete);
    EditRecord(b, 5, "b's edit", 120);
    ASSERT_EQ(Sync(a), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1002);
    SettleAndExpectIcons(b, {{1001, "b's picture"}, {1002, "a's picture"}}, {{5, 1002}, {6, 1001}});
    for (Client* client : {&a, &b})
        EXPECT_EQ(client->vault.db->GetRecordList().FindByDUID(5)->GetFieldValue(0).GetRaw(), "b's edit");
}

// A's icon 1001 collides with B's, which is on the service, in the same
// receive that brings B's record showing B's icon 1002, whose upload
// failed. A's
// icon moves past 1002: under it A would show its own picture for B's
// record, and A's row and upload would carry it on.
TEST_F(SyncDriverTest, AnIconMovesPastNumbersTheReceivedRowsShow)
{
    AddWaitingIcon(b, 1001, 6, "b's first");
    ASSERT_EQ(Sync(b), kSyncComplete);
    ASSERT_EQ(Sync(b), kSyncComplete);
    AddWaitingIcon(b, 1002, 7, "b's second");
    server.Script("saveCustomIcon.php", {{"status", 503}, {"body", "busy"}});
    EXPECT_EQ(Sync(b), kSyncSideFilesFailed);
    server.Script("saveCustomIcon.php", json::object());
    AddWaitingIcon(a, 1001, 5, "a's picture");
    ASSERT_EQ(Run(a, false), kSyncComplete);
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetIconId(), 1003);
    EXPECT_FALSE(fs::exists(a.folders.icons / "1002.png"));
    SettleAndExpectIcons(a, {{1001, "b's first"}, {1002, "b's second"}, {1003, "a's picture"}},
                         {{5, 1003}, {6, 1001}, {7, 1002}});
}
