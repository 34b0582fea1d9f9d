// Attachment files over several syncs with the iPhone and Android test phones:
// after every sync both sides hold the file the record's key was made for.
#include "phonesync/AttachmentRoundsFixture.h"

namespace {

namespace fs = std::filesystem;

// Over the platforms (true Android) and the side that replaces the file (true the phone).
class AttachmentRoundsTable : public AttachmentRoundsTest,
                              public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(AttachmentRoundsTable, AfterEverySyncBothSidesHoldTheFileOfTheRecordsKey)
{
    const auto [android, onPhone] = GetParam();
    AddVaultRecord(1, 'R', "key 0", 100);
    // The Android phone knows the desktop's record under an identifier of its own.
    fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "key 0", 100}});
    WriteKeyedFile(PhoneFiles(), 1, "key 0", m_folder.Path());
    ASSERT_TRUE(SyncOnce(android, db));
    ExpectBothHold(db, 1, "key 0");
    // Changed before syncs 1 and 3; syncs 2 and 4 find it unchanged.
    for (int sync = 1; sync <= 4; ++sync) {
        SCOPED_TRACE(sync);
        const std::string key = "key " + std::to_string(sync % 2 == 1 ? sync : sync - 1);
        if (sync % 2 == 1) {
            if (onPhone)
                ChangeOnThePhone(db, 1, key, 1000 * sync);
            else
                ChangeOnTheDesktop(1, key, 1000 * sync);
        }
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 1, key);
    }
}

INSTANTIATE_TEST_SUITE_P(PlatformsAndSides, AttachmentRoundsTable, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& c) {
                             return std::string(std::get<0>(c.param) ? "Android" : "iPhone") +
                                    (std::get<1>(c.param) ? "ChangedOnThePhone" : "ChangedOnTheDesktop");
                         });

// A new phone record's file, announced empty at first and sent whole at the
// next sync with the record unchanged: no side ever holds an empty file, and
// both end with the real one.
TEST_P(AttachmentPlatformTest, AFileAnnouncedEmptyIsAwaitedThenTaken)
{
    const bool android = GetParam();
    AddVaultRecord(1, 'R', "", 100);
    fs::path db = MakePhone(android, {{1, 'R', "", 100}, {2, 'P', "key p", 500}});
    ASSERT_TRUE(SyncOnce(android, db, {"2.tfa"}));
    EXPECT_EQ(Desktop(2).key, "key p");
    EXPECT_EQ(Desktop(2).file, "-");
    EXPECT_EQ(Phone(db, 2).file, "-");
    WriteKeyedFile(PhoneFiles(), 2, "key p", m_folder.Path());
    for (int sync = 2; sync <= 3; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 2, "key p");
    }
}

// A record the phone made on the DUID of a desktop record that the phone never
// had: both records stay, each with its own content and file.
TEST_P(AttachmentPlatformTest, APhoneRecordOnADesktopRecordsDuidKeepsBoth)
{
    const bool android = GetParam();
    AddVaultRecord(1, 'R', "", 100);
    fs::path db = MakePhone(android, {{1, 'R', "", 100}});
    ASSERT_TRUE(SyncOnce(android, db));
    // Since then the desktop made record 7, and the phone one of its own that
    // drew the same DUID.
    AddVaultRecord(7, 'D', "key d", 2000);
    std::string columns = "'" + UidToHexString(UidOfLetter('N')) + "', 7, RESERVED, CATUID, TYPEUID, X'" +
                          ToHex(UserBytes::FromRawText("phone made").Vector()) + "'";
    for (int value = 2; value <= 10; ++value)
        columns += ", VALUE" + std::to_string(value);
    columns += ", NOTES, ISCUSTOM, CUSTOMUID, FLAGS, ATTNAME, X'" + KeyHex("key n") + "', EXTRA, 3000";
    ASSERT_EQ(
        Sqlite(db, "UPDATE RECORDSTABLE SET ATTNAME = X'" + ToHex(UserBytes::FromRawText("scan.pdf").Vector()) +
                       "' WHERE DUID = 1; INSERT INTO RECORDSTABLE SELECT " + columns +
                       " FROM RECORDSTABLE WHERE DUID = 1; UPDATE RECORDSTABLE SET ATTNAME = NULL WHERE DUID = 1;"),
        "");
    WriteKeyedFile(PhoneFiles(), 7, "key n", m_folder.Path());
    ASSERT_TRUE(SyncOnce(android, db));

    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CRecord* desktopMade = vault.GetRecordList().FindByDUID(7);
    ASSERT_NE(desktopMade, nullptr);
    EXPECT_EQ(desktopMade->GetUid(), UidOfLetter('D'));
    EXPECT_EQ(desktopMade->GetFieldValue(0).GetRaw(), "record 7");
    const CRecord* phoneMade = nullptr;
    for (const auto* item : vault.GetRecordList().Items()) {
        if (item->GetUid() == UidOfLetter('N'))
            phoneMade = static_cast<const CRecord*>(item);
    }
    ASSERT_NE(phoneMade, nullptr);
    EXPECT_NE(phoneMade->GetLocalId(), 7);
    EXPECT_EQ(phoneMade->GetFieldValue(0).GetRaw(), "phone made");
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM RECORDSTABLE;"), "3");
    ExpectBothHold(db, 7, "key d");
    ExpectBothHold(db, phoneMade->GetLocalId(), "key n");
}

// The phone's data replaces the desktop's: a record whose file the phone
// announces empty under another key than the desktop's file was made for
// keeps no file of the old key; under the same key it keeps the desktop's.
TEST_P(AttachmentPlatformTest, ThePhonesDataKeepsOnlyAFileOfTheKeyItNames)
{
    const bool android = GetParam();
    AddVaultRecord(1, 'R', "key 0", 100);
    AddVaultRecord(2, 'S', "key 2", 100);
    fs::path db = MakePhone(android, {{1, 'R', "key 1", 500}, {2, 'S', "key 2", 500}});
    CSyncSettings::GetInstance().SetWiFiSyncMode(1);
    ASSERT_TRUE(SyncOnce(android, db, {"1.tfa", "2.tfa"}));
    EXPECT_EQ(Desktop(1).key, "key 1");
    EXPECT_EQ(Desktop(1).file, "-");
    EXPECT_EQ(Desktop(2).file, PlainFor("key 2"));
}

// A large attachment (40 MiB under the 64 MiB bound, scaled down with the
// bound so that the test moves little), sent to the phone and sent back by
// it whole at the next sync (the phone sends every file it holds): both syncs
// end well and both sides hold the same bytes.
TEST_P(AttachmentPlatformTest, ALargeAttachmentGoesToThePhoneAndComesBack)
{
    const bool android = GetParam();
    const auto cap = LowerAttachmentCap(1u << 20);
    AddVaultRecord(1, 'R', "", 100);
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault.GetRecordList().FindByDUID(1);
        ASSERT_TRUE(record->SetAttachmentNameRaw("film.mp4") && record->SetAttachmentKey("key big"));
        ASSERT_TRUE(vault.SaveAll());
    }
    std::string big(640u << 10, '\0');
    for (std::size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>(i / 4096);
    std::ofstream(m_files / AttachmentFileName(1), std::ios::binary) << big;
    fs::path db = MakePhone(android, {{1, 'R', "key big", 100}});
    for (int sync = 1; sync <= 2; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(SyncOnce(android, db));
        EXPECT_TRUE(ReadBytes(PhoneFiles() / AttachmentFileName(1)) == big);
        EXPECT_TRUE(ReadBytes(m_files / AttachmentFileName(1)) == big);
    }
}

// With the bound lowered, a desktop file above it never goes to the phone
// and a phone's file above it is left out when it comes: both syncs end
// well, the rest is synced, and the person hears which records were left out.
TEST_P(AttachmentPlatformTest, AttachmentsAboveTheBoundAreLeftOutAndTheRestIsSynced)
{
    const bool android = GetParam();
    const auto cap = LowerAttachmentCap(64 * 1024);
    CScopedRecordingUI ui;
    AddVaultRecord(1, 'R', "key 1", 100);
    AddVaultRecord(2, 'S', "key 2", 100);
    const std::string large(100 * 1024, 'L');
    std::ofstream(m_files / AttachmentFileName(1), std::ios::binary) << large;
    fs::path db = MakePhone(android, {{1, 'R', "key 1", 100}, {2, 'S', "key 2", 100}, {3, 'P', "key 3", 500}});
    fs::create_directories(PhoneFiles());
    std::ofstream(PhoneFiles() / AttachmentFileName(3), std::ios::binary) << large;
    for (int sync = 1; sync <= 2; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(SyncOnce(android, db));
        EXPECT_FALSE(fs::exists(PhoneFiles() / AttachmentFileName(1)));
        EXPECT_FALSE(fs::exists(m_files / AttachmentFileName(3)));
        EXPECT_EQ(ReadBytes(m_files / AttachmentFileName(1)), large);
        ExpectBothHold(db, 2, "key 2");
        EXPECT_EQ(Desktop(3).key, "key 3");
        ASSERT_EQ(ui->messages.size(), std::size_t(sync));
        EXPECT_EQ(ui->messages.back().args.at(0), LeftOutAttachmentsText({L"record 1", L"record 3"}));
    }
}

// The phone's data replaces the desktop's, and the phone's copy of a file
// above the bound is left out: the desktop keeps its own, made for the same
// key, as it does for a file the phone announces empty.
TEST_P(AttachmentPlatformTest, ThePhonesDataKeepsTheDesktopsFileOfTheSameKeyWhenThePhonesIsLeftOut)
{
    const bool android = GetParam();
    const auto cap = LowerAttachmentCap(64 * 1024);
    AddVaultRecord(1, 'R', "key 1", 100);
    const std::string large(100 * 1024, 'L');
    std::ofstream(m_files / AttachmentFileName(1), std::ios::binary) << large;
    fs::path db = MakePhone(android, {{1, 'R', "key 1", 100}});
    fs::create_directories(PhoneFiles());
    std::ofstream(PhoneFiles() / AttachmentFileName(1), std::ios::binary) << large;
    CSyncSettings::GetInstance().SetWiFiSyncMode(1);
    ASSERT_TRUE(SyncOnce(android, db));
    EXPECT_EQ(ReadBytes(m_files / AttachmentFileName(1)), large);
}

// The phone replaces a record's file under the same attachment key and
// changes the record (newer): its file wins on both sides, at that sync and
// the next. Above the bound it is left out and stays on the phone as it is:
// the desktop's file of the same key is older and never goes over it.
TEST_P(AttachmentPlatformTest, AFileReplacedOnThePhoneUnderTheSameKeyComesWithItsNewerRecord)
{
    const bool android = GetParam();
    for (const bool aboveTheBound : {false, true}) {
        SCOPED_TRACE(aboveTheBound ? "above the bound" : "below the bound");
        SetUp();
        fs::remove_all(PhoneFiles());
        const auto cap = LowerAttachmentCap(64 * 1024);
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "key 1", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "key 1", 100}});
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path());
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 1, "key 1");
        const std::string replaced = aboveTheBound ? std::string(100 * 1024, 'N') : "the phone's new file";
        ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET MODTIME = 2000 WHERE DUID = 1;"), "");
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path(), replaced);
        const std::string phoneBytes = ReadBytes(PhoneFiles() / AttachmentFileName(1));
        for (int sync = 2; sync <= 3; ++sync) {
            SCOPED_TRACE(sync);
            ASSERT_TRUE(SyncOnce(android, db));
            EXPECT_EQ(Phone(db, 1).key, "key 1");
            EXPECT_EQ(Desktop(1).key, "key 1");
            EXPECT_TRUE(ReadBytes(PhoneFiles() / AttachmentFileName(1)) == phoneBytes);
            if (!aboveTheBound) {
                EXPECT_EQ(Desktop(1).file, replaced);
            }
        }
    }
}

// The phone deletes two records (its deletion rows carry no content), one
// of which the desktop changed after the phone last received it: that one
// stays with its new file and goes back to the phone, whatever the times and
// whether or not the cloud took the change meanwhile, and the person is told
// once; the other, which the phone had as it is, goes as the phone deleted it.
TEST_P(AttachmentPlatformTest, APhoneDeletionNeverTakesADesktopChangeItDidNotSee)
{
    const bool android = GetParam();
    for (const bool cloudTookTheChange : {false, true}) {
        SCOPED_TRACE(cloudTookTheChange ? "the cloud took the change" : "no sync took the change");
        SetUp();
        fs::remove_all(PhoneFiles());
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "key 1", 100);
        AddVaultRecord(2, 'S', "", 100);
        fs::path db =
            MakePhone(android, {{1, android ? 'X' : 'R', "key 1", 100}, {2, android ? 'Y' : 'S', "", 100}});
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path());
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 1, "key 1");
        ChangeOnTheDesktop(1, "key 2", 150);
        if (cloudTookTheChange)
            MarkTakenByTheCloud(1);
        ASSERT_EQ(Sqlite(db, "INSERT INTO DELETEDRECORDSTABLE SELECT UID, DUID FROM RECORDSTABLE; "
                             "DELETE FROM RECORDSTABLE;"),
                  "");
        fs::remove(PhoneFiles() / AttachmentFileName(1));
        for (int sync = 2; sync <= 3; ++sync) {
            SCOPED_TRACE(sync);
            ASSERT_TRUE(SyncOnce(android, db));
            ExpectBothHold(db, 1, "key 2");
            EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM RECORDSTABLE WHERE DUID = 2;"), "0");
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            const CRecord* kept = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(kept, nullptr);
            EXPECT_FALSE(kept->IsDeleted());
            EXPECT_EQ(kept->IsSynced(), cloudTookTheChange);
            const CRecord* gone = vault.GetRecordList().FindByDUID(2);
            EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
            ASSERT_EQ(ui->messages.size(), 1u);
            EXPECT_EQ(ui->messages.front().args.at(0), kKeptOverPhoneDeletionText);
        }
    }
}

// The same for a category: renamed here after the phone received it, and
// taken by the cloud, it meets the phone's deletion stamped by a clock far
// ahead. The rename stays and goes back to the phone, and the person is told
// once; a category the phone had as it is goes.
TEST_P(AttachmentPlatformTest, APhoneDeletionNeverTakesACategoryChangeItDidNotSee)
{
    const bool android = GetParam();
    CScopedRecordingUI ui;
    AddVaultCategory('C', L"Work");
    AddVaultCategory('D', L"Home");
    AddVaultRecord(1, 'R', "", 100);
    fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}});
    ASSERT_TRUE(SyncOnce(android, db));
    ASSERT_EQ(Sqlite(db, "SELECT count(*) FROM CATAGORIESTABLE;"), "2");
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CCategoryItem* category = vault.GetCategoryList().FindByUID(UidOfLetter('C'));
        ASSERT_NE(category, nullptr);
        ASSERT_TRUE(category->SetName(L"Work renamed"));
        category->SetModTime(150);
        category->SetSynced(true);
        ASSERT_TRUE(vault.WriteCategory(category));
    }
    ASSERT_EQ(Sqlite(db, "INSERT INTO DELETEDCATAGORIESTABLE SELECT UID, 4000000000 FROM CATAGORIESTABLE; "
                         "DELETE FROM CATAGORIESTABLE;"),
              "");
    ASSERT_TRUE(SyncOnce(android, db));
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CCategoryItem* kept = vault.GetCategoryList().FindByUID(UidOfLetter('C'));
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->IsDeleted());
    EXPECT_EQ(kept->GetName().GetText(), L"Work renamed");
    const CCategoryItem* gone = vault.GetCategoryList().FindByUID(UidOfLetter('D'));
    EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
    EXPECT_EQ(Sqlite(db, "SELECT UID FROM CATAGORIESTABLE;"), UidToHexString(UidOfLetter('C')));
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages.front().args.at(0), kItemKeptOverPhoneDeletionText);
}

// The mirror case: a record deleted here (stamped ahead) that the phone
// changed after it last received it. The deletion did not see that change:
// the record stays on both sides with the phone's change (its new file too),
// pending for the cloud, and the person is told once. One the phone left as
// it received it goes from the phone as deleted here.
TEST_P(AttachmentPlatformTest, ADeletionHereNeverTakesAPhoneChangeItDidNotSee)
{
    const bool android = GetParam();
    enum class OnThePhone { TextEdited, FileReplaced, Unchanged, UnchangedWithDate };
    for (const auto change :
         {OnThePhone::TextEdited, OnThePhone::FileReplaced, OnThePhone::Unchanged, OnThePhone::UnchangedWithDate}) {
        SCOPED_TRACE(int(change));
        SetUp();
        fs::remove_all(PhoneFiles());
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "key 1", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "key 1", 100}});
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path());
        if (change == OnThePhone::UnchangedWithDate) {
            // A date the phone keeps in a form of its own, read back in another.
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            CRecord* record = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(record, nullptr);
            ASSERT_TRUE(record->SetFieldValueRaw(CRecord::kDateField, "12/31/2029"));
            record->SetModTime(200);
            ASSERT_TRUE(vault.SaveAll());
        }
        ASSERT_TRUE(SyncOnce(android, db));
        {
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            CRecord* record = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(record, nullptr);
            record->SetDeleted(true);
            record->SetSynced(false);
            record->SetModTime(2000);
            ASSERT_TRUE(vault.SaveAll());
        }
        if (change == OnThePhone::TextEdited) {
            ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET MODTIME = 300, NOTES = X'" + KeyHex("the phone's note") +
                                     "' WHERE DUID = 1;"),
                      "");
        } else if (change == OnThePhone::FileReplaced) {
            ChangeOnThePhone(db, 1, "key 2", 300);
        }
        ASSERT_TRUE(SyncOnce(android, db));
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* record = vault.GetRecordList().FindByDUID(1);
        ASSERT_NE(record, nullptr);
        if (change == OnThePhone::Unchanged || change == OnThePhone::UnchangedWithDate) {
            EXPECT_TRUE(record->IsDeleted());
            EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM RECORDSTABLE;"), "0");
            EXPECT_TRUE(ui->messages.empty());
            continue;
        }
        EXPECT_FALSE(record->IsDeleted());
        EXPECT_FALSE(record->IsSynced());
        if (change == OnThePhone::TextEdited) {
            EXPECT_EQ(record->GetNotes().GetRaw(), "the phone's note");
        }
        ExpectBothHold(db, 1, change == OnThePhone::FileReplaced ? "key 2" : "key 1");
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages.front().args.at(0), kPhoneChangeKeptOverDeletionText);
    }
}

// And the mirror for a category: deleted here (stamped ahead) after the
// phone received it, renamed on the phone since. The rename stays on both
// sides and the person is told once; one the phone left alone goes.
TEST_P(AttachmentPlatformTest, ACategoryDeletionHereNeverTakesAPhoneChangeItDidNotSee)
{
    const bool android = GetParam();
    CScopedRecordingUI ui;
    AddVaultCategory('C', L"Work");
    AddVaultCategory('D', L"Home");
    AddVaultRecord(1, 'R', "", 100);
    fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}});
    ASSERT_TRUE(SyncOnce(android, db));
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        for (const char letter : {'C', 'D'}) {
            CCategoryItem* category = vault.GetCategoryList().FindByUID(UidOfLetter(letter));
            ASSERT_NE(category, nullptr);
            category->SetDeleted(true);
            category->SetSynced(false);
            category->SetModTime(2000);
            ASSERT_TRUE(vault.WriteCategory(category));
        }
    }
    ASSERT_EQ(Sqlite(db, "UPDATE CATAGORIESTABLE SET NAME = X'" + KeyHex("Work, renamed on the phone") +
                             "', MODTIME = 300 WHERE UID = '" + UidToHexString(UidOfLetter('C')) + "';"),
              "");
    ASSERT_TRUE(SyncOnce(android, db));
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CCategoryItem* kept = vault.GetCategoryList().FindByUID(UidOfLetter('C'));
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->IsDeleted());
    EXPECT_FALSE(kept->IsSynced());
    EXPECT_EQ(kept->GetName().GetText(), L"Work, renamed on the phone");
    const CCategoryItem* gone = vault.GetCategoryList().FindByUID(UidOfLetter('D'));
    EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
    EXPECT_EQ(Sqlite(db, "SELECT UID FROM CATAGORIESTABLE;"), UidToHexString(UidOfLetter('C')));
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages.front().args.at(0), kPhoneItemChangeKeptOverDeletionText);
}

INSTANTIATE_TEST_SUITE_P(Platforms, AttachmentPlatformTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& platform) {
                             return platform.param ? "Android" : "iPhone";
                         });

} // namespace
