/*
 * Runs CDatabaseObj against real vault files in the fixture's folder and checks both sides of it:
 * what a second object loads and what SQLite's own shell finds in the tables. Many tests seed the
 * file in an inner block with Fill and SaveAll, let that object go, and then work with a fresh
 * one, so nothing is answered from the first object's memory. The order of calls matters, because
 * an object that has not loaded, or failed to, may not save over a vault that holds items. The
 * later tests add pressure from outside: a trigger that refuses a row, damaged bytes, a lock held
 * by another process, a killed save and concurrent threads.
 */
#include "VaultFixture.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "storage/DatabaseMutex.h"
#include "support/LockingProcess.h"

namespace fs = std::filesystem;

TEST_F(VaultTest, NewFileHasNoRowsAndDefaults)
{
    CDatabaseObj db(folder / "sub" / "TarnwickDatabase.tdb");
    EXPECT_TRUE(fs::is_directory(folder / "sub")); // construction makes the folder
    // No information row has been stored yet, so 9 is the version the object starts with and not
    // one read from the file.
    EXPECT_EQ(db.GetKeyInfo().VERSION, 9);
    EXPECT_EQ(db.HasPassword(), PasswordPresence::None);
    EXPECT_FALSE(db.CheckPassword("anything"));
    // A vault without rows is a successful load with empty lists, not a read failure; the save
    // that follows depends on that difference.
    EXPECT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(db.GetRecordList().GetCount(), 0);
    ASSERT_TRUE(db.SaveAll());
    EXPECT_EQ(db.GetState(), CDatabaseObj::State::Loaded);
}

// The tables are the file format other versions read: columns and types.
TEST_F(VaultTest, SchemaIsTheFileFormat)
{
    CDatabaseObj db(VaultPath());
    Fill(db);
    ASSERT_TRUE(db.SaveAll());
    ASSERT_TRUE(db.StorePasswordCheckValue("vault master"));
    // Each entry is name:type:pk, in the form the query below builds. A pk of 1 marks the primary
    // key, so records are keyed by DUID while their UID is an ordinary column (UID:TEXT:0), unlike
    // categories and types, which are keyed by UID.
    const struct {
        const char* table;
        const char* columns;
    } tables[] = {
        {"CATEGORIESTABLE", "UID:TEXT:1,NAME:BLOB:0,FLAGS:INTEGER:0,DATESTAMP:INTEGER:0"},
        {"TYPESTABLE", "UID:TEXT:1,NAME:BLOB:0,ICONID:INTEGER:0,MASK:INTEGER:0,FIELD1:BLOB:0,FIELD2:BLOB:0,"
                       "FIELD3:BLOB:0,FIELD4:BLOB:0,FIELD5:BLOB:0,FIELD6:BLOB:0,FIELD7:BLOB:0,FIELD8:BLOB:0,"
                       "FIELD9:BLOB:0,FIELD10:BLOB:0,FLAGS:INTEGER:0,DATESTAMP:INTEGER:0"},
        {"RECORDSTABLE",
         "UID:TEXT:0,DUID:INTEGER:1,CATEGORYUID:TEXT:0,TYPEUID:TEXT:0,VALUE1:BLOB:0,VALUE2:BLOB:0,VALUE3:BLOB:0,"
         "VALUE4:BLOB:0,VALUE5:BLOB:0,VALUE6:BLOB:0,VALUE7:BLOB:0,VALUE8:BLOB:0,VALUE9:BLOB:0,VALUE10:BLOB:0,"
         "ATT_NAME:BLOB:0,ATT_KEY:BLOB:0,NOTES:BLOB:0,ISCUSTOM:INTEGER:0,ICONID:INTEGER:0,MASK:INTEGER:0,"
         "FIELD1:BLOB:0,FIELD2:BLOB:0,FIELD3:BLOB:0,FIELD4:BLOB:0,FIELD5:BLOB:0,FIELD6:BLOB:0,FIELD7:BLOB:0,"
         "FIELD8:BLOB:0,FIELD9:BLOB:0,FIELD10:BLOB:0,VIEWCOUNT:INTEGER:0,FLAGS:INTEGER:0,DATESTAMP:INTEGER:0"},
        {"EXT_RECORDSTABLE", "REC_DUID:INTEGER:1,ADDEDTIMESTAMP:INTEGER:0,VIEWEDTIMESTAMP:INTEGER:0,"
                             "RESERVED1:INTEGER:0,RESERVED2:INTEGER:0,RESERVED3:TEXT:0,RESERVED4:TEXT:0,"
                             "RESERVED5:BLOB:0"},
        {"DATABASEINFOTABLE", "VERSION:INTEGER:0,KEY1:BLOB:0,KEY2:BLOB:0"},
    };
    for (const auto& t : tables) {
        // The columns are joined in table order, so a column that moved fails here just as a
        // renamed or retyped one does. The shell ends its output with a line break, hence the one
        // added to the expected text.
        const std::string got = Shell(std::string("SELECT group_concat(name || ':' || type || ':' || pk, ',') FROM "
                                                  "pragma_table_info('") +
                                      t.table + "');");
        EXPECT_EQ(got, std::string(t.columns) + "\n") << t.table;
        // The stored statement is the one every version issues.
        const std::string sql = Shell(std::string("SELECT sql FROM sqlite_master WHERE name='") + t.table + "';");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. SQLite keeps the text of the statement, which is why the tab after the
        // bracket can be checked too.
        EXPECT_EQ(sql.rfind(std::string("CREATE TABLE ") + t.table + " (\t", 0), 0u) << sql;
    }
    // SQLite makes its own indexes for the TEXT primary keys and lists them with a NULL sql. The
    // condition leaves those out, so 0 means that no index was created by a statement.
    EXPECT_EQ(Shell("SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL;"), "0\n");
}

TEST_F(VaultTest, EveryColumnRoundTrips)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
        ASSERT_TRUE(db.StoreAccountEmail(L"user@example.com"));
        ASSERT_TRUE(db.StorePasswordCheckValue("vault master"));
        // Writing cleared the transient flag in memory too.
        EXPECT_FALSE(db.GetCategoryList().GetAt(0)->HasFlags(kFlagTransient));
    }
    // What the engine's own shell sees.
    EXPECT_EQ(Shell("SELECT UID, FLAGS, DATESTAMP FROM CATEGORIESTABLE WHERE UID='0000000000000033';"),
              "0000000000000033|34|1000\n");
    // UIDs are stored as 16 hexadecimal digits: 51 becomes ...33 and 18 becomes ...12. All zeros
    // stand for no category or no type, as in record 5.
    EXPECT_EQ(Shell("SELECT DUID, CATEGORYUID, TYPEUID, ICONID, MASK, VIEWCOUNT, FLAGS FROM RECORDSTABLE "
                    "ORDER BY DUID;"),
              "5|0000000000000000|0000000000000000|33|9|0|0\n"
              "2147483647|0000000000000033|0000000000000012|21|4|42|48\n");
    // The viewed time -1 lies in the file as 4294967295, its unsigned 32-bit form. quote() tells
    // an empty text or blob from NULL, which plain output would show alike; the reserved columns
    // must be empty and not NULL.
    EXPECT_EQ(Shell("SELECT REC_DUID, ADDEDTIMESTAMP, VIEWEDTIMESTAMP, RESERVED1, RESERVED2, quote(RESERVED3), "
                    "quote(RESERVED4), quote(RESERVED5) FROM EXT_RECORDSTABLE ORDER BY REC_DUID;"),
              "5|7|0|0|0|''|''|X''\n2147483647|1500000000|4294967295|0|0|''|''|X''\n");
    // The cipher works in blocks of 8 bytes and padding adds at least one byte, so the 16 bytes of
    // the address take 24. KEY2 stays 40 bytes long for the other passwords used further down as
    // well.
    EXPECT_EQ(Shell("SELECT VERSION, length(KEY1), length(KEY2) FROM DATABASEINFOTABLE;"), "9|24|40\n");
    // Texts are never stored in the clear.
    EXPECT_EQ(FileBytes().find("Business"), std::string::npos);
    // The search covers the raw bytes of the file, so it would also find clear text outside the
    // rows a query returns.
    EXPECT_EQ(FileBytes().find("value 1"), std::string::npos);

    // The password and the account name are asked for before Load: they come from the information
    // row and do not wait for the item lists.
    CDatabaseObj db(VaultPath());
    EXPECT_EQ(db.HasPassword(), PasswordPresence::Present);
    EXPECT_TRUE(db.CheckPassword("vault master"));
    EXPECT_FALSE(db.CheckPassword("Vault master"));
    EXPECT_EQ(db.GetUserNameText(), "user@example.com");
    ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    ASSERT_EQ(db.GetCategoryList().GetCount(), 2);
    ASSERT_EQ(db.GetTypesList().GetCount(), 2);
    ASSERT_EQ(db.GetRecordList().GetCount(), 2);

    const auto* business = db.GetCategoryList().FindByUID(MakeUidFromNumber(51));
    ASSERT_NE(business, nullptr);
    EXPECT_EQ(business->GetName().GetText(), L"Business");
    // Compared for equality and not with a mask, so a transient flag that had reached the file
    // would fail here.
    EXPECT_EQ(business->GetFlags(), kFlagSynced | kFlagFavorite);
    EXPECT_EQ(business->GetModTime(), 1000);
    const auto* logins = db.GetTypesList().FindByUID(MakeUidFromNumber(18));
    ASSERT_NE(logins, nullptr);
    EXPECT_EQ(logins->GetFieldName(2).GetText(), L"Password");
    EXPECT_EQ(logins->GetFieldName(9).GetText(), L"Date Mod");
    EXPECT_EQ(logins->GetMask(), 4);
    EXPECT_EQ(logins->GetIconId(), 21);
    // E9 is the small accented letter and C9 its capital. The two lookups differ in that letter
    // alone, so the second must find nothing.
    EXPECT_NE(db.GetTypesList().FindByName(L"CAF\u00E9 type"), nullptr);
    EXPECT_EQ(db.GetTypesList().FindByName(L"CAF\u00C9 type"), nullptr); // only ASCII folds

    const auto* login = db.GetRecordList().FindByDUID(0x7FFFFFFF);
    ASSERT_NE(login, nullptr);
    // These compare addresses, not contents: a load links each record to the very category and
    // type objects in the lists. Code that replaces items in those lists has to renew the links.
    EXPECT_EQ(login->GetCategoryItem(), business);
    EXPECT_EQ(login->GetTypeItem(), logins);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(login->GetFieldValue(i).GetText(), L"value " + std::to_wstring(i) + L" \u00FC");
    EXPECT_EQ(login->GetNotes().GetRaw(), "line one\r\nline two");
    EXPECT_EQ(login->GetAttachmentName().GetText(), L"scan.pdf");
    EXPECT_EQ(login->GetAttachmentKey().GetRaw(), "0123456789abcdefghi");
    EXPECT_EQ(login->GetViewCount(), 42);
    EXPECT_EQ(login->GetAddedTime(), 1500000000);
    // The 4294967295 seen in the column above comes back as -1.
    EXPECT_EQ(login->GetViewedTime(), -1);
    EXPECT_EQ(login->GetModTime(), 3000);
    EXPECT_EQ(login->GetFlags(), kFlagFavorite | kFlagLocalOnly);
    // Without custom fields the type's icon, mask and labels were stored as the record's own.
    EXPECT_FALSE(login->HasCustomFields());
    EXPECT_EQ(login->GetIconId(true), 21);
    EXPECT_EQ(login->GetMask(true), 4);
    EXPECT_EQ(login->GetFieldLabelBytes(2, true).GetText(), L"Password");

    const auto* own = db.GetRecordList().FindByDUID(5);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->HasCustomFields());
    EXPECT_EQ(own->GetFieldLabelBytes(0).GetText(), L"Own label");
    EXPECT_EQ(own->GetMask(), 9);
    EXPECT_EQ(own->GetIconId(), 33);
    EXPECT_TRUE(UidIsZero(own->GetCategoryUid()));
    EXPECT_FALSE(UidIsZero(own->GetUid())); // given one when first listed
}

TEST_F(VaultTest, OddRowsReadSafely)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
        ASSERT_TRUE(db.StorePasswordCheckValue("vault master"));
    }
    // Links to missing items, a NULL UID, a negative version, a record
    // without an extension row and an unparsable date.
    Shell("UPDATE RECORDSTABLE SET CATEGORYUID='00000000000000AA', TYPEUID=NULL WHERE DUID=2147483647;"
          "UPDATE CATEGORIESTABLE SET UID=NULL WHERE UID='0000000000000033';"
          "UPDATE DATABASEINFOTABLE SET VERSION=-4;"
          "DELETE FROM EXT_RECORDSTABLE WHERE REC_DUID=5;");
    // The odd rows are written past the object with the shell, and only a fresh object meets them.
    // It must load them with kLoadOk and put them right in memory instead of refusing the vault.
    CDatabaseObj db(VaultPath());
    // A negative version is not taken over; the default 9 stands.
    EXPECT_EQ(db.GetKeyInfo().VERSION, 9);
    ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    const auto* login = db.GetRecordList().FindByDUID(0x7FFFFFFF);
    // No category has the UID ending in AA, so the link is cleared as a whole: the UID becomes
    // zero and the item pointer null, and the two never disagree.
    EXPECT_TRUE(UidIsZero(login->GetCategoryUid()));
    EXPECT_EQ(login->GetCategoryItem(), nullptr);
    EXPECT_TRUE(UidIsZero(login->GetTypeUid()));
    // The category whose UID was set to NULL must get a new one. A zero UID means "no category" in
    // a record, so an item carrying it could not be linked to.
    for (int i = 0; i < db.GetCategoryList().GetCount(); ++i)
        EXPECT_FALSE(UidIsZero(db.GetCategoryList().GetAt(i)->GetUid()));
    // No extension row: the added time comes from the date field, here now.
    EXPECT_GT(db.GetRecordList().FindByDUID(5)->GetAddedTime(), 1600000000);
}

TEST_F(VaultTest, PasswordAndInfoRow)
{
    CDatabaseObj db(VaultPath());
    EXPECT_FALSE(db.StorePasswordCheckValue(""));
    EXPECT_EQ(db.HasPassword(), PasswordPresence::None);
    ASSERT_TRUE(db.StorePasswordCheckValue("first"));
    // Storing the check value also makes the password the current one in memory, without a
    // separate SetMasterPassword.
    EXPECT_EQ(db.GetPasswordText().View(), "first");
    EXPECT_FALSE(db.StorePasswordCheckValue("")); // keeps the old one
    EXPECT_EQ(db.GetPasswordText().View(), "first");
    EXPECT_TRUE(db.CheckPassword("first"));
    // MatchesKey is given the enciphered check value, where CheckPassword is given the typed text.
    EXPECT_TRUE(db.MatchesKey(db.GetPasswordCheckValue()));
    ASSERT_TRUE(db.StoreAccountEmail(L""));
    // An empty address is still enciphered: padding alone fills one block, so the length is 8 and
    // not 0.
    EXPECT_EQ(db.GetKeyInfo().KEY1.Length(), 8);
    // The password and the address were stored by separate calls, yet both must end up in the same
    // single row.
    EXPECT_EQ(Shell("SELECT count(*) FROM DATABASEINFOTABLE;"), "1\n");
}

TEST_F(VaultTest, DefaultContentOnceAndLatestTime)
{
    CDatabaseObj db(VaultPath());
    ASSERT_TRUE(db.CreateDefaultContent());
    // A second call succeeds without adding anything, so the count below is 17 and not 34.
    EXPECT_TRUE(db.CreateDefaultContent());
    EXPECT_EQ(db.GetTypesList().GetCount(), 17);
    EXPECT_EQ(Shell("SELECT count(*) FROM TYPESTABLE;"), "17\n");
    EXPECT_EQ(db.GetLatestModificationTime(), 1);
    auto* type = db.GetTypesList().GetTypeAt(3);
    type->SetDeleted(true);
    type->SetModTime(99);
    // A deleted type still counts towards the latest time, so 99 replaces the 1 of the default
    // items. Leaving deleted items out would make a deletion invisible to whoever compares these
    // times.
    EXPECT_EQ(db.GetLatestModificationTime(), 99);
}

TEST_F(VaultTest, ReloadRelinksRecords)
{
    CDatabaseObj db(VaultPath());
    Fill(db);
    ASSERT_TRUE(db.SaveAll());
    ASSERT_TRUE(db.ReloadCategories());
    ASSERT_TRUE(db.ReloadTypes());
    const auto* login = db.GetRecordList().FindByDUID(0x7FFFFFFF);
    // Records point straight at their category and type, so after either list is read again the
    // links must lead to the items now in it. Comparing with a new lookup proves that.
    EXPECT_EQ(login->GetCategoryItem(), db.GetCategoryList().FindByUID(MakeUidFromNumber(51)));
    EXPECT_EQ(login->GetTypeItem(), db.GetTypesList().FindByUID(MakeUidFromNumber(18)));
    // In the data checked here "business" is the category's name and not one of the record's
    // values, so the search must reach it through the renewed link.
    EXPECT_TRUE(login->MatchesSearch(L"business web"));
}

TEST_F(VaultTest, OneTimeRebuildRewritesTablesOnce)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
    }
    // An older layout: a stray column the rebuild does not keep.
    Shell("ALTER TABLE CATEGORIESTABLE ADD COLUMN OLDSTUFF TEXT;");
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // This preference marks whether the rebuild was done. At 0 the next load rewrites the tables,
    // and then sets it to 1.
    prefs->SetKey74(0);
    CDatabaseObj db(VaultPath());
    ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(prefs->GetKey74(), 1);
    // The four that remain are UID, NAME, FLAGS and DATESTAMP; the added column is gone while the
    // rows, counted next, are kept.
    EXPECT_EQ(Shell("SELECT count(*) FROM pragma_table_info('CATEGORIESTABLE');"), "4\n");
    EXPECT_EQ(Shell("SELECT count(*) FROM RECORDSTABLE;"), "2\n");
}

// A save that fails half way leaves the file as it was and says so.
TEST_F(VaultTest, FailedSaveChangesNothing)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
    }
    const std::string before = Shell("SELECT DUID, hex(VALUE1) FROM RECORDSTABLE ORDER BY DUID;");
    // Only record 9 is refused, so the save opens the file, begins its work and then fails at one
    // row. That is the case where an incomplete undo would show.
    Shell("CREATE TRIGGER fail BEFORE INSERT ON RECORDSTABLE WHEN NEW.DUID = 9 BEGIN SELECT RAISE(ABORT, 'x'); END;");

    CDatabaseObj db(VaultPath());
    ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    auto extra = std::make_unique<CRecord>();
    extra->SetLocalId(9);
    ASSERT_NE(db.AddRecordItem(std::move(extra)), nullptr);
    // An edit of a record the trigger lets through: if its new value stayed in the file after the
    // failure, the VALUE1 comparison below would differ.
    EXPECT_TRUE(db.GetRecordList().FindByDUID(5)->SetFieldValue(0, L"changed"));
    EXPECT_FALSE(db.SaveAll());
    EXPECT_EQ(Shell("SELECT DUID, hex(VALUE1) FROM RECORDSTABLE ORDER BY DUID;"), before);
    EXPECT_EQ(db.GetRecordList().GetCount(), 3); // memory unchanged

    // Deletion marks the file refused do not stay in memory, where the next
    // send would take them for the user's: memory is the file again.
    EXPECT_FALSE(db.MarkAllDeleted());
    EXPECT_EQ(Shell("SELECT DUID, hex(VALUE1) FROM RECORDSTABLE ORDER BY DUID;"), before);
    // Down from 3: record 9 never reached the file, so it disappears when memory is brought back
    // in line with it.
    EXPECT_EQ(db.GetRecordList().GetCount(), 2);
    for (const CBaseItem* item : db.GetRecordList().Items())
        EXPECT_FALSE(item->IsDeleted());
}

// A file that cannot be read whole is never saved over.
TEST_F(VaultTest, UnreadableFileIsNeverOverwritten)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
    }
    // Damage the table data but keep the header, so the file still opens.
    std::string bytes = FileBytes();
    // The damage starts at byte 4096, so a smaller file would stay whole and the test would prove
    // nothing.
    ASSERT_GT(bytes.size(), 4096u);
    for (std::size_t i = 4096; i < bytes.size(); ++i)
        bytes[i] = char(0xA5);
    std::ofstream(VaultPath(), std::ios::binary | std::ios::trunc) << bytes;

    CDatabaseObj db(VaultPath());
    EXPECT_EQ(db.Load(), CDatabaseObj::kLoadReadFailed);
    EXPECT_EQ(db.GetState(), CDatabaseObj::State::LoadFailed);
    // Nothing read before the failure may stay in the lists, where it could pass for the whole
    // vault.
    EXPECT_EQ(db.GetRecordList().GetCount(), 0);
    // After a failed load the empty lists do not describe the file. Writing them would erase
    // whatever could still be recovered from it.
    EXPECT_FALSE(db.SaveAll());
    EXPECT_FALSE(db.MarkAllDeleted());
    EXPECT_EQ(FileBytes(), bytes);

    // A file that is not a vault at all is refused the same way.
    std::ofstream(VaultPath(), std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    // A new object carries no earlier failure, so this refusal comes from the present content of
    // the file.
    CDatabaseObj other(VaultPath());
    EXPECT_EQ(other.Load(), CDatabaseObj::kLoadReadFailed);
    EXPECT_FALSE(other.SaveAll());
    EXPECT_EQ(FileBytes(), std::string(8192, 'x'));
}

TEST_F(VaultTest, NeverReadObjectDoesNotSaveOverItems)
{
    {
        // This object has not loaded either, but the file holds no items yet, so its first save is
        // allowed. The same call on the filled file below is refused.
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
    }
    CDatabaseObj fresh(VaultPath());
    // The lists of this object are empty because it never loaded. Saving them would delete both
    // records.
    EXPECT_FALSE(fresh.SaveAll());
    EXPECT_EQ(Shell("SELECT count(*) FROM RECORDSTABLE;"), "2\n");
    // Erasing is asked for explicitly and allowed.
    ASSERT_TRUE(fresh.EraseAll());
    EXPECT_EQ(Shell("SELECT count(*) FROM RECORDSTABLE;"), "0\n");
}

// Another process holding the lock: the load gives up and touches nothing.
TEST_F(VaultTest, LockHeldElsewhereTimesOut)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
    }
    const std::string before = FileBytes();
    // The lock is recursive for the thread that owns it, so only another holder can make the load
    // wait; here it is a separate process that can also be killed.
    CLockingProcess other({CDatabaseMutex::LockFileFor(VaultPath())});
    ASSERT_TRUE(other.Held());

    CDatabaseObj db(VaultPath());
    // Keeps the wait short; the load gives up after 100 ms.
    db.SetMutexTimeout(std::chrono::milliseconds(100));
    EXPECT_EQ(db.Load(), CDatabaseObj::kLoadLockTimeout);
    EXPECT_EQ(db.GetRecordList().GetCount(), 0);
    EXPECT_FALSE(db.SaveAll());
    other.Kill();
    EXPECT_EQ(FileBytes(), before);

    // Once the other process is gone the lock is free again.
    EXPECT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    // The object that timed out is the one that loads now: unlike a file that cannot be read, a
    // busy lock leaves it free to try again.
    EXPECT_EQ(db.GetRecordList().GetCount(), 2);
}

// A process killed in the middle of a save leaves the old or the new vault.
TEST_F(VaultTest, KilledSaveLeavesOldOrNewContent)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
    }
    for (int round = 0; round < 4; ++round) {
        const pid_t child = fork();
        // The child leaves only through _exit or by being killed. A normal return would run the
        // fixture's teardown a second time, in a copy of the test process.
        if (child == 0) {
            CDatabaseObj db(VaultPath());
            if (db.Load() != CDatabaseObj::kLoadOk)
                _exit(1);
            for (int i = 0; i < 2000; ++i) {
                auto record = std::make_unique<CRecord>();
                // Each round has its own range of ids, such as 11000 to 12999 in round 1, so the
                // new records never collide with earlier ones or with the two seeded.
                record->SetLocalId(1000 + round * 10000 + i);
                if (!record->SetFieldValue(0, L"bulk") || db.AddRecordItem(std::move(record)) == nullptr)
                    _exit(1);
            }
            // The first save adds the 2000 records and the later ones write the same content
            // again. Wherever the kill lands, only two row counts are therefore possible.
            for (;;)
                (void)db.SaveAll();
        }
        // The waits are 150, 220, 290 and 360 ms, so the kill falls at a different point of the
        // work in each round.
        usleep(useconds_t(150000 + round * 70000));
        kill(child, SIGKILL);
        // Waits until the child has really ended; before that it could still hold the lock and the
        // file open.
        waitpid(child, nullptr, 0);
        EXPECT_EQ(Shell("PRAGMA integrity_check;"), "ok\n");
        const std::string count = Shell("SELECT count(*) FROM RECORDSTABLE;");
        // In round 1, for example, the count is 2002 if no save was completed and 4002 if one was.
        // Anything between would be half a save.
        EXPECT_TRUE(count == std::to_string(2 + round * 2000) + "\n" ||
                    count == std::to_string(2 + (round + 1) * 2000) + "\n")
            << count;
        CDatabaseObj db(VaultPath());
        ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);
        // Make the next round's starting point definite.
        ASSERT_EQ(db.GetRecordList().GetCount(), std::stoi(count));
        // The kill came before a save was complete, so the same 2000 records are added here.
        // Otherwise the next round would start 2000 short and its expected counts would be wrong.
        if (db.GetRecordList().GetCount() == 2 + round * 2000) {
            for (int i = 0; i < 2000; ++i) {
                auto record = std::make_unique<CRecord>();
                record->SetLocalId(1000 + round * 10000 + i);
                ASSERT_NE(db.AddRecordItem(std::move(record)), nullptr);
            }
            ASSERT_TRUE(db.SaveAll());
        }
    }
}

TEST_F(VaultTest, PasswordReviewListsFollowTheRecords)
{
    CDatabaseObj db(VaultPath());
    ASSERT_TRUE(db.CreateDefaultContent());
    auto* logins = db.GetTypesList().FindByUID(MakeUidFromNumber(18));
    std::vector<CRecord*> made;
    for (int i = 0; i < 3; ++i) {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(100 + i);
        record->SetTypeItem(logins);
        // Field 2 is the password and field 9 its date, as the labels of this type show in the
        // round trip test. The first two records share a password and the third has its own.
        EXPECT_TRUE(record->SetFieldValue(2, i < 2 ? L"same" : L"Un1que-and-long"));
        EXPECT_TRUE(record->SetFieldValue(9, L"January 01, 2001"));
        // The list owns the records from here on; made keeps plain pointers to them for the
        // comparisons below.
        made.push_back(db.AddRecordItem(std::move(record)));
    }
    ASSERT_TRUE(db.SaveAll());
    db.AnalyzePasswordHealth();
    EXPECT_EQ(db.GetWebLoginCount(), 3);
    EXPECT_EQ(db.GetRepeatedPasswordList().size(), 2u);
    EXPECT_EQ(db.GetOldPasswordList().size(), 3u);

    // A deleted record leaves the lists before it is destroyed.
    ASSERT_TRUE(db.DeleteRecords({made[0]}));
    // made[0] has been destroyed by now, so its address is only compared and never followed. A
    // list that still held it would lead its reader to a dead record.
    for (const auto& list : {db.GetRepeatedPasswordList(), db.GetWeakPasswordList(), db.GetOldPasswordList()})
        EXPECT_EQ(std::count(list.begin(), list.end(), made[0]), 0);
    // With made[0] gone the shared password occurs once, so nothing is repeated any more and
    // made[1] must leave the list too.
    db.RecheckRepeatedPasswords();
    EXPECT_TRUE(db.GetRepeatedPasswordList().empty());

    // Clearing keeps the count; a reload empties everything.
    db.ClearPasswordHealth();
    EXPECT_TRUE(db.GetOldPasswordList().empty());
    // Still 3 although only two of the logins are left: neither the deletion nor the clearing
    // touches the count taken by the analysis.
    EXPECT_EQ(db.GetWebLoginCount(), 3);
    db.AnalyzePasswordHealth();
    // The lists were filled again just before, since the load replaces the records they point at
    // and has to empty them.
    ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    EXPECT_TRUE(db.GetOldPasswordList().empty());
}

// An information row that could not be read is neither "no password" nor a
// place for a new check value: the typed password must not replace the one
// the texts are enciphered under. Once the file reads again, so does the row.
TEST_F(VaultTest, UnreadableInfoRowKeepsItsCheckValue)
{
    {
        CDatabaseObj db(VaultPath());
        ASSERT_TRUE(db.StorePasswordCheckValue("vault master"));
    }
    // The good file is moved away and not rewritten, so the row that comes back later is exactly
    // the one stored above.
    const auto aside = folder / "aside.tdb";
    fs::rename(VaultPath(), aside);
    {
        std::ofstream damaged(VaultPath(), std::ios::binary);
        damaged << std::string(4096, 'x');
    }
    CDatabaseObj db(VaultPath());
    EXPECT_EQ(db.HasPassword(), PasswordPresence::Unreadable);
    EXPECT_FALSE(db.StorePasswordCheckValue("typed at the unlock"));
    EXPECT_FALSE(db.CheckPassword("typed at the unlock"));
    // The refused password must not remain in memory either, or texts could be enciphered under
    // it.
    EXPECT_TRUE(db.GetPasswordText().Empty());

    fs::rename(aside, VaultPath());
    // Asked of the same object that answered Unreadable: the failed answer must not be kept, the
    // file has to be read again.
    EXPECT_EQ(db.HasPassword(), PasswordPresence::Present);
    EXPECT_TRUE(db.CheckPassword("vault master"));
    EXPECT_FALSE(db.CheckPassword("typed at the unlock"));
}

// Values handed out are copies taken under the lock: a password change or a
// move of the file meanwhile never shows half of one.
TEST_F(VaultTest, ValuesHandedOutAreWholeWhileThreadsChangeThem)
{
    CDatabaseObj db(VaultPath());
    ASSERT_TRUE(db.StorePasswordCheckValue("one"));
    // The reader accepts only these two values. This works because storing the same password again
    // gives the same bytes; a third value would mean that a copy was torn.
    const Bytes first = db.GetPasswordCheckValue();
    ASSERT_TRUE(db.StorePasswordCheckValue("two"));
    const Bytes second = db.GetPasswordCheckValue();
    const fs::path other = folder / "moved" / "TarnwickDatabase.tdb";

    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            const Bytes value = db.GetPasswordCheckValue();
            EXPECT_TRUE(value.IsEqual(first) || value.IsEqual(second));
            const CDatabaseKeyInfo info = db.GetKeyInfo();
            EXPECT_EQ(info.KEY2.Length(), 40);
            const fs::path path = db.GetPath();
            EXPECT_TRUE(path == VaultPath() || path == other);
            EXPECT_NE(db.GetState(), CDatabaseObj::State::LoadFailed);
        }
    });
    for (int i = 0; i < 10; ++i) {
        // Even rounds move the vault to the other folder and store "two", odd ones move it back
        // and store "one". The loop uses EXPECT because a failed ASSERT would leave the test with
        // the reader still running, and destroying a thread that was not joined ends the process.
        EXPECT_TRUE(db.SaveAs(i % 2 ? VaultPath() : other));
        EXPECT_TRUE(db.StorePasswordCheckValue(i % 2 ? "one" : "two"));
        // Each read of the row replaces the value in memory.
        for (int j = 0; j < 100; ++j)
            EXPECT_TRUE(db.ReadDatabaseInfo());
    }
    // The reader uses db by reference, so it must be stopped and joined before db goes out of
    // scope.
    stop = true;
    reader.join();
}

TEST_F(VaultTest, UntouchedValuesAndSharedLabelsKeepTheFileAsItWas)
{
    {
        CDatabaseObj db(VaultPath());
        ASSERT_TRUE(db.AddDefaultItems());
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(9);
        record->SetTypeItem(db.GetTypesList().GetTypeAt(0));
        ASSERT_TRUE(record->SetFieldValue(0, L"only the description"));
        ASSERT_NE(db.AddRecordItem(std::move(record)), nullptr);
        auto untyped = std::make_unique<CRecord>();
        untyped->SetLocalId(10);
        ASSERT_NE(db.AddRecordItem(std::move(untyped)), nullptr);
        ASSERT_TRUE(db.SaveAll());
    }
    // Values never written are the enciphered empty text, as before; notes
    // never written are NULL.
    EXPECT_EQ(Shell("SELECT DUID, length(VALUE1), length(VALUE2), length(VALUE10), typeof(NOTES) FROM RECORDSTABLE "
                    "ORDER BY DUID;"),
              "9|24|8|8|null\n10|8|8|8|null\n");
    // Compares the enciphered labels byte for byte. Record 9 matches the row of its type, while
    // record 10 has no type to join with, so the count is 1.
    EXPECT_EQ(Shell("SELECT count(*) FROM RECORDSTABLE r JOIN TYPESTABLE t ON r.TYPEUID = t.UID WHERE "
                    "r.FIELD1 = t.FIELD1 AND r.FIELD9 = t.FIELD9;"),
              "1\n");

    CDatabaseObj db(VaultPath());
    ASSERT_EQ(db.Load(), CDatabaseObj::kLoadOk);
    const auto* record = db.GetRecordList().FindByDUID(9);
    const auto* untyped = db.GetRecordList().FindByDUID(10);
    ASSERT_TRUE(record && untyped);
    // The row of record 9 has its label columns filled, as the join has shown, yet the loaded
    // record must share the type's labels and not hold copies.
    EXPECT_FALSE(record->HoldsOwnLabels());
    EXPECT_FALSE(untyped->HoldsOwnLabels());
    // Without a type to supply labels, the first field answers with the default one.
    EXPECT_EQ(untyped->GetFieldLabelBytes(0).GetText(), L"Field 1");
    EXPECT_EQ(record->GetFieldLabelBytes(0, true).GetRaw(), record->GetTypeItem()->GetFieldName(0).GetRaw());
    EXPECT_EQ(record->GetFieldValue(1).GetText(), L"");
    // Saved again, the file holds the same bytes.
    const std::string before = Shell("SELECT quote(VALUE2), quote(FIELD1), quote(FIELD10) FROM RECORDSTABLE;");
    // The labels and values were read just above. Reading must not turn an untouched value or a
    // shared label into one of the record's own that is written differently.
    ASSERT_TRUE(db.SaveAll());
    EXPECT_EQ(Shell("SELECT quote(VALUE2), quote(FIELD1), quote(FIELD10) FROM RECORDSTABLE;"), before);
}

// Loaded records keep their texts in the load's arena: what leaves the
// records (copies, edits) must not depend on it once the vault is reloaded
// or gone.
TEST_F(VaultTest, CopiesAndEditsOfLoadedRecordsOutliveTheLoad)
{
    auto db = SeedAndLoad();
    auto* login = db->GetRecordList().FindByDUID(kLogin);
    ASSERT_NE(login, nullptr);
    // Copy construction and Assign are both tried, and both are taken before the edits, so they
    // must go on showing the original values.
    const CRecord copy(*login);
    CRecord assigned;
    assigned.Assign(*login);
    // One edit is longer than the loaded text and the next is shorter, so a value that no longer
    // fits its old place is covered as well as one that does.
    ASSERT_TRUE(login->SetFieldValue(1, L"an edited value that needs more room than before"));
    ASSERT_TRUE(login->SetNotes("short"));
    ASSERT_TRUE(db->SaveAll());
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk); // the first load's records are gone
    // The reload destroyed the record that login pointed at, so it has to be looked up again
    // before use.
    login = db->GetRecordList().FindByDUID(kLogin);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->GetFieldValue(1).GetText(), L"an edited value that needs more room than before");
    EXPECT_EQ(login->GetNotes().GetRaw(), "short");
    const CRecord second(*login);
    // Destroys the vault object with its records before any copy is read; a copy still leaning on
    // the load's memory would fail below.
    db.reset();
    // The cast gives both pointers the same type, which a braced list in a range loop requires.
    for (const CRecord* record : {&copy, static_cast<const CRecord*>(&assigned)}) {
        for (int i = 0; i < CRecord::kFieldCount; ++i)
            EXPECT_EQ(record->GetFieldValue(i).GetText(), L"value " + std::to_wstring(i) + L" \u00FC");
        EXPECT_EQ(record->GetNotes().GetRaw(), "line one\r\nline two");
        EXPECT_EQ(record->GetAttachmentKey().GetRaw(), "0123456789abcdefghi");
    }
    // This copy was taken after the second load, so it carries the edited value next to the
    // untouched one of field 2.
    EXPECT_EQ(second.GetFieldValue(1).GetText(), L"an edited value that needs more room than before");
    EXPECT_EQ(second.GetFieldValue(2).GetText(), L"value 2 \u00FC");
}
