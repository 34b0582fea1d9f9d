/*
 * Exercises the writes of a vault object against a real database file and compares three views
 * after each one: the object's lists in memory, the rows another connection reads, and in several
 * tests what a freshly loaded object sees. Triggers planted in the file make the engine refuse
 * chosen statements, so that a failed write can be checked for leaving rows, lists and ownership
 * as they were. The later tests cover links from records to types and categories, and the drawing
 * and retiring of record DUIDs. Every test starts from a newly seeded copy with two records, under
 * a clock that moves when a test advances it.
 */
#include "VaultFixture.h"

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>

#include "items/AttachmentCipher.h"
#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "support/FakeTime.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kOwn = 5; // with kLogin, the DUIDs of the fixture's records

// A loaded copy of the fixture's vault.
class WritesTest : public VaultTest {
public: // the case tables below reach the fixture through a reference
    // Also called by hand between table cases. The assignment to db destroys the previous vault
    // object, so record, type or category pointers taken from it must not be used after this call.
    void SetUp() override
    {
        VaultTest::SetUp();
        db = SeedAndLoad();
    }

    // A record made for an insert, held by the test until the insert takes it.
    static std::unique_ptr<CRecord> NewRecord(std::int32_t duid, const wchar_t* description)
    {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(duid);
        EXPECT_TRUE(record->SetFieldValue(0, description));
        return record;
    }
    // The list keeps ownership of the record. The result is null when no record has that DUID,
    // which the tests use to show that a number is free.
    CRecord* Listed(std::int32_t duid) const { return db->GetRecordList().FindByDUID(duid); }
    // What another connection reads of the records.
    std::string Rows() const
    {
        // The LEFT JOIN keeps a record whose extension row is missing, with an empty last column,
        // so a half-written pair changes the text. An extension row left without its record does
        // not show here, which is why some tests also count EXT_RECORDSTABLE. hex() turns the
        // stored value into plain text that can be compared.
        return Shell("SELECT r.DUID, r.UID, hex(r.VALUE1), e.ADDEDTIMESTAMP FROM RECORDSTABLE r "
                     "LEFT JOIN EXT_RECORDSTABLE e ON e.REC_DUID = r.DUID ORDER BY r.DUID;");
    }
    std::string Count(const char* table) const { return Shell(std::string("SELECT count(*) FROM ") + table + ";"); }
    // A trigger that makes the engine refuse a statement.
    void FailOn(const std::string& name, const std::string& when)
    {
        // RAISE(ABORT) undoes just the statement that fired the trigger and leaves an open
        // transaction open. Rows written earlier in the same batch therefore vanish only if the
        // vault itself rolls back, which is what the tests look for. Trigger names must differ
        // within one file, hence fail, fail2 and fail3.
        ASSERT_EQ(Shell("CREATE TRIGGER " + name + " " + when + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"), "");
    }

    // Nanoseconds since the epoch; the vault's timestamps are in seconds, so a stamp taken now
    // reads 1700000000. Declared before db, so the fake clock is in place before the vault is
    // created and outlives it.
    CScopedFakeTime time{1'700'000'000'000'000'000};
    std::unique_ptr<CDatabaseObj> db;
};

std::string Hex(const UID& uid)
{
    return UidToHexString(uid);
}

} // namespace

// Each single-item write, then what the file and a fresh load say.
TEST_F(WritesTest, SingleItemWritesReachTheFile)
{
    // One row per write: write runs on a fresh vault, query then reads the file, and expected is
    // called after the write because some answers, such as a newly drawn UID, do not exist before
    // it. An ASSERT inside a lambda leaves just that lambda, so the checks in the loop still run.
    const struct Case {
        const char* name;
        std::function<void(WritesTest&)> write;
        const char* query;
        std::function<std::string(WritesTest&)> expected;
    } cases[] = {
        {"insert record without DUID",
         [](WritesTest& t) {
             // DUID 0 asks the insert to choose one. The raw pointer taken next stays valid when
             // ownership moves into the vault, and lets the test show that the very same object is
             // listed.
             auto pending = t.NewRecord(0, L"fresh");
             CRecord* record = pending.get();
             ASSERT_TRUE(t.db->InsertRecord(pending));
             EXPECT_EQ(pending, nullptr); // the vault has it now
             EXPECT_GT(record->GetLocalId(), 0);
             EXPECT_FALSE(UidIsZero(record->GetUid()));
             EXPECT_EQ(record->GetAddedTime(), 1'700'000'000);
             EXPECT_EQ(t.Listed(record->GetLocalId()), record);
         },
         "SELECT count(*), min(e.ADDEDTIMESTAMP) FROM RECORDSTABLE r JOIN EXT_RECORDSTABLE e ON e.REC_DUID=r.DUID "
         "WHERE r.DUID NOT IN (5, 2147483647);",
         [](WritesTest&) { return std::string("1|1700000000\n"); }},
        {"insert record keeps DUID, UID and added time",
         [](WritesTest& t) {
             // The counterpart of the case before: values that are already set must survive the
             // insert, so 123 is stored and not the clock's 1700000000.
             auto record = t.NewRecord(77, L"kept");
             record->SetUid(MakeUidFromNumber(0x4242));
             record->SetAddedTime(123);
             ASSERT_TRUE(t.db->InsertRecord(record));
             EXPECT_EQ(t.Listed(77)->GetUid(), MakeUidFromNumber(0x4242));
         },
         "SELECT r.UID, e.ADDEDTIMESTAMP FROM RECORDSTABLE r JOIN EXT_RECORDSTABLE e ON e.REC_DUID=r.DUID "
         "WHERE r.DUID=77;",
         [](WritesTest&) { return std::string("0000000000004242|123\n"); }},
        {"write record",
         [](WritesTest& t) {
             EXPECT_TRUE(t.Listed(kOwn)->SetFieldValue(0, L"edited"));
             t.Listed(kOwn)->SetViewCount(9);
             // The query counts the rows for DUID 5 as well as reading the new view count: a write
             // that added a second row instead of replacing the first would give 2.
             ASSERT_TRUE(t.db->WriteRecord(t.Listed(kOwn)));
         },
         "SELECT count(*), VIEWCOUNT FROM RECORDSTABLE WHERE DUID=5;",
         [](WritesTest&) { return std::string("1|9\n"); }},
        {"insert type named unfiled without UID",
         [](WritesTest& t) {
             // The UID is left zero so that the insert has to assign one. The query takes the
             // newest rowid, and the expected text is built from the UID found in memory, which
             // ties the row to the listed object.
             auto type = std::make_shared<CTypeItem>();
             EXPECT_TRUE(type->SetName(L"unfiled"));
             ASSERT_TRUE(t.db->InsertType(type));
             EXPECT_FALSE(UidIsZero(type->GetUid()));
             EXPECT_EQ(t.db->GetTypesList().FindByUID(type->GetUid()), type.get());
         },
         "SELECT UID FROM TYPESTABLE WHERE UID NOT IN ('0000000000000012') ORDER BY rowid DESC LIMIT 1;",
         [](WritesTest& t) { return Hex(t.db->GetTypesList().FindByName(L"unfiled")->GetUid()) + "\n"; }},
        {"write type",
         [](WritesTest& t) {
             // UIDs are stored as 16 hexadecimal digits: 18 is 0x12, hence '0000000000000012' in
             // the query. In the same way category 51 is 0x33.
             auto* type = t.db->GetTypesList().FindByUID(MakeUidFromNumber(18));
             type->SetMask(7);
             ASSERT_TRUE(t.db->WriteType(type));
         },
         "SELECT count(*), MASK FROM TYPESTABLE WHERE UID='0000000000000012';",
         [](WritesTest&) { return std::string("1|7\n"); }},
        {"delete type",
         [](WritesTest& t) {
             auto* type = t.db->GetTypesList().FindByUID(MakeUidFromNumber(18));
             // The list drops its share of the type, but a record that links to it keeps the
             // object alive, so the pointer a record holds does not dangle.
             ASSERT_TRUE(t.db->DeleteType(type));
             EXPECT_EQ(t.db->GetTypesList().FindByUID(MakeUidFromNumber(18)), nullptr);
             // Still there for the records that link to it.
             EXPECT_EQ(t.Listed(kLogin)->GetTypeItem()->GetName().GetText(), L"Web Logins");
         },
         "SELECT count(*) FROM TYPESTABLE WHERE UID='0000000000000012';",
         [](WritesTest&) { return std::string("0\n"); }},
        {"insert category",
         [](WritesTest& t) {
             auto category = std::make_shared<CCategoryItem>();
             EXPECT_TRUE(category->SetName(L"Travel"));
             ASSERT_TRUE(t.db->InsertCategory(category));
             // Stored as "Travel" and found as "travel": the lookup by name ignores case.
             EXPECT_EQ(t.db->GetCategoryList().FindByName(L"travel"), category.get());
         },
         "SELECT count(*) FROM CATEGORIESTABLE;", [](WritesTest&) { return std::string("3\n"); }},
        {"write category",
         [](WritesTest& t) {
             auto* category = t.db->GetCategoryList().FindByUID(MakeUidFromNumber(51));
             category->SetModTime(4444);
             ASSERT_TRUE(t.db->WriteCategory(category));
         },
         "SELECT DATESTAMP FROM CATEGORIESTABLE WHERE UID='0000000000000033';",
         [](WritesTest&) { return std::string("4444\n"); }},
        {"delete category",
         [](WritesTest& t) {
             ASSERT_TRUE(t.db->DeleteCategory(t.db->GetCategoryList().FindByUID(MakeUidFromNumber(51))));
             EXPECT_EQ(t.db->GetCategoryList().GetCount(), 1);
         },
         "SELECT count(*) FROM CATEGORIESTABLE;", [](WritesTest&) { return std::string("1\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so the loop tears that vault down first. Each
        // case then starts from the seeded rows, and counts such as 3 after an insert or 1 after a
        // delete do not depend on the order of the table.
        TearDown();
        SetUp();
        c.write(*this);
        EXPECT_EQ(Shell(c.query), c.expected(*this));

        // A fresh load sees the same lists as the object that wrote them.
        CDatabaseObj again(VaultPath());
        // Loading through a second object shows that the result came from the file and not from
        // state kept in db.
        ASSERT_EQ(again.Load(), CDatabaseObj::kLoadOk);
        EXPECT_EQ(again.GetRecordList().GetCount(), db->GetRecordList().GetCount());
        EXPECT_EQ(again.GetTypesList().GetCount(), db->GetTypesList().GetCount());
        EXPECT_EQ(again.GetCategoryList().GetCount(), db->GetCategoryList().GetCount());
        // Equal counts could hide a swapped or damaged record, so each one is also matched by DUID
        // and compared by UID and first field.
        for (auto* item : db->GetRecordList().Items()) {
            const auto* record = static_cast<CRecord*>(item);
            const auto* read = again.GetRecordList().FindByDUID(record->GetLocalId());
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->GetUid(), record->GetUid());
            EXPECT_EQ(read->GetFieldValue(0).GetText(), record->GetFieldValue(0).GetText());
        }
    }
}

// A write the engine refuses is reported, and memory stays as it was.
TEST_F(WritesTest, RefusedSingleWritesChangeNothing)
{
    const std::string before = Rows();
    // Refusing the extension row rather than the record row tests the pair: the insert has to take
    // back the record row too.
    FailOn("fail", "BEFORE INSERT ON EXT_RECORDSTABLE");

    auto record = NewRecord(0, L"refused");
    EXPECT_FALSE(db->InsertRecord(record));
    ASSERT_NE(record, nullptr); // still the caller's
    // The DUID and added time that an insert fills in must be cleared again on failure. Otherwise
    // a retry would treat them as values the caller had chosen and keep them.
    EXPECT_EQ(record->GetLocalId(), 0);
    EXPECT_EQ(record->GetAddedTime(), 0);
    EXPECT_EQ(db->GetRecordList().GetCount(), 2);
    EXPECT_EQ(Rows(), before); // no record row without its extension row

    EXPECT_TRUE(Listed(kOwn)->SetFieldValue(0, L"edited"));
    // The trigger from above fires here as well, because writing an existing record also inserts
    // its extension row.
    EXPECT_FALSE(db->WriteRecord(Listed(kOwn)));
    EXPECT_EQ(Rows(), before); // the old rows stay

    FailOn("fail2", "BEFORE INSERT ON TYPESTABLE");
    auto type = std::make_shared<CTypeItem>();
    EXPECT_TRUE(type->SetName(L"Refused"));
    EXPECT_FALSE(db->InsertType(type));
    // As with records, the UID handed out during the failed insert is taken back.
    EXPECT_TRUE(UidIsZero(type->GetUid()));
    EXPECT_EQ(db->GetTypesList().GetCount(), 2);

    FailOn("fail3", "BEFORE DELETE ON CATEGORIESTABLE");
    EXPECT_FALSE(db->DeleteCategory(db->GetCategoryList().FindByUID(MakeUidFromNumber(51))));
    EXPECT_EQ(db->GetCategoryList().GetCount(), 2);
    EXPECT_EQ(Count("CATEGORIESTABLE"), "2\n");

    // A type already listed is not listed twice.
    auto* listed = db->GetTypesList().FindByUID(MakeUidFromNumber(18));
    // shared_from_this gives another share in the listed object's existing ownership; wrapping the
    // raw pointer in a new shared_ptr would lead to a second delete.
    EXPECT_FALSE(db->InsertType(std::static_pointer_cast<CTypeItem>(listed->shared_from_this())));
    // Without a file there is no connection and nothing is written.
    CDatabaseObj nowhere("");
    auto orphan = NewRecord(0, L"orphan");
    EXPECT_FALSE(nowhere.InsertRecord(orphan));
    EXPECT_NE(orphan, nullptr);
    EXPECT_EQ(nowhere.GetRecordList().GetCount(), 0);
}

TEST_F(WritesTest, BatchInsertIsAllOrNothing)
{
    const std::string before = Rows();
    // The middle record is refused: 101 comes before it and has to be rolled back, and 103 after
    // it must not be written.
    FailOn("fail", "BEFORE INSERT ON RECORDSTABLE WHEN NEW.DUID = 102");
    std::vector<std::unique_ptr<CRecord>> pending;
    // Spelling out the first pair gives the list its element type, so the others can be plain
    // braces.
    for (const auto& [duid, text] : {std::pair{101, L"a"}, {102, L"b"}, {103, L"c"}})
        pending.push_back(NewRecord(duid, text));
    // A successful insert empties pending, so the addresses are kept here to recognise the records
    // in the list afterwards.
    const std::vector<CRecord*> batch{pending[0].get(), pending[1].get(), pending[2].get()};
    EXPECT_FALSE(db->InsertRecords(pending, true));
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(db->GetRecordList().GetCount(), 2);
    ASSERT_EQ(pending.size(), 3u); // all still the caller's
    for (const auto* record : batch) {
        EXPECT_EQ(record->GetAddedTime(), 0);
        // Values assigned while preparing the batch are undone for all three records, including
        // 101, which the trigger did not refuse.
        EXPECT_TRUE(UidIsZero(record->GetUid()));
    }

    Shell("DROP TRIGGER fail;");
    // The same objects are offered again, which works because the failure left them untouched.
    // With true they go to the end of the list: after the two seeded records, 101 is at index 2
    // and 103 at index 4.
    ASSERT_TRUE(db->InsertRecords(pending, true));
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(Count("RECORDSTABLE"), "5\n");
    EXPECT_EQ(Count("EXT_RECORDSTABLE"), "5\n");
    // Appended in batch order, with the rows' UIDs.
    ASSERT_EQ(db->GetRecordList().GetCount(), 5);
    EXPECT_EQ(db->GetRecordList().GetAt(2), batch[0]);
    EXPECT_EQ(db->GetRecordList().GetAt(4), batch[2]);
    EXPECT_EQ(Shell("SELECT UID FROM RECORDSTABLE WHERE DUID=103;"), Hex(batch[2]->GetUid()) + "\n");

    // Sorted insertion by description.
    db->GetRecordList().SetSortOrder(kSortByName, 0);
    pending.push_back(NewRecord(104, L"0 first"));
    const CRecord* early = pending.back().get();
    // With false each record goes where the list's current sort order puts it, so "0 first" lands
    // at index 0 although it was added last.
    ASSERT_TRUE(db->InsertRecords(pending, false));
    EXPECT_EQ(db->GetRecordList().GetAt(0), early);
    // pending is empty after the insert above; an empty batch counts as success.
    EXPECT_TRUE(db->InsertRecords(pending, false));
}

TEST_F(WritesTest, BatchWriteIsAllOrNothing)
{
    const std::string before = Rows();
    // 2147483647 is kLogin, named second in the batch, so the change to kOwn has to be rolled
    // back. A BEFORE INSERT trigger is enough because a write stores its row through an insert.
    FailOn("fail", "BEFORE INSERT ON RECORDSTABLE WHEN NEW.DUID = 2147483647");
    EXPECT_TRUE(Listed(kOwn)->SetFieldValue(0, L"first changed"));
    EXPECT_TRUE(Listed(kLogin)->SetFieldValue(0, L"second changed"));
    EXPECT_FALSE(db->WriteRecords({Listed(kOwn), Listed(kLogin)}));
    EXPECT_EQ(Rows(), before);

    Shell("DROP TRIGGER fail;");
    // The fields are not set again: a refused write leaves the edits in the records, so a retry
    // stores them.
    ASSERT_TRUE(db->WriteRecords({Listed(kOwn), Listed(kLogin)}));
    CDatabaseObj again(VaultPath());
    ASSERT_EQ(again.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(again.GetRecordList().FindByDUID(kOwn)->GetFieldValue(0).GetText(), L"first changed");
    EXPECT_EQ(again.GetRecordList().FindByDUID(kLogin)->GetFieldValue(0).GetText(), L"second changed");
}

// Rows, listed records and attachment files go together, after the commit.
TEST_F(WritesTest, BatchDeleteIsAllOrNothing)
{
    const fs::path files = folder / "Files";
    fs::create_directories(files);
    // The provider is global state. Resetting it from a destructor also covers an ASSERT that
    // leaves the test early, so later tests do not see this folder.
    SetAttachmentFolderProvider([files] { return files; });
    struct ResetProvider {
        ~ResetProvider() { SetAttachmentFolderProvider(nullptr); }
    } reset;
    for (const std::int32_t duid : {kOwn, kLogin}) {
        EXPECT_TRUE(Listed(duid)->SetAttachmentName(L"file.bin"));
        // The name on disk comes from the DUID in hexadecimal, not from "file.bin": 5 gives 5.tfa
        // and 2147483647 gives 7fffffff.tfa. The temporary stream closes at the end of the
        // statement, so the file is complete before the delete.
        std::ofstream(files / WideToPath(Listed(duid)->GetAttachmentFileName())) << "content";
    }
    const std::string before = Rows();
    FailOn("fail", "BEFORE DELETE ON RECORDSTABLE WHEN OLD.DUID = 2147483647");
    EXPECT_FALSE(db->DeleteRecords({Listed(kOwn), Listed(kLogin)}));
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(Count("EXT_RECORDSTABLE"), "2\n");
    EXPECT_EQ(db->GetRecordList().GetCount(), 2);
    // An attachment file cannot be rolled back like a row, so neither may be removed until the
    // whole batch has been committed.
    EXPECT_TRUE(fs::exists(files / "5.tfa"));
    EXPECT_TRUE(fs::exists(files / "7fffffff.tfa"));

    Shell("DROP TRIGGER fail;");
    auto* own = Listed(kOwn);
    // The repeated pointer must neither fail the batch nor be handled again once its record is
    // gone.
    ASSERT_TRUE(db->DeleteRecords({own, own, Listed(kLogin)})); // named twice: deleted once
    EXPECT_EQ(Count("RECORDSTABLE"), "0\n");
    EXPECT_EQ(Count("EXT_RECORDSTABLE"), "0\n");
    EXPECT_EQ(db->GetRecordList().GetCount(), 0);
    EXPECT_FALSE(fs::exists(files / "5.tfa"));
    EXPECT_FALSE(fs::exists(files / "7fffffff.tfa"));
}

TEST_F(WritesTest, LinksResolveAndUnlink)
{
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    auto* logins = db->GetTypesList().FindByUID(MakeUidFromNumber(18));
    auto* business = db->GetCategoryList().FindByUID(MakeUidFromNumber(51));

    // Resolving links to deleted items too; unknown identifiers change nothing.
    CRecord* own = Listed(kOwn);
    logins->SetDeleted(true);
    // The record carries the UID, and ResolveRecordType looks up the item for it. The type was
    // marked deleted just before, and still has to be found.
    own->SetTypeUid(MakeUidFromNumber(18));
    db->ResolveRecordType(own);
    EXPECT_EQ(own->GetTypeItem(), logins);
    own->SetCategoryUid(MakeUidFromNumber(0x999));
    db->ResolveRecordCategory(own);
    EXPECT_EQ(own->GetCategoryItem(), nullptr);
    // An unknown UID is kept although no item matches, so the link is not lost merely because its
    // category is not there.
    EXPECT_EQ(own->GetCategoryUid(), MakeUidFromNumber(0x999));
    // Clears the unknown 0x999 before the record is saved. Left in place, it would show up in the
    // later query that expects a zero CATEGORYUID in every row.
    own->SetCategoryItem(nullptr);
    ASSERT_TRUE(db->WriteRecord(own));

    // Unlinking a type: both records used it.
    prefs->SetTypeFilter(MakeUidFromNumber(18));
    // The first argument chooses the kind of item: true for a type, false for a category. Besides
    // the records, the call resets the matching filter if it names this item, since that filter
    // would otherwise select by a type nobody has.
    ASSERT_TRUE(db->UnlinkRecordsFromItem(true, logins->GetUid()));
    EXPECT_EQ(prefs->GetTypeFilter(), kNoFilterUid);
    for (const std::int32_t duid : {kOwn, kLogin}) {
        EXPECT_EQ(Listed(duid)->GetTypeItem(), nullptr);
        // Unlinking counts as an edit: the record is no longer synced and takes the current time
        // as its modification time.
        EXPECT_FALSE(Listed(duid)->IsSynced());
        EXPECT_EQ(Listed(duid)->GetModTime(), 1'700'000'000);
    }
    // DISTINCT folds equal rows, so a single line of output proves that both records were changed
    // alike.
    EXPECT_EQ(Shell("SELECT DISTINCT TYPEUID, DATESTAMP FROM RECORDSTABLE;"), "0000000000000000|1700000000\n");

    // A category that only one record uses; a filter naming another stays.
    prefs->SetCategoryFilter(MakeUidFromNumber(52));
    Listed(kLogin)->SetModTime(5);
    ASSERT_TRUE(db->UnlinkRecordsFromItem(false, business->GetUid()));
    EXPECT_EQ(prefs->GetCategoryFilter(), MakeUidFromNumber(52));
    EXPECT_EQ(Shell("SELECT DISTINCT CATEGORYUID FROM RECORDSTABLE;"), "0000000000000000\n");

    // Nothing uses it any more: nothing is written, the filter is still reset.
    prefs->SetCategoryFilter(MakeUidFromNumber(51));
    // Changed in memory and not written. A needless write of this record would either put 6 into
    // the file or stamp the current time on the record, and the checks below catch both.
    Listed(kLogin)->SetModTime(6);
    const std::string rows = Shell("SELECT DATESTAMP FROM RECORDSTABLE ORDER BY DUID;");
    ASSERT_TRUE(db->UnlinkRecordsFromItem(false, business->GetUid()));
    EXPECT_EQ(prefs->GetCategoryFilter(), kNoFilterUid);
    EXPECT_EQ(Shell("SELECT DATESTAMP FROM RECORDSTABLE ORDER BY DUID;"), rows);
    EXPECT_EQ(Listed(kLogin)->GetModTime(), 6);
}

TEST_F(WritesTest, NewDuidsAreFreeAndInRange)
{
    std::set<std::int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        time.Clock().Advance(std::chrono::nanoseconds(1)); // draws follow the clock
        const std::int32_t duid = db->NewRecordDUID();
        EXPECT_GT(duid, 0);
        EXPECT_EQ(Listed(duid), nullptr);
        // Adding the record to the list makes its DUID taken, so each further draw has one more
        // number to avoid.
        ASSERT_NE(db->AddRecordItem(NewRecord(duid, L"x")), nullptr);
        EXPECT_TRUE(seen.insert(duid).second);
    }
}

// DUIDs the service keeps deletions under stay retired for every later
// object of the vault: added once, kept private, 0 and repeats ignored.
TEST_F(WritesTest, RetiredDuidsAreKeptBesideTheVault)
{
    db->RetireDUIDs({{41, MakeUidFromNumber(0x41)}, {0, MakeUidFromNumber(1)}, {7, MakeUidFromNumber(7)}});
    // 41 is already retired under UID 0x41; the second call must not replace that with 0x99, as
    // the file text and the last check confirm.
    db->RetireDUIDs({{41, MakeUidFromNumber(0x99)}});
    EXPECT_TRUE(db->IsRetiredDUID(41));
    EXPECT_FALSE(db->IsRetiredDUID(0));
    // The suffix is appended to the full file name, keeping the vault's own extension.
    const std::filesystem::path file = VaultPath().native() + ".retired";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // One line per DUID in ascending order: the DUID in decimal, then the UID as 16 hexadecimal
    // digits. The 0 entry leaves no line.
    EXPECT_EQ(text.str(), "7 0000000000000007\n41 0000000000000041\n");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Not loaded on purpose of the check: retired DUIDs are available without a call to Load.
    CDatabaseObj again(VaultPath());
    EXPECT_TRUE(again.IsRetiredDUID(7));
    EXPECT_TRUE(again.IsRetiredDUID(41));
    EXPECT_FALSE(again.IsRetiredDUID(8));
    EXPECT_EQ(again.RetiredDUIDs().at(41), MakeUidFromNumber(0x41));
}

// A new record under a retired DUID would meet the deletion the service
// keeps there, or overwrite it so that a device still holding the deleted
// record never learns of it: no way of adding records draws one. Under the
// stopped clock each draw tries the numbers just after the last one drawn,
// so retiring those makes every draw meet them first.
TEST_F(WritesTest, NoNewRecordTakesARetiredDuid)
{
    // One row for each way of obtaining a DUID for a new record; draw returns the number it ended
    // up with, or 0 on a failed import, which the check for a positive DUID reports.
    const struct Case {
        const char* name;
        std::function<std::int32_t(WritesTest&)> draw;
    } cases[] = {
        {"new record DUID", [](WritesTest& t) { return t.db->NewRecordDUID(); }},
        {"insert without DUID",
         [](WritesTest& t) {
             auto pending = t.NewRecord(0, L"fresh");
             CRecord* record = pending.get();
             EXPECT_TRUE(t.db->InsertRecord(pending));
             return record->GetLocalId();
         }},
        {"import",
         [](WritesTest& t) {
             std::vector<std::string> values{"Unfiled", "imported"};
             const std::vector<std::string> labels;
             const std::string category;
             const std::wstring type = L"Unfiled";
             CRecord* record = t.db->AddImportedRecord({values, 0, labels, category, type, 255, "", false});
             return record != nullptr ? record->GetLocalId() : 0;
         }},
        {"bulk import",
         [](WritesTest& t) {
             // Bulk import draws from a set it fetches once, so that set has to contain the
             // retired DUIDs besides those of listed records.
             std::unordered_set<std::int32_t> taken = t.db->TakenRecordDUIDs();
             return DrawFreeDUID(taken);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unordered_set<std::int32_t> scratch;
        // Drawn against an empty set, just to learn where the generator stands. Held in 64 bits so
        // that probe + 1 cannot overflow when the draw is INT32_MAX.
        const std::int64_t probe = DrawFreeDUID(scratch);
        std::map<std::int32_t, UID> retired;
        // Retires up to 20 numbers after the probe, stopping at the largest DUID: a probe of 1000
        // retires 1001 to 1020, while 2147483640 retires just the seven up to 2147483647.
        for (std::int64_t duid = probe + 1; duid <= std::min<std::int64_t>(probe + 20, INT32_MAX); ++duid)
            retired.emplace(std::int32_t(duid), MakeUidFromNumber(0x77));
        // Retired numbers add up over the cases, since they all share one vault.
        db->RetireDUIDs(retired);
        const std::int32_t duid = c.draw(*this);
        EXPECT_GT(duid, 0);
        EXPECT_FALSE(db->IsRetiredDUID(duid)) << duid << " after " << probe;
    }
}
