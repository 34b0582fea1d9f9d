/*
 * Checks how the desktop reads and writes the SQLite databases of its iPhone and Android apps.
 * Each database test builds a file from rows with the fixture, puts desktop items beside it in
 * memory, runs the reader or writer on the file, and compares items, registry and tables
 * afterwards. Text in the files is enciphered under the current master password, so a password has
 * to be in force before rows are made and while they are read. Records read leave entries in the
 * shared registry, which the writer uses to give the phone back what the desktop does not keep
 * itself. Later tests cover deletions judged against notes of what the phone last received,
 * damaged files, the fuzz seeds and the re-keying of those notes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "phonesync/PhoneDate.h"
#include "phonesync/PhoneDb.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneNotesKey.h"
#include "phonesync/PhoneSyncFixture.h"
#include "support/FakeTime.h"
#include "support/Hex.h"
#include "support/MasterPassword.h"
#include "support/ScratchFolder.h"

namespace {

// Files carry identifiers as hex text. The desktop items come from UidOfLetter too, so one letter
// names the same item in the file and in memory.
std::string HexUid(char letter)
{
    return UidToHexString(UidOfLetter(letter));
}

// Turns what sqlite3 prints for hex(column) back into plain text. It works only while the master
// password that enciphered the column is still the current one.
std::string Deciphered(const std::string& hex)
{
    const auto bytes = FromHex(hex);
    return UserBytes::FromCipherBytes(bytes.data(), bytes.size()).GetRaw();
}

// The order of the values is the order of the columns: identifier, name, icon, mask, ten labels,
// modification time, 15 in all. A value added or dropped here shifts those behind it into the
// wrong columns.
Json TypeRow(char uid, const char* name, int time)
{
    Json row = Json::array({HexUid(uid), CipherBlob(name), 24, 0});
    for (int i = 1; i <= 10; ++i)
        row.push_back(CipherBlob("Field " + std::to_string(i)));
    row.push_back(time);
    return row;
}

// Laid out like TypeRow but without the time at the end, so 14 values. The short labels "L1" to
// "L10" differ from the default "Field n", which lets a test see whether a record took its labels
// from this row.
Json CustomTypeRow(char uid, int icon, int mask)
{
    Json row = Json::array({HexUid(uid), CipherBlob("custom"), icon, mask});
    for (int i = 1; i <= 10; ++i)
        row.push_back(CipherBlob("L" + std::to_string(i)));
    return row;
}

// The key79 flag has to agree with deletedWithTime in the spec: it tells the reader and writer
// whether the deletion tables of categories and types have a time column.
PhoneDbSettings Settings(bool android, bool key79 = false)
{
    return {android ? PhoneDbVariant::Android : PhoneDbVariant::iPhone, key79};
}

TEST(PhoneDateTest, TheDateValueChangesFormOnlyWhenItIsADate)
{
    // A zone west of Greenwich shows up any shift through local time: midnight UTC on March 6 is
    // 19:00 on March 5 in New York. The second value would slip the other way, since 23:30 -0500
    // is 04:30 UTC on March 7. Both have to give March 06, so the day is taken as written.
    CScopedTzEnv zone("America/New_York");
    EXPECT_EQ(PhoneDateToDesktop("2011-03-06 00:00:00 +0000", false), "March 06, 2011");
    EXPECT_EQ(PhoneDateToDesktop("2011-03-06 23:30:00 -0500", true), "March 06, 2011");
    EXPECT_EQ(DesktopDateToPhone("March 06, 2011"), "2011-03-06 00:00:00 +0000");
    // A text that is no date comes back unchanged, and so does one that looks like a date but has
    // month 13 and day 45. The anyForm flag adds the spelled-out form, whose day is then padded to
    // two digits.
    const struct {
        const char* text;
        bool anyForm;
        const char* desktop;
    } cases[] = {
        {"", true, ""},
        {"soon", true, "soon"},
        {"2011-13-45 00:00:00 +0000", true, "2011-13-45 00:00:00 +0000"},
        {"March 6, 2011", true, "March 06, 2011"}, // the iPhone app's own texts
        {"March 6, 2011", false, "March 6, 2011"}, // the Android app writes only the phone form
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhoneDateToDesktop(c.text, c.anyForm), c.desktop) << c.text;
    // The way back has the same rule: an empty text, free text and a value already in the phone's
    // form pass through as they are, the last one with its +0100 offset.
    EXPECT_EQ(DesktopDateToPhone(""), "");
    EXPECT_EQ(DesktopDateToPhone("next week"), "next week");
    EXPECT_EQ(DesktopDateToPhone("2011-03-06 00:00:00 +0100"), "2011-03-06 00:00:00 +0100");
}

// Runs each test once per variant; the parameter is true for Android. The password is declared
// first, so it is set before the other members exist and restored after they are gone. The
// registry is new for each test, so entries do not leak from one to the next.
class PhoneDbVariants : public ::testing::TestWithParam<bool> {
protected:
    bool Android() const { return GetParam(); }

    CScopedMasterPassword m_password;
    CScratchFolder m_folder;
    CItemOwner m_owner;
    CSharedObjectRegistry m_registry;
};

// One read covers the rules for merging with the desktop's lists: which side wins by time, what
// becomes of nameless or unidentified rows, how records find their types, and which raw columns
// are kept for a later write.
TEST_P(PhoneDbVariants, ReaderTakesWhatIsNewerAndKeepsThePhoneColumns)
{
    PhoneDbSpec spec;
    spec.android = Android();
    spec.Add("DATABASEINFOTABLE",
             {"Phone", 9, RawBlob(std::vector<std::uint8_t>(40, 7)), "x", 12345.5, "first", "second"});
    spec.Add("CATAGORIESTABLE", {HexUid('A'), CipherBlob("phone-work"), 100}); // equal times: the desktop's
    spec.Add("CATAGORIESTABLE", {HexUid('B'), CipherBlob("phone-home"), 200}); // newer
    spec.Add("CATAGORIESTABLE", {HexUid('C'), CipherBlob(""), 300});           // newer, nameless, known
    spec.Add("CATAGORIESTABLE", {HexUid('D'), CipherBlob(""), 300});           // newer, nameless, unknown
    spec.Add("CATAGORIESTABLE", {"12AB", CipherBlob("short"), 100});           // no valid identifier
    spec.Add("TYPESTABLE", TypeRow('T', "phone-type", 200));
    // Record 1 has a type that exists in TYPESTABLE, so the reader should link it and turn the
    // phone date in its last value, index 9 or column VALUE10, into the desktop's form.
    RecordRow typed;
    typed.type = HexUid('T');
    typed.values[9] = "2011-03-06 00:00:00 +0000";
    // A value longer than a megabyte is what the desktop may have written.
    typed.values[1] = std::string(std::size_t(2) << 20, 'v');
    // The sum is 52. The iPhone reader finds both the favourite and the local-only mark in it, the
    // Android reader neither, so the two variants read the same column by different bits.
    typed.flags = 4 | 16 | 32;
    typed.extra = 77;
    spec.Add("RECORDSTABLE", typed.ToJson());
    // Type Z has no row anywhere. The record must still be read, but with an empty type UID and
    // the default labels "Field 1" to "Field 10".
    RecordRow unknownType;
    unknownType.duid = 2;
    unknownType.type = HexUid('Z');
    spec.Add("RECORDSTABLE", unknownType.ToJson());
    // Marked custom, yet CUSTOMTYPESTABLE has no row X for it. It stays a custom record and falls
    // back on the default labels.
    RecordRow customWithoutRow;
    customWithoutRow.duid = 3;
    customWithoutRow.isCustom = 1;
    customWithoutRow.customUid = HexUid('X');
    spec.Add("RECORDSTABLE", customWithoutRow.ToJson());
    // The complete custom case: row Y supplies icon 1005, mask 3 and the labels. Flag 1 is the
    // favourite on Android and means no favourite on the iPhone, the reverse of record 1.
    RecordRow custom;
    custom.duid = 4;
    custom.isCustom = 1;
    custom.customUid = HexUid('Y');
    custom.flags = 1;
    spec.Add("RECORDSTABLE", custom.ToJson());
    spec.Add("CUSTOMTYPESTABLE", CustomTypeRow('Y', 1005, 3));
    if (Android())
        spec.Add("localrectable", {"2"});
    const auto path = m_folder / "phone.db";
    ASSERT_TRUE(MakePhoneDb(path, spec));

    CCategoryList desktopCategories;
    // Each entry reads identifier letter, modification time, name. There is no D, which makes the
    // nameless phone category D unknown to the desktop.
    FillCategories(m_owner, desktopCategories, "A:100:work B:100:home C:100:misc");
    CTypesList desktopTypes;
    auto* desktopType = m_owner.Create<CTypeItem>();
    desktopType->SetUid(UidOfLetter('T'));
    desktopType->SetModTime(100);
    // Deleted at time 100, while the phone's row for T has time 200; the newer row has to bring
    // the type back.
    desktopType->SetDeleted(true);
    desktopTypes.AddItem(desktopType);

    CPhoneDbReader reader(path, Settings(Android()), m_registry);
    PhoneDbInfo info;
    // The result is compared with 1 rather than tested for truth, as it is not a plain yes or no.
    ASSERT_EQ(reader.ReadDatabaseInfo(info), 1) << reader.Error();
    EXPECT_EQ(info.name, L"Phone");
    EXPECT_EQ(info.version, 9);
    EXPECT_EQ(info.checkValue.size(), 40u);
    // The last two columns of the row trade places between the variants: the iPhone stores the
    // user name before the mail address, Android after it.
    EXPECT_EQ(info.userName, Android() ? L"second" : L"first");
    EXPECT_EQ(info.userMail, Android() ? L"first" : L"second");

    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    // Types are read before records, because ReadRecords links each record to an item in the types
    // list it is given.
    ASSERT_TRUE(reader.ReadCategories(categories, desktopCategories, m_owner));
    ASSERT_TRUE(reader.ReadTypes(types, desktopTypes, m_owner));
    ASSERT_TRUE(reader.ReadRecords(records, types, m_owner));

    // The row with "12AB" gets a new identifier whose value the test cannot know. Its expected
    // description is therefore built from the item's own byte 7, and the next check only asks that
    // the identifier is not empty.
    const std::string shortUidWord = std::string(1, char(categories.Items().back()->GetUid().bytes[7])) + ":short";
    EXPECT_NE(categories.Items().back()->GetUid(), UID{});
    // A has time 100 on both sides, which is not newer, so the desktop's "work" stays; B with 200
    // against 100 takes the phone's name. For nameless rows the variants part: the iPhone reader
    // keeps the desktop's "misc" for C and leaves D out, while the Android reader takes both with
    // an empty name.
    EXPECT_EQ(DescribeCategories(categories),
              Android() ? "A:work B:phone-home C: D: " + shortUidWord : "A:work B:phone-home C:misc " + shortUidWord);
    EXPECT_EQ(categories.GetAt(0)->GetModTime(), 100);
    EXPECT_FALSE(desktopType->IsDeleted()) << "a newer phone type revives the deleted desktop type";
    EXPECT_EQ(types.GetTypeAt(0)->GetName().GetRaw(), "phone-type");

    ASSERT_EQ(records.GetCount(), 4);
    const CRecord& first = *records.GetRecordAt(0);
    // Compares pointers: the record must refer to the very item in the types list, not to a copy
    // with the same UID.
    EXPECT_EQ(first.GetTypeItem(), types.GetTypeAt(0));
    EXPECT_EQ(first.GetFieldValue(9).GetRaw(), "March 06, 2011");
    EXPECT_EQ(first.GetFieldValue(1).GetRaw(), typed.values[1]);
    EXPECT_EQ(first.IsLocalOnly(), !Android());
    EXPECT_EQ(first.IsFavorite(), !Android());
    const CRecord& second = *records.GetRecordAt(1);
    EXPECT_EQ(second.GetTypeUid(), UID{});
    EXPECT_EQ(second.GetFieldLabelBytes(0, true).GetRaw(), "Field 1");
    EXPECT_EQ(second.GetFieldLabelBytes(9, true).GetRaw(), "Field 10");
    const CRecord& third = *records.GetRecordAt(2);
    EXPECT_TRUE(third.HasCustomFields());
    EXPECT_EQ(third.GetFieldLabelBytes(4, true).GetRaw(), "Field 5");
    const CRecord& fourth = *records.GetRecordAt(3);
    EXPECT_EQ(fourth.GetIconId(true), 1005);
    EXPECT_EQ(fourth.GetMask(true), 3);
    EXPECT_EQ(fourth.GetFieldLabelBytes(0, true).GetRaw(), "L1");
    EXPECT_EQ(fourth.IsFavorite(), Android());

    // One entry per record read, found by DUID. It holds the raw columns whole, 52 and 77, even
    // where the variant's reader made nothing of the bits, so that a later write can hand them
    // back.
    ASSERT_EQ(m_registry.Count(), 4u);
    const auto entry = m_registry.Find(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->flags, 52);
    EXPECT_EQ(entry->extra, 77);
    EXPECT_EQ(m_registry.Find(4)->customTypeUid, UidOfLetter('Y'));

    std::vector<std::string> local;
    if (Android()) {
        ASSERT_TRUE(reader.ReadLocalRecords(local));
        EXPECT_EQ(local, std::vector<std::string>{"2"});
    }
}

// Writes desktop lists into a file that already has rows, then looks at the result with the
// sqlite3 command instead of the reader, so that a mistake shared by reader and writer cannot
// hide.
TEST_P(PhoneDbVariants, WriterRoundTripPassesTheSqliteChecks)
{
    // The iPhone run has deletion times and the Android run has none. Together they cover both
    // layouts of the deletion tables without doubling the test.
    const bool key79 = !Android(); // one variant each way
    PhoneDbSpec spec;
    spec.android = Android();
    spec.deletedWithTime = key79;
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, nullptr, nullptr, 1.5, "a", "b"});
    // This row has the default UID ending in A1 and DUID 1, the same DUID as a record written
    // below. The later query expects one row for DUID 1, with another UID, so the old one must be
    // gone.
    spec.Add("RECORDSTABLE", RecordRow{}.ToJson()); // an old row, emptied
    spec.Add("EDITEDRECORDSTABLE", {"X"});
    if (Android())
        spec.Add("localrectable", {"5"});
    const auto path = m_folder / "phone.db";
    ASSERT_TRUE(MakePhoneDb(path, spec));

    CCategoryList categories;
    FillCategories(m_owner, categories, "A:100:work");
    CCategoryList desktopCategories;
    // The d marks Q as deleted at time 123. It is missing from the list to write and present in
    // the desktop's list, which is how it comes to be written as a deletion.
    FillCategories(m_owner, desktopCategories, "Q:123:gone:d A:100:work");
    CTypesList types;
    auto* type = m_owner.Create<CTypeItem>();
    // Labels as the records show them: typed records are not custom.
    ASSERT_TRUE(type->SetName(L"Login") && type->SetDefaultFieldNames() && type->SetFieldName(9, L"Field 10"));
    type->SetUid(UidOfLetter('T'));
    type->SetIconId(24);
    types.AddItem(type);
    CRecordList records;
    // Entries read DUID, identifier letter, time, name and optional marks. Record 3 is deleted and
    // must get no row, so the tables below show DUIDs 1, 2 and 4.
    FillRecords(m_owner, records, "1:a:100:one 2:b:100:untyped 3:c:100:deleted:d 4:d:100:dated");
    // Index 1, the record with DUID 2, is left without a type on purpose: the variants write such
    // a record differently.
    for (int i : {0, 2, 3})
        records.GetRecordAt(i)->SetTypeItem(type);
    ASSERT_TRUE(records.GetRecordAt(3)->SetFieldValueRaw(9, "March 06, 2011"));
    // Two syncs read record 1 and never wrote it; the oldest entry counts.
    m_registry.Add(std::make_shared<CiPhoneRecord>(CiPhoneRecord{1, 0, {}, 4 | 32, 77, UidOfLetter('u')}));
    m_registry.Add(std::make_shared<CiPhoneRecord>(CiPhoneRecord{1, 0, {}, 8, 99, UidOfLetter('v')}));

    {
        // The inner block ends the writer's life before sqlite3 opens the same file for the
        // checks.
        CPhoneDbWriter writer(path, Settings(Android(), key79), m_registry);
        ASSERT_TRUE(writer.IsReady()) << writer.Error();
        ASSERT_TRUE(writer.WriteCategories(categories, desktopCategories));
        ASSERT_TRUE(writer.WriteTypes(types, CTypesList{}));
        ASSERT_TRUE(writer.WriteRecords(records, types));
        // Both entries for DUID 1 are still there at this point. Were they dropped earlier, a
        // write that failed afterwards would have lost the phone's columns for the next try.
        EXPECT_EQ(m_registry.Count(), 2u) << "entries go only with the commit";
        ASSERT_TRUE(writer.Commit());
    }
    // After the commit both entries are gone, the later duplicate as well as the one that was
    // used.
    EXPECT_EQ(m_registry.Find(1), nullptr);

    EXPECT_EQ(Sqlite(path, "PRAGMA integrity_check;"), "ok");
    // The information row is neither replaced nor doubled, while the old entry in the table of
    // edited records is cleared.
    EXPECT_EQ(Sqlite(path, "SELECT DBNAME, count(*) FROM DATABASEINFOTABLE;"), "Phone|1");
    EXPECT_EQ(Sqlite(path, "SELECT count(*) FROM EDITEDRECORDSTABLE;"), "0");
    EXPECT_EQ(Sqlite(path, "SELECT UID, MODTIME FROM CATAGORIESTABLE;"), HexUid('A') + "|100");
    // With the time column the row is Q's UID and 123, joined by sqlite3's "|"; without it the UID
    // stands alone.
    EXPECT_EQ(Sqlite(path, "SELECT * FROM DELETEDCATAGORIESTABLE;"), HexUid('Q') + (key79 ? "|123" : ""));
    if (Android()) {
        EXPECT_EQ(Sqlite(path, "SELECT * FROM localrectable;"), "5");
        // On Android record 1 goes back under the phone's own identifier u from the oldest
        // registry entry, and column 21 returns as 77. Its flags are written as 0, not as the 36
        // the entry held. quote() is used so that NULL can be told from an empty text.
        EXPECT_EQ(Sqlite(path, "SELECT DUID, UID = '" + HexUid('u') +
                                   "', quote(FLAGS), quote(EXTRA), quote(ISCUSTOM) FROM RECORDSTABLE ORDER BY DUID;"),
                  "1|1|0|77|NULL\n2|0|0|NULL|NULL\n4|0|0|NULL|NULL");
        // Android takes the untyped record as it is, with ISCUSTOM left NULL, so no custom type
        // row is made for it.
        EXPECT_EQ(Sqlite(path, "SELECT count(*) FROM CUSTOMTYPESTABLE;"), "0");
    } else {
        // Favourite bit cleared, the other bits and column 21 passed on; the
        // untyped record is custom, its type named "Unfiled". Records the
        // phone did not send carry their star too.
        EXPECT_EQ(Sqlite(path, "SELECT DUID, UID = '" + HexUid('a') +
                                   "', quote(FLAGS), quote(EXTRA), quote(ISCUSTOM) FROM RECORDSTABLE ORDER BY DUID;"),
                  "1|1|4|77|NULL\n2|0|0|NULL|1\n4|0|0|NULL|NULL");
        // Only record 2 lacks a type, hence one row. The join below checks that its UID is the one
        // record 2 names in CUSTOMUID.
        EXPECT_EQ(Sqlite(path, "SELECT count(*) FROM CUSTOMTYPESTABLE;"), "1");
        EXPECT_EQ(Deciphered(Sqlite(path, "SELECT hex(NAME) FROM CUSTOMTYPESTABLE;")), "Unfiled");
        EXPECT_EQ(Sqlite(path, "SELECT C.UID = R.CUSTOMUID FROM CUSTOMTYPESTABLE C, RECORDSTABLE R WHERE R.DUID = 2;"),
                  "1");
    }
    // The desktop text "March 06, 2011" has to reach the file in the phone's form, the reverse of
    // what the reader does with this field.
    EXPECT_EQ(Deciphered(Sqlite(path, "SELECT hex(VALUE10) FROM RECORDSTABLE WHERE DUID = 4;")),
              "2011-03-06 00:00:00 +0000");
}

// A write is all or nothing: once one insert is refused, the rows already removed and inserted
// have to be undone as well.
TEST_P(PhoneDbVariants, AFailedInsertLeavesTheFileAsItWas)
{
    PhoneDbSpec spec;
    spec.android = Android();
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, nullptr, nullptr, 1.5, "a", "b"});
    spec.Add("CATAGORIESTABLE", {HexUid('A'), CipherBlob("work"), 100});
    spec.Add("RECORDSTABLE", RecordRow{}.ToJson());
    // A record the file refuses, in the middle of the inserts.
    spec.sql = {"ALTER TABLE RECORDSTABLE RENAME TO OLDRECORDS",
                "CREATE TABLE RECORDSTABLE AS SELECT * FROM OLDRECORDS WHERE 0", "DROP TABLE OLDRECORDS",
                "CREATE UNIQUE INDEX ONEDUID ON RECORDSTABLE (DUID)",
                "INSERT INTO RECORDSTABLE (UID, DUID, MODTIME) VALUES ('00000000000000A1', 1, 100)"};
    // The statements above rebuild the records table with the same columns and no rows, then add a
    // unique index on DUID. The list below has DUID 2 twice, so the inserts of 1 and 2 can succeed
    // before the second 2 is refused.
    const auto path = m_folder / "phone.db";
    ASSERT_TRUE(MakePhoneDb(path, spec));
    // The dump lists schema and rows as SQL, so contents are compared and not the bytes of the
    // pages. Finding ONEDUID in it proves that the index was made; without it nothing would be
    // refused and the test would show nothing.
    const std::string before = Sqlite(path, ".dump");
    ASSERT_NE(before.find("ONEDUID"), std::string::npos);

    CCategoryList categories;
    CRecordList records;
    FillRecords(m_owner, records, "1:a:100:one 2:b:100:two 2:c:100:twice 4:d:100:four");
    {
        CPhoneDbWriter writer(path, Settings(Android()), m_registry);
        ASSERT_TRUE(writer.IsReady());
        // Writing an empty list succeeds and takes out the phone's "work" row. The undoing must
        // therefore reach back beyond the records to this earlier step.
        ASSERT_TRUE(writer.WriteCategories(categories, categories));
        EXPECT_FALSE(writer.WriteRecords(records, CTypesList{}));
        // Commit has to refuse after a failed write, even though the caller went on to ask for it.
        EXPECT_FALSE(writer.Commit());
    }
    EXPECT_EQ(Sqlite(path, ".dump"), before);
}

// The names make the runs show as Variants/...iPhone and Variants/...Android instead of bare
// numbers.
INSTANTIATE_TEST_SUITE_P(Variants, PhoneDbVariants, ::testing::Values(false, true),
                         [](const auto& row) { return std::string(row.param ? "Android" : "iPhone"); });

// Runs without notes of what the phone received, so the time columns decide for categories and
// types, and the synced flag for records.
TEST(PhoneDbDeletionsTest, DeletionTimesProtectLaterDesktopChanges)
{
    CScopedMasterPassword password;
    CScratchFolder folder;
    for (const bool key79 : {true, false}) {
        PhoneDbSpec spec;
        spec.deletedWithTime = key79;
        // Against the desktop's time of 100, A was deleted earlier at 50 and B later at 500. With
        // times A therefore survives and B goes; without them there is nothing to compare and both
        // go.
        spec.Add("DELETEDCATAGORIESTABLE", key79 ? Json{HexUid('A'), 50} : Json{HexUid('A')});
        spec.Add("DELETEDCATAGORIESTABLE", key79 ? Json{HexUid('B'), 500} : Json{HexUid('B')});
        spec.Add("DELETEDTYPESTABLE", key79 ? Json{HexUid('T'), 500} : Json{HexUid('T')});
        // The second column here is the record's DUID, not a time, and it is there in both
        // layouts.
        spec.Add("DELETEDRECORDSTABLE", {HexUid('r'), 7});
        spec.Add("DELETEDRECORDSTABLE", {HexUid('s'), 8});
        const auto path = folder / (key79 ? "timed.db" : "plain.db");
        ASSERT_TRUE(MakePhoneDb(path, spec));

        CItemOwner owner;
        CCategoryList categories;
        FillCategories(owner, categories, "A:100:work B:100:home");
        CTypesList types;
        auto* type = owner.Create<CTypeItem>();
        type->SetUid(UidOfLetter('T'));
        type->SetModTime(100);
        types.AddItem(type);
        CRecordList records;
        // The closing mark gives records 7 and 8 an attachment. Only 7 is deleted, so only its
        // DUID may come back in the list of attachments.
        FillRecords(owner, records, "5:e:100:in-a 6:f:100:in-b 7:r:100:deleted-on-phone:a 8:s:100:changed-here:a");
        // The last phone sync took 7; 8 holds a change no sync took, which
        // the phone's deletion did not see.
        records.GetRecordAt(2)->SetFlags(kFlagPhoneSynced);
        records.GetRecordAt(0)->SetCategoryItem(categories.GetCategoryAt(0));
        records.GetRecordAt(1)->SetCategoryItem(categories.GetCategoryAt(1));
        records.GetRecordAt(1)->SetTypeItem(type);

        CSharedObjectRegistry registry;
        CPhoneDbReader reader(path, Settings(false, key79), registry);
        std::vector<std::int32_t> attachments;
        // The records are passed along because deleting a category or type also has to clear it
        // from the records that use it, as the checks on records 5 and 6 show.
        ASSERT_TRUE(reader.ApplyDeletedCategories(categories, records)) << reader.Error();
        ASSERT_TRUE(reader.ApplyDeletedTypes(types, records));
        std::vector<std::int32_t> kept;
        ASSERT_TRUE(reader.ApplyDeletedRecords(records, attachments, &kept));
        EXPECT_EQ(DescribeCategories(categories), key79 ? "A:work B:home:d" : "A:work:d B:home:d");
        // Record 5 keeps category A only where the deletion time saved A; record 6 loses B and its
        // type T either way.
        EXPECT_EQ(records.GetRecordAt(0)->GetCategoryUid(), key79 ? UidOfLetter('A') : UID{});
        EXPECT_EQ(records.GetRecordAt(1)->GetCategoryUid(), UID{});
        EXPECT_TRUE(type->IsDeleted());
        EXPECT_EQ(records.GetRecordAt(1)->GetTypeUid(), UID{});
        EXPECT_TRUE(records.GetRecordAt(2)->IsDeleted());
        EXPECT_FALSE(records.GetRecordAt(3)->IsDeleted());
        EXPECT_EQ(attachments, std::vector<std::int32_t>{7});
        // A record that stays in spite of the phone's deletion is reported by DUID, so the caller
        // can tell the user about it.
        EXPECT_EQ(kept, std::vector<std::int32_t>{8});
    }
}

// A phone's deletion row names a record by its UID (the iPhone keeps the
// vault's, Android its own, followed through the last sync's list) and the
// DUID where the phone had it; the notes of what the desktop last gave the
// phone decide whether it saw the record as the vault holds it now.
TEST(PhoneDbDeletionsTest, ARowDeletesTheRecordThePhoneHadAsItHadIt)
{
    CScopedMasterPassword password;
    CScratchFolder folder;
    // Each case sets up the vault, one deletion row at DUID 7, and what is known of the last sync.
    // The expected text gives DUID, name and d for deleted; kept lists the DUIDs that stayed and
    // are reported.
    struct Case {
        const char* name;
        bool android;
        const char* desktop;  // FillRecords; 'l' local-only
        char rowUid;          // '-': the row gives none
        const char* noted;    // records the last sync gave the phone; "*": no notes at all
        const char* editedSince; // changed here after that sync
        bool withList;        // Android: the list names X at 7 for the vault's R
        const char* expected; // DescribeRecords after the deletion
        std::vector<std::int32_t> kept;
    };
    // An example is "R moved aside": the row says R at 7, but 7 now holds L and R sits at 9. The
    // UID wins, so 9 is deleted and L is left alone. Where no UID can be followed, the DUID 7 is
    // used, and the notes still have to vouch for the record found there.
    const Case cases[] = {
        {"the phone saw R as it is", false, "7:R:100:r", 'R', "R", "", false, "7:r:d", {}},
        {"R changed since, another sync took it", false, "7:R:100:r:s", 'R', "R", "R", false, "7:edited", {7}},
        {"R moved aside; another record sits at 7", false, "7:L:100:l:l 9:R:100:r", 'R', "R", "", false,
         "7:l:l 9:r:d", {}},
        {"the record at 7 is not the one deleted", false, "7:L:100:l:l", 'R', "L", "", false, "7:l:l", {}},
        {"no UID: the DUID decides, as noted", false, "7:R:100:r", '-', "R", "", false, "7:r:d", {}},
        {"never given to the phone", false, "7:R:100:r:s", '-', "", "", false, "7:r", {}},
        // The phone had it from another installation: it stays, told.
        {"never given from here", false, "7:R:100:r:s", 'R', "", "", false, "7:r", {7}},
        {"Android: never given from here, our UID", true, "7:R:100:r:s", 'R', "", "", false, "7:r", {7}},
        {"Android: never given from here, its own UID", true, "7:R:100:r:s", 'X', "", "", false, "7:r", {7}},
        {"no notes: a change no sync took stays", false, "7:R:100:r", 'R', "*", "", false, "7:r", {7}},
        {"no notes: a synced record goes", false, "7:R:100:r:s", 'R', "*", "", false, "7:r:d", {}},
        {"Android: the list follows R aside", true, "7:L:100:l:l 9:R:100:r", 'X', "R", "", true, "7:l:l 9:r:d", {}},
        {"Android: a row the list does not name", true, "7:R:100:r", 'Y', "R", "", true, "7:r", {}},
        {"Android without a list: the DUID, as noted", true, "7:L:100:l:l", 'X', "", "", false, "7:l:l", {}},
        {"Android: R changed since", true, "7:R:100:r:s", 'X', "R", "R", true, "7:edited", {7}},
    };
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneDbSpec spec;
        spec.android = c.android;
        spec.Add("DELETEDRECORDSTABLE", {HexUid(c.rowUid), 7});
        const auto path = folder / ("deleted-" + std::to_string(++count) + ".db");
        ASSERT_TRUE(MakePhoneDb(path, spec));
        CItemOwner owner;
        CRecordList records;
        FillRecords(owner, records, c.desktop);
        CPhoneSeenContent::Map seen;
        // The digests are taken before any edit below, so they stand for what the phone received.
        // For "*" the loop ends at once and the map stays empty.
        for (const char* letter = c.noted; *letter != '\0' && *letter != '*'; ++letter) {
            const auto* record = static_cast<const CRecord*>(records.FindByUID(UidOfLetter(*letter)));
            seen[{'r', record->GetUid()}] = SeenDigest(*record);
        }
        // A changed field gives the record another digest than the one noted, which is how the
        // reader learns that the phone did not see its present content.
        for (const char* letter = c.editedSince; *letter != '\0'; ++letter)
            ASSERT_TRUE(static_cast<CRecord*>(records.FindByUID(UidOfLetter(*letter)))->SetFieldValue(0, L"edited"));
        // Stands for the last sync's list: at DUID 7 the phone had its own identifier X for the
        // vault's record R. A row naming X can so be followed to R even after R moved to 9.
        const CPhoneRecordIds::Map known = {{7, {UidOfLetter('X'), true, UidOfLetter('R')}}};
        // A null pointer and an empty map say different things. Null means there are no notes, and
        // the synced flag decides; an empty map means that notes exist and no record is in them,
        // so the phone got none from here.
        const PhoneDeletionGuide guide{std::string(c.noted) == "*" ? nullptr : &seen,
                                       c.withList ? &known : nullptr};
        CSharedObjectRegistry registry;
        CPhoneDbReader reader(path, Settings(c.android), registry);
        std::vector<std::int32_t> attachments, kept;
        ASSERT_TRUE(reader.ApplyDeletedRecords(records, attachments, &kept, guide)) << reader.Error();
        EXPECT_EQ(DescribeRecords(records), c.expected);
        EXPECT_EQ(kept, c.kept);
    }
}

// With the notes of what the phone last received, a category or type the
// phone deleted goes only as the phone had it, whatever the phone's clock
// says: changed here since, or never sent from here (the phone had it from
// another installation), it stays and is counted.
TEST(PhoneDbDeletionsTest, ACategoryOrTypeGoesOnlyAsThePhoneLastReceivedIt)
{
    CScopedMasterPassword password;
    CScratchFolder folder;
    PhoneDbSpec spec;
    spec.deletedWithTime = true;
    // The phone's clock: A and T deleted "before" the desktop's stamps, B after.
    spec.Add("DELETEDCATAGORIESTABLE", Json{HexUid('A'), 50});
    spec.Add("DELETEDCATAGORIESTABLE", Json{HexUid('B'), 5000});
    spec.Add("DELETEDCATAGORIESTABLE", Json{HexUid('C'), 5000});
    spec.Add("DELETEDTYPESTABLE", Json{HexUid('T'), 50});
    spec.Add("DELETEDTYPESTABLE", Json{HexUid('U'), 5000});
    const auto path = folder / "deleted.db";
    ASSERT_TRUE(MakePhoneDb(path, spec));

    CItemOwner owner;
    CCategoryList categories;
    FillCategories(owner, categories, "A:100:same B:100:renamed C:100:never-sent");
    CTypesList types;
    for (const char letter : {'T', 'U'}) {
        auto* type = owner.Create<CTypeItem>();
        type->SetUid(UidOfLetter(letter));
        type->SetModTime(100);
        ASSERT_TRUE(type->SetName(L"Type"));
        types.AddItem(type);
    }
    // C is left out, as a category never sent from here. The other four are noted before B is
    // renamed and T gets a new label, so those two no longer match their digests.
    CPhoneSeenContent::Map seen;
    for (const char letter : {'A', 'B'})
        seen[{'c', UidOfLetter(letter)}] = SeenDigest(*categories.FindByUID(UidOfLetter(letter)));
    for (const char letter : {'T', 'U'})
        seen[{'t', UidOfLetter(letter)}] = SeenDigest(*types.FindByUID(UidOfLetter(letter)));
    ASSERT_TRUE(categories.FindByUID(UidOfLetter('B'))->SetName(L"renamed here"));
    ASSERT_TRUE(types.FindByUID(UidOfLetter('T'))->SetFieldName(2, L"PIN"));
    CRecordList records;
    FillRecords(owner, records, "5:e:100:in-a 6:f:100:in-b");
    records.GetRecordAt(0)->SetCategoryItem(categories.FindByUID(UidOfLetter('A')));
    records.GetRecordAt(1)->SetCategoryItem(categories.FindByUID(UidOfLetter('B')));

    CSharedObjectRegistry registry;
    CPhoneDbReader reader(path, Settings(false, true), registry);
    std::vector<UID> kept;
    // Both calls add to the same kept list: B and C from the categories, then T from the types,
    // which makes the 3 checked at the end.
    ASSERT_TRUE(reader.ApplyDeletedCategories(categories, records, {&seen, nullptr}, &kept)) << reader.Error();
    ASSERT_TRUE(reader.ApplyDeletedTypes(types, records, {&seen, nullptr}, &kept));
    // A goes although the phone's time for it, 50, lies before the desktop's 100, and B stays
    // although 5000 lies after. With notes at hand the times have no say.
    EXPECT_EQ(DescribeCategories(categories), "A:same:d B:renamed here C:never-sent");
    EXPECT_EQ(records.GetRecordAt(0)->GetCategoryUid(), UID{});
    EXPECT_EQ(records.GetRecordAt(1)->GetCategoryUid(), UidOfLetter('B'));
    EXPECT_FALSE(types.FindByUID(UidOfLetter('T'))->IsDeleted());
    EXPECT_TRUE(types.FindByUID(UidOfLetter('U'))->IsDeleted());
    EXPECT_EQ(kept.size(), 3u);
}

// Reads everything the sessions read, from the file or from a copy of its
// bytes in memory; the reason of the first refusal, or empty when all was read.
std::string ReadAll(const std::filesystem::path& path, bool android, bool inMemory = false, bool key79 = false)
{
    CItemOwner owner;
    CSharedObjectRegistry registry;
    // The reader is given a view of these bytes, not a string of its own to rely on. They are
    // declared before it so that they outlive it.
    const std::string bytes = inMemory ? ReadBytes(path) : std::string();
    CPhoneDbReader reader =
        inMemory ? CPhoneDbReader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                  Settings(android, key79), registry)
                 : CPhoneDbReader(path, Settings(android, key79), registry);
    PhoneDbInfo info;
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    // Left empty, so the deletion calls have no records to change; they are made to have the
    // deletion tables read and checked too.
    CRecordList desktopRecords;
    std::vector<std::string> local;
    std::vector<std::int32_t> attachments;
    // The chain stops at the first call that fails, so the error text belongs to that call.
    // Records come after types because they are linked to them, and the Android-only table is
    // skipped for the iPhone.
    const bool read =
        reader.Open() && reader.ReadDatabaseInfo(info) == 1 &&
        reader.ReadCategories(categories, CCategoryList{}, owner) && reader.ReadTypes(types, CTypesList{}, owner) &&
        reader.ReadRecords(records, types, owner) && (!android || reader.ReadLocalRecords(local)) &&
        reader.ApplyDeletedCategories(categories, desktopRecords) && reader.ApplyDeletedTypes(types, desktopRecords) &&
        reader.ApplyDeletedRecords(desktopRecords, attachments);
    // A failure without a text becomes "refused", since an empty result is reserved for a file
    // read whole.
    return read ? std::string() : reader.Error().empty() ? std::string("refused") : reader.Error();
}

// The statements change a sound file through SQLite, while damage works on the finished file from
// outside and is null where the statements are enough.
struct HostileCase {
    const char* name;
    std::vector<std::string> sql;
    void (*damage)(const std::filesystem::path&);
    const char* reason; // part of the refusal's text
};

// Cutting at half leaves the header at the start in place, so the file still looks like a database
// until its size or pages are checked.
void Truncate(const std::filesystem::path& path)
{
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

void NoDatabase(const std::filesystem::path& path)
{
    std::ofstream(path, std::ios::trunc) << "these are not the records you are looking for\n";
}

// The sixth-page-and-beyond kind of damage needs a file with some length, so the truncated case
// first stores 65536 zero bytes in a record. The malformed name is 7 bytes long, an odd number, in
// a row that SQLite itself accepts without complaint.
const HostileCase kHostileCases[] = {
    {"TriggerOnDelete",
     {"CREATE TRIGGER wipe AFTER DELETE ON RECORDSTABLE BEGIN DELETE FROM DATABASEINFOTABLE; END"},
     nullptr,
     "triggers"},
    {"RecordsTableIsAView",
     {"DROP TABLE RECORDSTABLE", "CREATE VIEW RECORDSTABLE AS SELECT * FROM TYPESTABLE"},
     nullptr,
     "RECORDSTABLE is missing or is no table"},
    {"TooFewColumns",
     {"DROP TABLE TYPESTABLE", "CREATE TABLE TYPESTABLE (UID TEXT, NAME BLOB, ICON INTEGER)"},
     nullptr,
     "TYPESTABLE has too few columns"},
    {"OddLengthBlob",
     {"INSERT INTO CATAGORIESTABLE VALUES ('0000000000004142', x'01020304050607', 1)"},
     nullptr,
     "category name is malformed"},
    {"TruncatedFile", {"UPDATE RECORDSTABLE SET NOTES = zeroblob(65536)"}, Truncate, "not a sound database"},
    {"NoDatabase", {}, NoDatabase, "not a sound database"},
};

class HostilePhoneDb : public ::testing::TestWithParam<HostileCase> {};

// Refusal must come with the right reason, or a case could pass for a cause it was not meant to
// test. The file on disk has to stay the same byte for byte.
TEST_P(HostilePhoneDb, IsRefusedAndLeftAsItWas)
{
    CScopedMasterPassword password;
    CScratchFolder folder;
    PhoneDbSpec spec;
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, nullptr, nullptr, 1.5, "a", "b"});
    spec.Add("RECORDSTABLE", RecordRow{}.ToJson());
    spec.sql = GetParam().sql;
    const auto path = folder / "phone.db";
    ASSERT_TRUE(MakePhoneDb(path, spec));
    if (GetParam().damage != nullptr)
        GetParam().damage(path);
    // Read after the damage is done, so the comparison covers only what the reader does.
    const std::string before = ReadBytes(path);

    // The file is read both from disk and from memory, and both ways have to give the same kind of
    // refusal.
    for (const bool inMemory : {false, true})
        EXPECT_NE(ReadAll(path, false, inMemory).find(GetParam().reason), std::string::npos)
            << ReadAll(path, false, inMemory);
    EXPECT_EQ(ReadBytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(Files, HostilePhoneDb, ::testing::ValuesIn(kHostileCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PhoneDbFixtureTest, TheCleanFixtureReadsWhole)
{
    // The hostile cases only mean something if the same file without the
    // damage is read.
    CScopedMasterPassword password;
    CScratchFolder folder;
    for (const bool android : {false, true}) {
        PhoneDbSpec spec;
        spec.android = android;
        spec.Add("DATABASEINFOTABLE", {"Phone", 9, nullptr, nullptr, 1.5, "a", "b"});
        spec.Add("RECORDSTABLE", RecordRow{}.ToJson());
        const auto path = folder / (android ? "android.db" : "iphone.db");
        ASSERT_TRUE(MakePhoneDb(path, spec));
        EXPECT_EQ(ReadAll(path, android), "");
    }
}

// The fuzz target's seeds: one small, full file per variant, enciphered with
// the fuzz target's master password, behind the byte that picks the target's
// reader. TW_WRITE_FUZZ_SEEDS=<folder> writes them again; otherwise the
// committed ones must read whole.
TEST(PhoneDbFuzzCorpus, SeedsReadWhole)
{
    CScopedMasterPassword password("fuzz master");
    CScratchFolder folder;
    // A null pointer here means that the variable is not set; then nothing is written and the
    // committed seeds are checked.
    const char* target = std::getenv("TW_WRITE_FUZZ_SEEDS");
    const std::filesystem::path committed = TW_PHONESYNC_TEST_DIR "/../../fuzz/corpus/phone_sqlite";
    for (const bool android : {false, true}) {
        const auto name = std::string(android ? "android" : "iphone") + ".db";
        // Bit 0 the Android reader, bit 1 the deletion times.
        const char reader = android ? 3 : 0;
        if (target != nullptr) {
            PhoneDbSpec spec;
            spec.android = android;
            spec.deletedWithTime = android;
            // 512 bytes is the smallest page SQLite allows. Every table takes at least one page,
            // so small pages keep the seeds small.
            spec.pageSize = 512;
            spec.Add("DATABASEINFOTABLE",
                     {"Phone", 9, RawBlob(std::vector<std::uint8_t>(40, 1)), nullptr, 1.5, "a", "b"});
            spec.Add("CATAGORIESTABLE", {HexUid('A'), CipherBlob("work"), 100});
            spec.Add("TYPESTABLE", TypeRow('T', "login", 100));
            RecordRow plain;
            plain.type = HexUid('T');
            plain.values = {"bank", "me", "secret", "", "", "", "", "", "", "2011-03-06 00:00:00 +0000"};
            plain.attachmentName = "scan.pdf";
            spec.Add("RECORDSTABLE", plain.ToJson());
            RecordRow custom;
            custom.duid = 2;
            custom.isCustom = 1;
            custom.customUid = HexUid('Y');
            custom.flags = 48;
            custom.extra = 5;
            spec.Add("RECORDSTABLE", custom.ToJson());
            spec.Add("CUSTOMTYPESTABLE", CustomTypeRow('Y', 1001, 5));
            // The number of values follows deletedWithTime above: with times for Android, without
            // for the iPhone. It also matches the reader byte, 3 having bit 1 set and 0 not.
            spec.Add("DELETEDCATAGORIESTABLE", android ? Json{HexUid('B'), 50} : Json{HexUid('B')});
            spec.Add("DELETEDRECORDSTABLE", {HexUid('r'), 9});
            if (android)
                spec.Add("localrectable", {"2"});
            const auto made = folder / ("made-" + name);
            ASSERT_TRUE(MakePhoneDb(made, spec));
            // The reader byte goes in front of the database, so a seed is one byte longer than the
            // file and is no SQLite file by itself.
            std::ofstream(std::filesystem::path(target) / name, std::ios::binary) << reader << ReadBytes(made);
        }
        // Freshly written seeds are read back from where they went, so a run that writes them
        // checks them as well.
        const auto seed = ReadBytes(target != nullptr ? std::filesystem::path(target) / name : committed / name);
        ASSERT_GT(seed.size(), 1u) << name;
        EXPECT_EQ(seed[0], reader) << name;
        const auto copy = folder / name; // reading may leave a journal beside the file
        // Drops the leading byte again. The length check above makes sure that there is something
        // behind it.
        std::ofstream(copy, std::ios::binary) << seed.substr(1);
        // The last argument is key79; it equals android because only the Android seed was made
        // with deletion times.
        EXPECT_EQ(ReadAll(copy, android, false, android), "");
        EXPECT_EQ(ReadAll(copy, android, true, android), ""); // as the fuzz target reads them
    }
}

} // namespace

// Gives the notes tests one fixed phone, so that each CPhoneSeenContent made from it stands for
// the same phone.
PhoneDbInfo PhoneInfo()
{
    PhoneDbInfo info;
    info.name = L"Phone";
    info.created = 1.5;
    return info;
}

// The notes are keyed with the vault's cipher: after a new master password
// they are keyed again, so that a record the phone deleted as it received
// it still goes, and one changed here since still stays and is told.
TEST(PhoneDbDeletionsTest, NotesKeyedAgainAfterANewPasswordJudgeDeletionsAsBefore)
{
    CScratchFolder folder;
    struct Case {
        const char* name;
        bool rekeyed;         // the notes followed the new password
        const char* editedSince; // changed here after the phone got it
        const char* expected;
        std::vector<std::int32_t> kept;
    };
    // In the last case the noted digests were made with the old cipher and those of the records
    // with the new one. They no longer match, so both deletions are turned down and 7 and 8 are
    // reported: losing track of the notes keeps records rather than removing them.
    const Case cases[] = {
        {"deleted as received", true, "", "7:r:d 8:s:d", {}},
        {"changed here since", true, "S", "7:r:d 8:edited", {8}},
        {"notes left under the old key", false, "", "7:r 8:s", {7, 8}},
    };
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScopedMasterPassword password("old master");
        const auto notes = folder / ("notes-" + std::to_string(++count));
        PhoneDbSpec spec;
        spec.Add("DELETEDRECORDSTABLE", {HexUid('R'), 7});
        spec.Add("DELETEDRECORDSTABLE", {HexUid('S'), 8});
        const auto path = folder / ("rekeyed-" + std::to_string(count) + ".db");
        ASSERT_TRUE(MakePhoneDb(path, spec));
        const CPhoneSeenContent file(notes, PhoneInfo(), PhoneFamily::iPhone);
        {
            // The records given to the phone live only in this block, under the old password. What
            // is left for the rest of the test is the saved file.
            CItemOwner owner;
            CRecordList given;
            FillRecords(owner, given, "7:R:100:r:s 8:S:100:s:s");
            CPhoneSeenContent::Map seen;
            for (const char letter : {'R', 'S'})
                seen[{'r', UidOfLetter(letter)}] =
                    SeenDigest(*static_cast<const CRecord*>(given.FindByUID(UidOfLetter(letter))));
            ASSERT_TRUE(file.Save(seen));
        }
        // The old cipher is fetched before the password changes, because the re-keying needs both:
        // the old one to open the notes and the new one to close them again.
        const auto from = CCipherKeyStore::GetInstance().GetUserCipher();
        password.Set("new master");
        const auto to = CCipherKeyStore::GetInstance().GetUserCipher();
        ASSERT_NE(from, to);
        if (c.rekeyed) {
            EXPECT_EQ(RekeySeenContent(notes, *from, *to), 0);
        }
        // The vault's records as the change left them, under the new key.
        CItemOwner owner;
        CRecordList records;
        FillRecords(owner, records, "7:R:100:r:s 8:S:100:s:s");
        for (const char* letter = c.editedSince; *letter != '\0'; ++letter)
            ASSERT_TRUE(static_cast<CRecord*>(records.FindByUID(UidOfLetter(*letter)))->SetFieldValue(0, L"edited"));

        const auto loaded = file.Load();
        ASSERT_TRUE(loaded.has_value());
        // The guide points into loaded, which therefore has to live until the deletions are
        // applied.
        const PhoneDeletionGuide guide{&*loaded, nullptr};
        CSharedObjectRegistry registry;
        CPhoneDbReader reader(path, Settings(false), registry);
        std::vector<std::int32_t> attachments, kept;
        ASSERT_TRUE(reader.ApplyDeletedRecords(records, attachments, &kept, guide)) << reader.Error();
        EXPECT_EQ(DescribeRecords(records), c.expected);
        EXPECT_EQ(kept, c.kept);
    }
}

// A notes file that cannot be keyed again stays exactly as it was.
TEST(PhoneDbDeletionsTest, NotesThatCannotBeKeyedAgainStayAsTheyWere)
{
    CScratchFolder folder;
    CScopedMasterPassword password("old master");
    const auto from = CCipherKeyStore::GetInstance().GetUserCipher();
    password.Set("new master");
    const auto to = CCipherKeyStore::GetInstance().GetUserCipher();
    const CPhoneSeenContent file(folder.Path(), PhoneInfo(), PhoneFamily::Android);
    // Two kinds of bad content: a first line followed by an entry whose digest is just 18 hex
    // digits, and a text of another sort altogether.
    for (const char* text : {"phone content seen 1\nr 0000000000000041 0123456789abcdef01\n", "other\n"}) {
        SCOPED_TRACE(text);
        std::ofstream(file.Path(), std::ios::binary | std::ios::trunc) << text;
        // The result counts the files that could not be keyed again, here the one in the folder. A
        // folder that does not exist has none, so the last check expects 0.
        EXPECT_EQ(RekeySeenContent(folder.Path(), *from, *to), 1);
        std::ifstream in(file.Path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
    EXPECT_EQ(RekeySeenContent(folder / "none", *from, *to), 0);
}

// Notes taken under one key and saved once a new password came: before its
// re-key ran, after it, or after two. The file ends keyed as the notes the
// last key takes.
TEST(PhoneDbDeletionsTest, NotesSavedAroundANewPasswordEndUnderTheLastKey)
{
    CScratchFolder folder;
    // The values name the moment at which notes taken under "first" are saved: before the password
    // changes, after the change but before the file is keyed again, after that, or after two
    // changes in a row.
    enum class Save { BeforeTheChange, BeforeItsRekey, AfterItsRekey, AfterTwo };
    for (const auto when : {Save::BeforeTheChange, Save::BeforeItsRekey, Save::AfterItsRekey, Save::AfterTwo}) {
        SCOPED_TRACE(int(when));
        const auto notes = folder / ("around-" + std::to_string(int(when)));
        const CPhoneSeenContent file(notes, PhoneInfo(), PhoneFamily::Android);
        CScopedMasterPassword password("first");
        // Makes the same record anew at each call, so the digest depends only on the password then
        // in force. Called at the end, it gives what the notes should look like under the last
        // one.
        const auto take = [] {
            CItemOwner owner;
            CRecordList records;
            FillRecords(owner, records, "7:R:100:r");
            return CPhoneSeenContent::Map{{{'r', UidOfLetter('R')}, SeenDigest(*records.GetRecordAt(0))}};
        };
        // The result pairs the notes with what SavePhoneNotes needs to tell which key they were
        // taken under; both halves are passed on at each save below.
        auto taken = TakePhoneNotes(take);
        ASSERT_TRUE(taken.has_value());
        ASSERT_TRUE(file.Save(taken->first)); // an earlier sync's notes
        // Returns the ciphers before and after the change, in the order in which RekeyPhoneNotes
        // takes them.
        const auto change = [&](const char* next) {
            const auto from = CCipherKeyStore::GetInstance().GetUserCipher();
            password.Set(next);
            return std::pair{from, CCipherKeyStore::GetInstance().GetUserCipher()};
        };
        if (when == Save::BeforeTheChange) {
            ASSERT_TRUE(SavePhoneNotes(file, taken->first, taken->second));
        }
        const auto [from, to] = change("second");
        // The notes are already out of date when saved, while the re-keying of the folder is still
        // to come. They must be brought from the first key to the second exactly once, not skipped
        // and not done twice.
        if (when == Save::BeforeItsRekey) {
            ASSERT_TRUE(SavePhoneNotes(file, taken->first, taken->second));
        }
        RekeyPhoneNotes(notes, from, to);
        // Here the notes are two keys behind when they are saved, so they have to be carried
        // through both changes, from "first" to "second" and on to "third".
        if (when == Save::AfterTwo) {
            const auto [again, last] = change("third");
            RekeyPhoneNotes(notes, again, last);
        }
        if (when == Save::AfterItsRekey || when == Save::AfterTwo) {
            ASSERT_TRUE(SavePhoneNotes(file, taken->first, taken->second));
        }
        // Compares with notes taken freshly under the last password, so a file left under an older
        // key or keyed once too often fails.
        EXPECT_EQ(file.Load(), take());
    }
}

// A digest's bytes may hold a zero anywhere, and the cipher reads a text only
// up to one: the notes still tell every content apart. Among this many
// contents, some digests begin with a zero byte.
TEST(PhoneDbDeletionsTest, EveryContentNotedHasADigestOfItsOwn)
{
    CScopedMasterPassword password("master");
    // A set drops equal values, so its final size falls below 2000 as soon as two contents share a
    // digest.
    std::set<std::string> digests;
    // If the first byte is spread evenly, about one digest in 256 begins with zero, so some 8
    // among 2000. Were digests cut at a zero, those would all turn out the same and the count
    // would come out short.
    constexpr int kContents = 2000;
    for (int i = 0; i < kContents; ++i) {
        CRecord record;
        ASSERT_TRUE(record.SetNotes("notes " + std::to_string(i)));
        digests.insert(SeenDigest(record));
    }
    EXPECT_EQ(digests.size(), std::size_t(kContents));
}
