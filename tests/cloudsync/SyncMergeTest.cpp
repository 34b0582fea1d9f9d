/*
 * Merges rows as a sync reply would bring them into a scratch vault and compares the outcome with
 * expected text, both in the lists in memory and in the database file. The setup holds the vault,
 * the received rows and the merge's results; one call takes the lock, lets types, categories and
 * then records fill a single batch, and applies it. What must happen after the commit, such as
 * removing files or telling the person, is left in the results object, which the tests read and
 * clear before merging again. The last tests cover the sending side: pending changes are
 * collected, the vault is edited meanwhile, and the service's answers are applied against what was
 * collected.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SyncVault.h"
#include "cloudsync/SyncDriver.h"
#include "support/FakeDispatchLoop.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace {

// The expected strings show these flags as a sum: 1 for deleted, 2 for synced, 16 for local-only.
// So 18 is local-only and synced, 3 is a deletion the service knows, and 0 is a live change still
// to be sent.
constexpr std::uint32_t kDeleted = kFlagDeleted;
constexpr std::uint32_t kSynced = kFlagSynced;
constexpr std::uint32_t kLocal = kFlagLocalOnly;

// Makes the comparison independent of the order of the records, while a record listed twice still
// counts twice. It splits at each blank, so "7:edited there:2:100 " becomes "7:edited" and
// "there:2:100"; both sides are split alike.
std::multiset<std::string> Tokens(const std::string& text)
{
    std::multiset<std::string> tokens;
    std::istringstream words(text);
    // Extraction fails at the end of the text, so the trailing blank after the last record yields
    // no empty token.
    for (std::string word; words >> word;)
        tokens.insert(word);
    return tokens;
}

// A plain struct rather than only a fixture, so that a table-driven test can build a new vault for
// each row. The order of the members matters, since they are built from top to bottom and
// destroyed in reverse.
struct MergeSetup {
    // A downloaded record as the reply reader makes them: marked synced.
    CRecord* Server(std::int32_t duid, std::uint64_t uid, const char* value, std::int32_t modTime,
                    std::uint32_t flags = 0)
    {
        // The owner keeps the object alive and the list gets its pointer, so callers may go on
        // changing the returned record until the merge runs.
        auto* record = owner.Adopt(std::make_unique<CRecord>());
        record->SetLocalId(duid);
        record->SetUid(MakeUidFromNumber(uid));
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning a pointer does not allow.
        EXPECT_TRUE(record->SetFieldValueRaw(0, value));
        record->SetModTime(modTime);
        record->SetAllFlags(flags | kSynced);
        downloaded.AddItem(record);
        return record;
    }
    // Item appears in no parameter, so callers must name it; List is deduced from the list they
    // pass.
    template <typename Item, typename List>
    void ServerNamed(List& list, std::uint64_t uid, const wchar_t* name, std::int32_t modTime, std::uint32_t flags = 0)
    {
        list.AddItem(owner.Adopt(vault.NamedItem<Item>(uid, name, modTime, flags | kSynced)));
    }

    // Merges what was set up and applies it; the files follow as the
    // receive moves them.
    bool Merge(bool firstSync = false)
    {
        // Held until the function returns, so the decisions written into the batch and the commit
        // that carries them out work on the same state of the vault.
        auto lock = vault.db->Lock();
        SyncBatch batch;
        // Types and categories go before records: a received record may link to a type from the
        // same download, and one kept over its deletion has a new UID that the linked records must
        // follow. All three calls share the batch, so they are committed or refused together.
        MergeTypes(*vault.db, types, batch, files);
        MergeCategories(*vault.db, categories, batch, files);
        // A DUID in withAttachment means that the server's row claims a file; the callback says
        // whether that file came. The tests here leave `received` empty, so a claimed file counts
        // as one that did not come.
        MergeRecords(
            *vault.db, downloaded, firstSync, withAttachment,
            [this](std::int32_t duid) { return received.contains(duid); }, batch, files);
        // Until this call the merge has only been prepared. A false result means the engine
        // refused the write, and then lists, database and attachment files stay as they were.
        return vault.db->ApplySyncBatch(batch);
    }

    // Declared before the vault, so the master password is in place when the vault is built and is
    // withdrawn only after the vault is gone.
    CScopedMasterPassword password;
    CScratchFolder scratch;
    // Its initializer uses scratch, which must therefore stay declared above it.
    SyncVault vault{scratch / "vault"};
    // Declared above the three lists so that it is destroyed after them: they hold pointers to the
    // items it owns.
    CItemOwner owner;
    CRecordList downloaded;
    CTypesList types;
    CCategoryList categories;
    // DUIDs whose received row claims an attachment.
    std::set<std::int32_t> withAttachment;
    // DUIDs whose attachment file came with the download.
    std::set<std::int32_t> received;
    // What the merge leaves for its caller: files to remove or install, retired DUIDs, and what
    // was kept over a deletion. A test that merges twice assigns a new one in between, so that the
    // second result can be read alone.
    MergedFiles files;
};

class SyncMergeTest : public ::testing::Test, public MergeSetup {};

} // namespace

// Each case: the vault's record, the server's row, and what the vault (in
// memory and in its file) then holds.
TEST_F(SyncMergeTest, RecordMergeFollowsTheRule)
{
    // Expected text is DUID, first field, flags and modification time for each record, with a
    // blank after it. "*" stands for a DUID drawn during the merge, and an empty text means that
    // the vault ends with no record.
    const struct Case {
        const char* name;
        std::function<void(MergeSetup&)> setUp;
        const char* expected;
    } cases[] = {
        {"equal times: the server's copy wins over a synced one",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "local", 100, kSynced);
             t.Server(7, 70, "server", 100);
         },
         "7:server:2:100 "},
        {"equal times: a change not yet sent stays, pending",
         [](MergeSetup& t) {
             // The tie at 100 goes to our copy only because its flags are 0: replacing it would
             // lose a change the service has not seen. The case above has the same times, but a
             // synced copy, and there the server's row wins.
             t.vault.AddRecord(7, 70, "local", 100);
             t.Server(7, 70, "server", 100);
         },
         "7:local:0:100 "},
        {"a strictly newer server copy wins over a change not yet sent",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "local", 100);
             t.Server(7, 70, "server", 101);
         },
         "7:server:2:101 "},
        {"a newer copy claiming a file that did not come: ours stays pending, to be sent with its file",
         [](MergeSetup& t) {
             CRecord* local = t.vault.AddRecord(7, 70, "local", 100);
             ASSERT_TRUE(local->SetAttachmentNameRaw("scan.pdf"));
             ASSERT_TRUE(t.vault.db->WriteRecord(local));
             t.Server(7, 70, "server", 200);
             // The row wins on 200 against 100, but 7 is in withAttachment and not in `received`.
             // The vault therefore takes the server's content with flags 0, so that the next send
             // carries it together with the file we hold.
             t.withAttachment.insert(7);
         },
         "7:server:0:200 "},
        {"the same for a synced copy: it is the service's to send",
         [](MergeSetup& t) {
             CRecord* local = t.vault.AddRecord(7, 70, "local", 100, kSynced);
             ASSERT_TRUE(local->SetAttachmentNameRaw("scan.pdf"));
             ASSERT_TRUE(t.vault.db->WriteRecord(local));
             t.Server(7, 70, "server", 200);
             // Same times and same absent file, but our copy was synced, so the result has flag 2:
             // nothing here is left to send.
             t.withAttachment.insert(7);
         },
         "7:server:2:200 "},
        {"local one second newer stays, pending",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "local", 101);
             t.Server(7, 70, "server", 100);
         },
         "7:local:0:101 "},
        {"server deletion beats a newer synced copy",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "local", 500, kSynced);
             // Our stamp of 500 is newer than 100 and still loses: a synced copy holds nothing
             // that the service does not have.
             t.Server(7, 70, "gone", 100, kDeleted);
         },
         ""},
        {"and a copy pending that holds what the deletion holds (enciphered again), whatever the stamps",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "gone", 900);
             // The deleted row carries the content as the deleting device had it. Both texts are
             // "gone", so our pending copy has nothing of its own to save, even stamped 900
             // against 100.
             t.Server(7, 70, "gone", 100, kDeleted);
         },
         ""},
        {"and a newer change not sent of its marks alone (a star): its texts are the deleted row's",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "gone", 500, kFlagFavorite);
             t.Server(7, 70, "gone", 100, kDeleted);
         },
         ""},
        {"a deletion not yet sent gives way to a row holding a change it did not see, whatever the stamps",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "as deleted", 2000, kDeleted);
             // The deletion was made over "as deleted", while the row holds "edited there". The
             // different text decides, so 100 beats 2000 and the record comes back live.
             t.Server(7, 70, "edited there", 100);
         },
         "7:edited there:2:100 "},
        {"but stands over a row holding what it deleted (a star elsewhere)",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "as deleted", 100, kDeleted);
             // The star is not counted as a change of content. With equal texts the stamps decide,
             // 100 against 50, and our deletion stays with flag 1, still to be sent.
             t.Server(7, 70, "as deleted", 50, kFlagFavorite);
         },
         "7:as deleted:1:100 "},
        {"local-only is neither overwritten",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "mine", 50, kLocal);
             t.Server(7, 70, "server", 100);
         },
         "7:mine:16:50 "},
        {"nor deleted",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "mine", 50, kLocal);
             t.Server(7, 70, "gone", 100, kDeleted);
         },
         "7:mine:16:50 "},
        {"an unknown deleted record is ignored", [](MergeSetup& t) { t.Server(9, 90, "gone", 100, kDeleted); }, ""},
        {"a new record arrives synced", [](MergeSetup& t) { t.Server(9, 90, "new", 100); }, "9:new:2:100 "},
        {"same DUID, other UID: both kept, the local one moved and pending",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "local", 300);
             // The UID tells whether two rows are the same record; the DUID is only the number it
             // is filed under. Here UIDs 70 and 71 share number 7: the server's record keeps it,
             // and ours gets a drawn number with its own time, 300.
             t.Server(7, 71, "server", 100);
         },
         "7:server:2:100 *:local:0:300 "},
        {"the moved record was synced: it is pending again, the service never saw its new DUID",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "local", 300, kSynced);
             t.Server(7, 71, "server", 100);
         },
         "7:server:2:100 *:local:0:300 "},
        {"a moved local-only record keeps its state: it never goes to the service",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "mine", 300, kLocal | kSynced);
             // Flags 18 are 16 plus 2: unlike the synced record above, the moved one does not lose
             // its synced mark, because clearing it would only matter for something to be sent.
             t.Server(7, 71, "server", 100);
         },
         "7:server:2:100 *:mine:18:300 "},
        {"our deletion not yet sent, another record's deletion under its DUID: ours moves, still to be sent",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "gone", 300, kDeleted);
             // Nothing in the vault has UID 71, so that deletion leaves no row. Our own deletion
             // of UID 70 gives up number 7 and goes on waiting with flag 1 under a new one.
             t.Server(7, 71, "other", 100, kDeleted);
         },
         "*:gone:1:300 "},
        {"a deletion under one DUID deletes the record's copy moved under another, to be sent",
         [](MergeSetup& t) {
             t.vault.AddRecord(8, 70, "copy", 300, kSynced);
             // The deletion finds our copy by UID 70 although the numbers differ. Number 8 stays
             // as a deletion with the received stamp 400 and without the synced mark, because the
             // service has yet to hear that 8 is gone too.
             t.Server(7, 70, "gone", 400, kDeleted);
         },
         "8:copy:1:400 "},
        {"and such a copy in the same download",
         [](MergeSetup& t) {
             t.Server(8, 70, "copy", 300);
             t.Server(7, 70, "gone", 400, kDeleted);
         },
         "8:copy:1:400 "},
        {"but not a local-only one",
         [](MergeSetup& t) {
             t.vault.AddRecord(8, 70, "mine", 300, kLocal);
             t.Server(7, 70, "gone", 400, kDeleted);
         },
         "8:mine:16:300 "},
        {"a record another device moved aside first follows it there, under no third DUID",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "local", 300, kSynced);
             t.Server(8, 70, "local", 300);
             // UID 70 now stands under 8 on the server and 71 under 7. Our copy takes number 8
             // from its own row before 7 is filled, so no number is drawn and the devices end up
             // alike.
             t.Server(7, 71, "other", 400);
         },
         "7:other:2:400 8:local:2:300 "},
        {"whichever row comes first; a change of ours not yet sent stays pending there",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "edited", 350);
             t.Server(7, 71, "other", 400);
             // The rows come in the opposite order to the case above and give the same numbers.
             // Our edit, 350 against 300, keeps its text and stays pending under 8.
             t.Server(8, 70, "local", 300);
         },
         "7:other:2:400 8:edited:0:350 "},
        {"deleted where another device moved it: moved aside as a deletion, to be sent, never live",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "local", 300, kSynced);
             t.Server(7, 71, "other", 400);
             // UID 70 loses number 7 to UID 71 and is deleted by the row under 8. It ends under a
             // drawn number with flag 1 and the stamp 500 of that deletion, so it does not come
             // back to life by being moved.
             t.Server(8, 70, "gone", 500, kDeleted);
         },
         "7:other:2:400 *:local:1:500 "},
        {"a record live under two DUIDs comes once, under the newer row's",
         [](MergeSetup& t) {
             t.Server(8, 70, "moved", 300);
             // Two live rows name UID 70; the one stamped 400 beats 300, and number 8 is not added
             // at all.
             t.Server(7, 70, "again", 400);
         },
         "7:again:2:400 "},
        {"our copy goes where its newer row is",
         [](MergeSetup& t) {
             t.vault.AddRecord(8, 70, "moved", 300, kSynced);
             t.Server(7, 70, "again", 400);
         },
         "7:again:2:400 "},
        {"and the record standing there moves aside",
         [](MergeSetup& t) {
             t.vault.AddRecord(8, 71, "moved", 300, kSynced);
             t.vault.AddRecord(7, 70, "other", 200, kSynced);
             // Two moves in one merge: UID 71 goes from 8 to 7, where its newer row is, which
             // pushes UID 70 out of 7 to a drawn number, pending with its old time 200.
             t.Server(7, 71, "again", 400);
         },
         "7:again:2:400 *:other:0:200 "},
        {"a newer change of ours stays, its older row elsewhere passed over",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "edited", 450);
             t.Server(8, 70, "moved", 300);
         },
         "7:edited:0:450 "},
        {"on equal times the higher DUID keeps it, on every device alike",
         [](MergeSetup& t) {
             t.vault.AddRecord(7, 70, "here", 300, kSynced);
             // Both stamps are 300, so 9 wins over 7. The rule uses only numbers that each device
             // can see, so the devices reach the same answer without asking one another.
             t.Server(9, 70, "there", 300);
         },
         "9:there:2:300 "},
        {"a repeated row counts once",
         [](MergeSetup& t) {
             t.Server(9, 90, "first", 100);
             // Number and UID are both repeated, so the first row counts, although the second is
             // stamped 200 against 100.
             t.Server(9, 90, "second", 200);
         },
         "9:first:2:100 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new vault and empty lists for each row of the table, so no case sees what an earlier
        // one stored.
        MergeSetup t;
        c.setUp(t);
        ASSERT_TRUE(t.Merge());
        // A renumbered record's DUID is drawn: it stands as "*".
        std::string expected = c.expected;
        // In the cases that use "*", the moved record is the one with UID 70, so its drawn number
        // can be looked up by that UID.
        const CRecord* local = nullptr;
        for (auto* item : t.vault.db->GetRecordList().Items())
            if (item->GetUid() == MakeUidFromNumber(70))
                local = static_cast<const CRecord*>(item);
        // If no record has UID 70, the star stays in the expected text and the comparison below
        // fails, as it should.
        if (const auto star = expected.find('*'); star != std::string::npos && local != nullptr)
            expected.replace(star, 1, std::to_string(local->GetLocalId()));
        // The order of the records is left open against the expected text, but memory and file
        // must match each other exactly.
        EXPECT_EQ(Tokens(t.vault.Memory()), Tokens(expected));
        EXPECT_EQ(t.vault.Memory(), t.vault.File());
    }
}

// Server wins: its copy without attachment takes the local file away after
// the commit; a file that came moves in. A newer or local-only copy keeps
// its file. A renumbered record takes its file along.
// A deletion never takes an edit nobody sent: the edit stays as a new
// record (another DUID and UID, pending, with its attachment file), the
// deleted record goes and its DUID is retired, and the person is told once
// after the commit.
TEST_F(SyncMergeTest, DeletionKeepsAnEditNotSentAsANewRecord)
{
    // Work posted to the window thread waits in this fake loop until RunPending is called, which
    // lets the test check that nothing was shown before that.
    CScopedFakeDispatcher dispatch;
    CScopedRecordingUI ui;
    CRecord* edited = vault.AddRecord(7, 70, "edited here", 500);
    ASSERT_TRUE(edited->SetAttachmentNameRaw("scan.pdf"));
    ASSERT_TRUE(edited->SetAttachmentKey("key of the scan"));
    // AddRecord stored the row before the attachment name and key were set, so it is written again
    // to bring the file in step with memory.
    ASSERT_TRUE(vault.db->WriteRecord(edited));
    SyncVault::WriteAttachment(7, "the scan");
    vault.AddRecord(8, 80, "also edited", 600);
    // The deleted rows hold "as it was", which differs from both local texts. That difference is
    // what marks the local copies as changes worth keeping.
    Server(7, 70, "as it was", 400, kDeleted);
    Server(8, 80, "as it was", 400, kDeleted);
    ASSERT_TRUE(Merge());
    EXPECT_EQ(files.keptOverDeletion, 2u);
    EXPECT_EQ(files.retired.size(), 2u);
    const std::string memory = vault.Memory();
    EXPECT_EQ(memory, vault.File());
    // The kept records have drawn numbers and new UIDs, so they are found by their text. Two
    // records with the same text would fall together here, and the count of 2 below would fail.
    std::map<std::string, const CRecord*> kept;
    for (CBaseItem* item : vault.db->GetRecordList().Items())
        kept[static_cast<const CRecord*>(item)->GetFieldValue(0).GetRaw()] = static_cast<const CRecord*>(item);
    ASSERT_EQ(kept.size(), 2u) << memory;
    for (const auto& [value, record] : kept) {
        SCOPED_TRACE(value);
        // Each record is checked against both old numbers: the retired DUID of one must not be
        // drawn for the other either.
        EXPECT_NE(record->GetLocalId(), 7);
        EXPECT_NE(record->GetLocalId(), 8);
        EXPECT_NE(record->GetUid(), MakeUidFromNumber(70));
        EXPECT_NE(record->GetUid(), MakeUidFromNumber(80));
        EXPECT_FALSE(record->IsSynced());
        EXPECT_FALSE(record->IsDeleted());
    }
    ASSERT_EQ(kept.count("edited here"), 1u);
    ASSERT_EQ(kept.count("also edited"), 1u);
    EXPECT_TRUE(kept["edited here"]->HasAttachment());
    EXPECT_EQ(kept["edited here"]->GetAttachmentKey().GetRaw(), "key of the scan");
    // Attachment files are found by DUID, so keeping the scan means moving it from 7 to the new
    // number; nothing may remain under 7.
    EXPECT_EQ(SyncVault::FileText(kept["edited here"]->GetLocalId()), "the scan");
    EXPECT_EQ(SyncVault::FileText(7), "<none>");
    EXPECT_FALSE(kept["also edited"]->HasAttachment());
    // Told once, on the window thread, after the commit.
    EXPECT_TRUE(ui->messages.empty());
    TellEditsKeptOverDeletions(files);
    dispatch.Loop().RunPending();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages.front().args.at(0), kEditKeptOverDeletionText);
    // The next receive of the same deletions finds nothing to keep.
    files = MergedFiles{};
    // The lists still hold the two deletions. Their UIDs are no longer in the vault, so they count
    // as unknown records, and neither a second copy nor a second message comes of them.
    ASSERT_TRUE(Merge());
    EXPECT_EQ(files.keptOverDeletion, 0u);
    EXPECT_EQ(vault.Memory(), memory);
}

// A received deletion meets a record changed here and not sent: what the
// change holds decides, whatever the stamps. The deletion may be stamped
// before the change, ahead of it (a deletion right after a change is
// stamped 1,000 s ahead), or be made later than an edit made offline here.
// A change of texts, links or attachment is kept as a new record with its
// file and the person is told once; a star or a view alone goes with the
// record.
TEST(SyncMergeDeletionTest, WhatTheChangeHoldsDecidesNotTheStamps)
{
    // The edit is stamped 100,000 and the deletions 99,997, 100,997 and 100,600: one older than
    // the edit and two newer. Each change below must come out the same for all three.
    constexpr std::int32_t kEdit = 100'000;
    const struct Stamp {
        const char* name;
        std::int32_t deletion;
    } stamps[] = {
        {"deletion stamped before the edit", kEdit - 3},
        {"deletion stamped 1,000 s ahead", kEdit - 3 + 1000},
        {"deletion made after an offline edit", kEdit + 600},
    };
    const UID home = MakeUidFromNumber(0x201);
    const UID work = MakeUidFromNumber(0x202);
    const struct Change {
        const char* name;
        // Whether the record had an attachment before the change. The deletion's row carries the
        // same name and key, so only what `make` does sets the two apart.
        bool baseHasFile;
        // Changes the local record, and its file where needed; stamping it and marking it pending
        // is done once for all changes in the loop below.
        std::function<void(CRecord&)> make;
        bool kept;
        const char* text;
        const char* file; // the kept record's attachment bytes
    } changes[] = {
        {"text edited", true, [](CRecord& r) { EXPECT_TRUE(r.SetFieldValueRaw(2, "new password")); }, true, "bank",
         "old scan"},
        {"moved to another category", true, [&](CRecord& r) { r.SetCategoryUid(work); }, true, "bank", "old scan"},
        {"attachment added", false,
         [](CRecord& r) {
             EXPECT_TRUE(r.SetAttachmentNameRaw("scan.pdf"));
             EXPECT_TRUE(r.SetAttachmentKey("new key"));
             SyncVault::WriteAttachment(7, "new scan");
         },
         true, "bank", "new scan"},
        {"attachment replaced", true,
         [](CRecord& r) {
             // The name stays "scan.pdf", so a comparison of names alone would find no change
             // here. The different key is what shows that the file was replaced.
             EXPECT_TRUE(r.SetAttachmentKey("new key"));
             SyncVault::WriteAttachment(7, "new scan");
         },
         true, "bank", "new scan"},
        {"attachment removed", true,
         [](CRecord& r) {
             // Removing an attachment is a change as well: the record must be kept, but without a
             // file.
             EXPECT_TRUE(r.SetAttachmentNameRaw(""));
             EXPECT_TRUE(r.SetAttachmentKey(""));
             std::filesystem::remove(SyncVault::FilePath(7));
         },
         true, "bank", "<none>"},
        {"star only", true, [](CRecord& r) { r.SetFavorite(true); }, false, "", ""},
        {"viewed only", true,
         [](CRecord& r) {
             // A higher view count and a later viewed time hold nothing to save, so the record
             // goes with the deletion.
             r.SetViewCount(r.GetViewCount() + 1);
             r.SetViewedTime(kEdit);
         },
         false, "", ""},
    };
    for (const Stamp& stamp : stamps) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(stamp.name) + ", " + change.name);
            CScopedFakeDispatcher dispatch;
            CScopedRecordingUI ui;
            MergeSetup t;
            std::filesystem::remove(SyncVault::FilePath(7));
            t.vault.AddCategory(0x201, L"Home", 50, kSynced);
            t.vault.AddCategory(0x202, L"Work", 50, kSynced);
            // The record as both installations had it, and as the deletion
            // carries it.
            const auto base = [&](CRecord& r) {
                // Applied to the local record and to the deletion's row alike, so that both start
                // from the same content.
                EXPECT_TRUE(r.SetFieldValueRaw(2, "old password"));
                EXPECT_TRUE(r.SetNotes("notes"));
                r.SetCategoryUid(home);
                if (change.baseHasFile) {
                    EXPECT_TRUE(r.SetAttachmentNameRaw("scan.pdf"));
                    EXPECT_TRUE(r.SetAttachmentKey("old key"));
                }
            };
            CRecord* local = t.vault.AddRecord(7, 70, "bank", kEdit - 50, kSynced);
            base(*local);
            // The vault's record holds a pointer to its category beside the UID that `base` sets;
            // both must name the same category.
            local->SetCategoryItem(t.vault.db->GetCategoryList().FindByUID(home));
            if (change.baseHasFile)
                SyncVault::WriteAttachment(7, "old scan");
            // The change here, pending.
            change.make(*local);
            // A change can set only the category's UID, because it does not see the vault. The
            // pointer is brought in line here, before the row is written.
            if (local->GetCategoryUid() == work)
                local->SetCategoryItem(t.vault.db->GetCategoryList().FindByUID(work));
            local->SetModTime(kEdit);
            // Clearing the synced mark makes this an edit not yet sent; with the mark left on, the
            // deletion would win in each case.
            local->SetSynced(false);
            ASSERT_TRUE(t.vault.db->WriteRecord(local));
            base(*t.Server(7, 70, "bank", stamp.deletion, kDeleted));
            // Copied before the merge, because record 7 leaves the list and `local` must not be
            // read after that.
            const std::string password = local->GetFieldValue(2).GetRaw();
            const UID category = local->GetCategoryUid();

            ASSERT_TRUE(t.Merge());
            TellEditsKeptOverDeletions(t.files);
            dispatch.Loop().RunPending();
            EXPECT_EQ(t.vault.Memory(), t.vault.File());
            // Number 7 is retired whether or not the change was kept: a kept edit goes on under
            // another number and UID.
            EXPECT_EQ(t.files.retired.count(7), 1u);
            EXPECT_EQ(t.vault.db->GetRecordList().FindByDUID(7), nullptr);
            EXPECT_EQ(t.vault.db->GetRecordList().FindByUID(MakeUidFromNumber(70)), nullptr);
            const auto& records = t.vault.db->GetRecordList();
            if (!change.kept) {
                EXPECT_EQ(records.GetCount(), 0);
                EXPECT_EQ(t.files.keptOverDeletion, 0u);
                EXPECT_TRUE(ui->messages.empty());
                continue;
            }
            ASSERT_EQ(records.GetCount(), 1);
            const CRecord* kept = records.GetRecordAt(0);
            EXPECT_EQ(kept->GetFieldValue(0).GetRaw(), change.text);
            EXPECT_FALSE(kept->IsSynced());
            EXPECT_FALSE(kept->IsDeleted());
            // The file was already here, or there is none, so the new record must not wait for a
            // download.
            EXPECT_FALSE(kept->IsAttachmentAwaited());
            EXPECT_NE(kept->GetUid(), MakeUidFromNumber(70));
            EXPECT_EQ(kept->GetFieldValue(2).GetRaw(), password);
            EXPECT_EQ(kept->GetCategoryUid(), category);
            EXPECT_EQ(kept->HasAttachment(), std::string(change.file) != "<none>");
            EXPECT_EQ(SyncVault::FileText(kept->GetLocalId()), change.file);
            EXPECT_EQ(SyncVault::FileText(7), "<none>");
            EXPECT_EQ(t.files.keptOverDeletion, 1u);
            ASSERT_EQ(ui->messages.size(), 1u);
            EXPECT_EQ(ui->messages.front().args.at(0), kEditKeptOverDeletionText);
            // The file lies under a drawn number that the cleanup for 7 at the top of the loop
            // does not reach.
            std::filesystem::remove(SyncVault::FilePath(kept->GetLocalId()));
        }
    }
}

// A deletion under one DUID meets our copy of the record moved aside under
// another, holding a change not sent: the change is kept as a new record
// with its file, and the copy's DUID carries the deletion to the service.
TEST_F(SyncMergeTest, ADeletionElsewhereKeepsAChangeOfACopyUnderAnotherDuid)
{
    // Our copy has UID 70 under number 8, while the deletion comes under 7, so only the UID
    // connects them.
    CRecord* copy = vault.AddRecord(8, 70, "edited here", 300);
    ASSERT_TRUE(copy->SetAttachmentNameRaw("scan.pdf") && copy->SetAttachmentKey("key"));
    ASSERT_TRUE(vault.db->WriteRecord(copy));
    SyncVault::WriteAttachment(8, "the scan");
    Server(7, 70, "as it was", 400, kDeleted);
    ASSERT_TRUE(Merge());
    EXPECT_EQ(files.keptOverDeletion, 1u);
    EXPECT_EQ(vault.Memory(), vault.File());
    // Number 8 is not retired but turned into a pending deletion that still has UID 70: this is
    // how the service learns that its row under 8 must go. The edit lives on beside it under a new
    // number and UID.
    const CRecord* deletion = vault.db->GetRecordList().FindByDUID(8);
    ASSERT_NE(deletion, nullptr);
    EXPECT_TRUE(deletion->IsDeleted());
    EXPECT_FALSE(deletion->IsSynced());
    EXPECT_EQ(deletion->GetUid(), MakeUidFromNumber(70));
    const CRecord* kept = nullptr;
    for (CBaseItem* item : vault.db->GetRecordList().Items())
        if (!item->IsDeleted())
            kept = static_cast<const CRecord*>(item);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetFieldValue(0).GetRaw(), "edited here");
    EXPECT_NE(kept->GetUid(), MakeUidFromNumber(70));
    EXPECT_FALSE(kept->IsSynced());
    EXPECT_EQ(SyncVault::FileText(kept->GetLocalId()), "the scan");
    // The deletion under 8 and the kept edit, and nothing under 7.
    EXPECT_EQ(vault.db->GetRecordList().GetCount(), 2);
    std::filesystem::remove(SyncVault::FilePath(kept->GetLocalId()));
}

TEST_F(SyncMergeTest, AttachmentFilesFollowTheWinningCopy)
{
    vault.AddRecord(1, 10, "older", 100);
    vault.AddRecord(2, 20, "newer", 300);
    vault.AddRecord(3, 30, "mine", 100, kLocal);
    // The pointer is used again after the merge: a moved record is the same object with another
    // number, not a copy.
    CRecord* moved = vault.AddRecord(4, 40, "moved", 100);
    for (std::int32_t duid : {1, 2, 3, 4})
        SyncVault::WriteAttachment(duid, "file " + std::to_string(duid));
    for (std::int32_t duid : {1, 2, 3})
        Server(duid, duid * 10, "server", 200);
    // UID 41 claims number 4, which pushes out our UID 40 together with its file.
    Server(4, 41, "stranger", 200);
    ASSERT_TRUE(Merge());
    // Only record 1 lost to the server's row, 200 against 100. Its file is merely listed here for
    // the caller, whereas the file of the moved record is already under its new number when the
    // merge returns.
    EXPECT_EQ(files.remove, (std::set<std::int32_t>{1}));
    EXPECT_TRUE(files.install.empty());
    EXPECT_EQ(SyncVault::FileText(2), "file 2");
    EXPECT_EQ(SyncVault::FileText(3), "file 3");
    ASSERT_NE(moved->GetLocalId(), 4);
    EXPECT_EQ(SyncVault::FileText(moved->GetLocalId()), "file 4");
    EXPECT_EQ(SyncVault::FileText(4), "<none>");
}

// Types and categories: deletion regardless of times, local newer kept,
// equal times replaced unless the local change is not yet sent, an unknown
// deleted one added as deleted and synced.
TEST_F(SyncMergeTest, TypesAndCategoriesMerge)
{
    // Against the rows below: 200 beats 199, the tie at 100 replaces the synced "Old", the tie at
    // 300 leaves the unsent "Renamed here", and the deletion stamped 10 takes "Doomed" at 900,
    // whose name is the same on both sides.
    vault.AddType(0x101, L"Kept", 200);
    vault.AddType(0x102, L"Old", 100, kSynced);
    vault.AddCategory(0x201, L"Doomed", 900);
    vault.AddCategory(0x203, L"Renamed here", 300);
    ServerNamed<CTypeItem>(types, 0x101, L"KeptServer", 199);
    ServerNamed<CTypeItem>(types, 0x102, L"Replaced", 100);
    // The vault does not know this type, yet it is stored, with flags 3. An unknown deleted
    // record, in contrast, leaves nothing behind.
    ServerNamed<CTypeItem>(types, 0x103, L"Ghost", 50, kDeleted);
    ServerNamed<CCategoryItem>(categories, 0x201, L"Doomed", 10, kDeleted);
    ServerNamed<CCategoryItem>(categories, 0x202, L"Fresh", 10);
    ServerNamed<CCategoryItem>(categories, 0x203, L"Echo", 300);
    ASSERT_TRUE(Merge());
    EXPECT_EQ(vault.Memory(), "CFresh:2 CRenamed here:0 TGhost:3 TKept:0 TReplaced:2 ");
    EXPECT_EQ(vault.Memory(), vault.File());
}

// A received deletion of a type or category meets one of ours: a change of
// ours not sent (its name, or a type's fields) is kept as a new one, pending,
// whatever the stamps; every record linked to the deleted one follows it
// (one whose received row only dropped the link too, and one received still
// naming it), and the person is told once. One without such a change goes.
TEST(SyncMergeDeletionTest, ATypeOrCategoryChangedHereOutlivesItsDeletionElsewhere)
{
    const UID deleted = MakeUidFromNumber(0x301);
    const struct Case {
        const char* name;
        bool type;
        const wchar_t* here;
        std::uint32_t flags;
        // Our item is stamped 1000, so 2000 is a newer deletion and 500 an older one; the outcome
        // must depend only on the flags and on what the item holds.
        std::int32_t deletion;
        const wchar_t* field; // a type's third field name here
        bool kept;
    } cases[] = {
        {"a category renamed here, deletion stamped 1,000 s ahead", false, L"Renamed", 0, 2000, L"", true},
        {"a category renamed here, deletion older", false, L"Renamed", 0, 500, L"", true},
        {"a type renamed here, deletion stamped ahead", true, L"Renamed", 0, 2000, L"", true},
        {"a type whose field name changed here", true, L"Work", 0, 2000, L"PIN", true},
        {"a category pending that holds what was deleted", false, L"Work", 0, 500, L"", false},
        {"a type pending that holds what was deleted", true, L"Work", 0, 2000, L"", false},
        {"a category synced", false, L"Work", kSynced, 500, L"", false},
        {"a category deleted here too", false, L"Renamed", kDeleted, 500, L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScopedFakeDispatcher dispatch;
        CScopedRecordingUI ui;
        MergeSetup t;
        std::shared_ptr<CExBaseItem> item;
        if (c.type) {
            auto type = SyncVault::NamedItem<CTypeItem>(0x301, c.here, 1000, c.flags);
            ASSERT_TRUE(type->SetFieldName(2, c.field));
            ASSERT_TRUE(t.vault.db->InsertType(type));
            // The deletion's row always carries the name "Work" and no changed field name.
            // "Renamed" or the field name "PIN" on our side is therefore a difference it did not
            // see.
            t.ServerNamed<CTypeItem>(t.types, 0x301, L"Work", c.deletion, kDeleted);
        } else {
            t.vault.AddCategory(0x301, c.here, 1000, c.flags);
            t.ServerNamed<CCategoryItem>(t.categories, 0x301, L"Work", c.deletion, kDeleted);
        }
        // Looks the item up in the vault's lists, so it can be used only after the type or
        // category has been added above.
        const auto link = [&](CRecord& record) {
            if (c.type) {
                record.SetTypeItem(t.vault.db->GetTypesList().FindByUID(deleted));
            } else {
                record.SetCategoryItem(t.vault.db->GetCategoryList().FindByUID(deleted));
            }
        };
        // 1 synced, not in the download; 2 edited here; 3 unlinked by the
        // deleting device; 4 sent by a device that had not the deletion.
        link(*t.vault.AddRecord(1, 10, "untouched", 100, kSynced));
        link(*t.vault.AddRecord(2, 20, "edited here", 900));
        link(*t.vault.AddRecord(3, 30, "unlinked there", 100, kSynced));
        // The links were set after AddRecord had stored the rows, so the rows are written again;
        // otherwise the file would not know them.
        for (const std::int32_t duid : {1, 2, 3})
            ASSERT_TRUE(t.vault.db->WriteRecord(t.vault.db->GetRecordList().FindByDUID(duid)));
        t.Server(3, 30, "unlinked there", 1500);
        // Record 4 is new to this vault and names the deleted item by UID only. It must end with
        // the new item's UID and with a pointer to it.
        CRecord* sent = t.Server(4, 40, "sent elsewhere", 1500);
        if (c.type)
            sent->SetTypeUid(deleted);
        else
            sent->SetCategoryUid(deleted);
        ASSERT_TRUE(t.Merge());
        EXPECT_EQ(t.vault.Memory(), t.vault.File());
        TellEditsKeptOverDeletions(t.files);
        dispatch.Loop().RunPending();

        // Types and categories are kept in lists of different classes; the casts give both
        // branches one common type, so the checks below serve for both.
        const CBaseList& list = c.type ? static_cast<const CBaseList&>(t.vault.db->GetTypesList())
                                       : static_cast<const CBaseList&>(t.vault.db->GetCategoryList());
        EXPECT_EQ(list.FindByUID(deleted), nullptr);
        if (!c.kept) {
            EXPECT_EQ(list.GetCount(), 0);
            EXPECT_TRUE(ui->messages.empty());
            EXPECT_TRUE(t.files.typesKeptAs.empty() && t.files.categoriesKeptAs.empty());
            continue;
        }
        ASSERT_EQ(list.GetCount(), 1);
        const auto* kept = static_cast<const CExBaseItem*>(list.GetAt(0));
        EXPECT_EQ(kept->GetName().GetText(), c.here);
        EXPECT_FALSE(kept->IsSynced());
        EXPECT_FALSE(kept->IsDeleted());
        if (c.type) {
            EXPECT_EQ(static_cast<const CTypeItem*>(kept)->GetFieldName(2).GetText(), c.field);
        }
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages.front().args.at(0), kItemKeptOverDeletionText);
        std::string rows;
        // The four records had different states before, but each must now name the kept item by
        // UID and by pointer. Each is also pending, because the service still has the old link or
        // none.
        for (const std::int32_t duid : {1, 2, 3, 4}) {
            SCOPED_TRACE(duid);
            const CRecord* record = t.vault.db->GetRecordList().FindByDUID(duid);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(c.type ? record->GetTypeUid() : record->GetCategoryUid(), kept->GetUid());
            const CExBaseItem* linked = c.type ? static_cast<const CExBaseItem*>(record->GetTypeItem())
                                               : static_cast<const CExBaseItem*>(record->GetCategoryItem());
            EXPECT_EQ(linked, kept);
            EXPECT_FALSE(record->IsSynced());
            // Builds the text the database shell is expected to print, one "DUID|UID" line for
            // each record, to prove that the new links reached the file as well as memory.
            rows += std::to_string(duid) + "|" + UidToHexString(kept->GetUid()) + "\n";
        }
        EXPECT_EQ(t.vault.Shell(c.type ? "SELECT DUID, TYPEUID FROM RECORDSTABLE ORDER BY DUID;"
                                       : "SELECT DUID, CATEGORYUID FROM RECORDSTABLE ORDER BY DUID;"),
                  rows);
        // The same deletion received again keeps nothing more.
        t.files = MergedFiles{};
        // The deleted UID is no longer in the list, so there is nothing left to keep. The item
        // kept the first time must still be the same object.
        ASSERT_TRUE(t.Merge());
        EXPECT_TRUE(t.files.typesKeptAs.empty() && t.files.categoriesKeptAs.empty());
        EXPECT_EQ(list.FindByUID(kept->GetUid()), kept);
    }
}

// A received record links to the vault's type and category, else to those
// of the same download; one named nowhere leaves the local record's link
// as it was, and a new record keeps the bare identifier.
TEST_F(SyncMergeTest, RecordLinksComeFromTheVaultThenTheDownload)
{
    const UID vaultType = MakeUidFromNumber(0x101);
    const UID vaultCategory = MakeUidFromNumber(0x201);
    const UID newType = MakeUidFromNumber(0x102);
    const UID nowhere = MakeUidFromNumber(0xBB);
    vault.AddType(0x101, L"Web Logins", 50, kSynced);
    vault.AddCategory(0x201, L"Personal", 50, kSynced);
    // Sets pointer and UID together, since a record carries both and the checks below read both.
    const auto link = [this](CRecord& record, const UID& type, const UID& category) {
        record.SetTypeItem(vault.db->GetTypesList().FindByUID(type));
        record.SetTypeUid(type);
        record.SetCategoryItem(vault.db->GetCategoryList().FindByUID(category));
        record.SetCategoryUid(category);
    };
    for (const std::int32_t duid : {1, 2})
        link(*vault.AddRecord(duid, duid * 10, "local", 100, kSynced), vaultType, vaultCategory);
    ServerNamed<CTypeItem>(types, 0x102, L"Arrived", 50);
    // The row names the vault's items; the reply does not carry them.
    Server(1, 10, "edited elsewhere", 200)->SetTypeUid(vaultType);
    downloaded.FindByDUID(1)->SetCategoryUid(vaultCategory);
    // Names found nowhere.
    Server(2, 20, "edited elsewhere", 200)->SetTypeUid(nowhere);
    downloaded.FindByDUID(2)->SetCategoryUid(nowhere);
    // Its type is in neither the vault nor the download, and no earlier local record has a link to
    // fall back on. Only the bare UID is kept, with no type item behind it.
    Server(3, 30, "new", 200)->SetTypeUid(nowhere);
    // This type is in the same download. It can be linked because types are merged before records.
    Server(4, 40, "new", 200)->SetTypeUid(newType);
    ASSERT_TRUE(Merge());

    const struct {
        std::int32_t duid;
        UID type;
        bool typeLinked;
        UID category;
    } expected[] = {
        {1, vaultType, true, vaultCategory},
        {2, vaultType, true, vaultCategory},
        {3, nowhere, false, UID{}},
        {4, newType, true, UID{}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.duid);
        const CRecord* record = vault.db->GetRecordList().FindByDUID(e.duid);
        ASSERT_NE(record, nullptr);
        // Record 2 takes the new text from the server although its unknown links were not taken:
        // the links are decided apart from the content.
        EXPECT_EQ(record->GetFieldValue(0).GetRaw(), e.duid <= 2 ? "edited elsewhere" : "new");
        EXPECT_EQ(record->GetTypeUid(), e.type);
        // ASSERT, because the next check follows the pointer.
        ASSERT_EQ(record->GetTypeItem() != nullptr, e.typeLinked);
        if (e.typeLinked) {
            EXPECT_EQ(record->GetTypeItem()->GetUid(), e.type);
        }
        EXPECT_EQ(record->GetCategoryUid(), e.category);
    }
    // The file holds the same links.
    EXPECT_EQ(vault.Shell("SELECT DUID, TYPEUID, CATEGORYUID FROM RECORDSTABLE ORDER BY DUID;"),
              "1|0000000000000101|0000000000000201\n2|0000000000000101|0000000000000201\n"
              "3|00000000000000BB|0000000000000000\n4|0000000000000102|0000000000000000\n");
}

// First sync: the received records join the end of the list in the user's
// order; later ones take their sorted place.
TEST_F(SyncMergeTest, FirstSyncAppendsInSortOrder)
{
    vault.AddRecord(50, 500, "m-local", 10);
    // The order set for the list decides where a later record is put, and the one set for the
    // download decides the order in which a first sync adds its records.
    vault.db->GetRecordList().SetSortOrder(kSortByName, 0);
    Server(1, 10, "z", 10);
    Server(2, 20, "a", 10);
    downloaded.SetSortOrder(kSortByName, 0);
    // Sorted by name alone, "a" would come before "m-local". It comes after, because a first sync
    // adds "a" and "z" behind what is already there.
    ASSERT_TRUE(Merge(true));
    auto order = [this] {
        std::string names;
        for (auto* item : vault.db->GetRecordList().Items())
            names += static_cast<CRecord*>(item)->GetFieldValue(0).GetRaw() + " ";
        return names;
    };
    EXPECT_EQ(order(), "m-local a z ");
    // Only the new record may arrive the second time. The owner still holds the removed ones, so
    // the list can drop its pointers.
    downloaded.RemoveAll();
    Server(3, 30, "b", 10);
    // Without the first-sync flag "b" goes to its sorted place between "a" and "z", and the
    // records already listed are not moved.
    ASSERT_TRUE(Merge(false));
    EXPECT_EQ(order(), "m-local a b z ");
}

// A write the engine refuses changes nothing: not the lists, not the file,
// not the attachment files.
TEST_F(SyncMergeTest, FailedWriteChangesNothing)
{
    vault.AddRecord(1, 10, "local", 100);
    vault.AddType(0x101, L"Type", 100);
    SyncVault::WriteAttachment(1, "kept");
    Server(1, 10, "server", 200);
    Server(2, 20, "new", 200);
    ServerNamed<CTypeItem>(types, 0x101, L"Renamed", 200);
    // Refuses only the new record 2. The type and record 1 could have been written, so their
    // unchanged state below shows that the batch is applied as a whole or not at all. The empty
    // output means that the trigger was created.
    ASSERT_EQ(vault.Shell("CREATE TRIGGER refuse BEFORE INSERT ON RECORDSTABLE WHEN NEW.DUID = 2 "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              "");
    const std::string before = vault.Memory();
    EXPECT_FALSE(Merge());
    EXPECT_EQ(vault.Memory(), before);
    EXPECT_EQ(vault.File(), before);
    EXPECT_EQ(SyncVault::FileText(1), "kept");
}

// The acknowledgement marks only what still holds the content that was
// sent; other statuses (a record the service kept a newer row of too), and
// edits made meanwhile, stay pending.
TEST_F(SyncMergeTest, AcknowledgementKeepsLaterEditsPending)
{
    vault.AddRecord(1, 10, "sent", 100);
    CRecord* edited = vault.AddRecord(2, 20, "sent", 100);
    vault.AddRecord(3, 30, "refused", 100);
    vault.AddRecord(4, 40, "mine", 100, kLocal);
    vault.AddRecord(5, 50, "purged", 100);
    CRecord* reattached = vault.AddRecord(6, 60, "sent", 100);
    vault.AddRecord(7, 70, "older", 100);
    ASSERT_TRUE(reattached->SetAttachmentNameRaw("old.pdf"));
    ASSERT_TRUE(vault.db->WriteRecord(reattached));
    vault.AddType(0x101, L"Unfiled", 100);
    vault.AddType(0x102, L"Purged type", 100);
    vault.AddCategory(0x201, L"All Categories", 100);
    vault.AddCategory(0x202, L"Work", 100);

    // Keeps what was sent. The answers are applied against it, which is the only way to see that a
    // record was changed while the request was under way.
    CollectedChanges changes;
    CollectChanges(*vault.db, changes);
    // The seven include the local-only record 4, which goes out as a deletion. The service is to
    // hold no copy of it, while the vault's own record stays live.
    EXPECT_EQ(changes.records.GetCount(), 7);
    EXPECT_EQ(changes.types.GetCount(), 1);      // not "Unfiled"
    EXPECT_EQ(changes.categories.GetCount(), 1); // not "All Categories"
    EXPECT_TRUE(changes.records.FindByDUID(4)->IsDeleted());
    EXPECT_FALSE(vault.db->GetRecordList().FindByDUID(4)->IsDeleted());

    // Edited in the same second, between collecting and the reply; another
    // given a new attachment, which its row does not show.
    ASSERT_TRUE(edited->SetFieldValueRaw(0, "edited"));
    // The time stays 100, so the stamps cannot show this edit; only comparing the content with
    // what was sent does.
    ASSERT_TRUE(vault.db->WriteRecord(edited));
    ASSERT_TRUE(reattached->SetAttachmentNameRaw("new.pdf"));
    ASSERT_TRUE(vault.db->WriteRecord(reattached));

    // Records are named by their DUID in decimal, types and categories by their UID as 16 hex
    // digits. Record 99 is not in the vault, and its answer must be passed over.
    const std::vector<SyncResult> results = {
        {SyncResult::kRecord, "1", 1},
        {SyncResult::kRecord, "2", 1},
        {SyncResult::kRecord, "3", 4},
        {SyncResult::kRecord, "4", 6},
        {SyncResult::kRecord, "5", 6},
        {SyncResult::kRecord, "6", 1},
        {SyncResult::kRecord, "7", 2},
        {SyncResult::kRecord, "99", 1},
        {SyncResult::kType, "0000000000000102", 6},
        {SyncResult::kCategory, "0000000000000202", 2},
    };
    ASSERT_TRUE(ApplySyncResults(*vault.db, changes, results));
    // Record 1 becomes synced; 2 and 6 stay at 0 because they changed after collecting, and 3 and
    // 7 because of their status. Status 6 removes record 5 and type 0x102, but only marks the
    // local-only record 4 as synced, giving 18. Status 2 leaves record 7 pending, yet marks the
    // category "Work" as synced.
    EXPECT_EQ(vault.Memory(), "1:sent:2:100 2:edited:0:100 3:refused:0:100 4:mine:18:100 6:sent:0:100 7:older:0:100 "
                              "CAll Categories:0 CWork:2 TUnfiled:0 ");
    EXPECT_EQ(vault.Memory(), vault.File());
}

// Only pseudo items pending: nothing to send.
TEST_F(SyncMergeTest, PseudoItemsAreNeverPending)
{
    // These UIDs belong to ordinary types and categories in other tests, so it is the name that
    // makes an item a pseudo item. They have flags 0 like any unsent change and would otherwise
    // cause a send each time.
    vault.AddType(0x101, L"Unfiled", 100);
    vault.AddType(0x102, L"All Types", 100);
    vault.AddCategory(0x201, L"All Categories", 100);
    vault.AddCategory(0x202, L"Unfiled", 100);
    EXPECT_FALSE(HasPendingChanges(*vault.db));
    // One ordinary category beside them is enough, which shows that the pseudo items are skipped
    // and do not end the search.
    vault.AddCategory(0x203, L"Work", 100);
    EXPECT_TRUE(HasPendingChanges(*vault.db));
}
