// Two copies of one record changed since the phone last received it, and the
// phone's notes across a new master password, through real syncs with the
// iPhone and Android test phones.
#include <map>

#include "phonesync/AttachmentRoundsFixture.h"
#include "phonesync/ScopedPhoneNotesKey.h"

namespace {

namespace fs = std::filesystem;

// Both sides changed a record since the phone last received it: the newer
// change is kept whole on both, and the person hears once which side's was.
// A star is no change of content: a later star on one side leaves the other
// side's edit, on both sides and at the next sync, with the star, untold.
TEST_P(AttachmentPlatformTest, AnEditOfBothSidesThatGivesWayIsTold)
{
    const bool android = GetParam();
    const struct Case {
        const char* name;
        const char* here; // the desktop's note, or nullptr for none
        bool starHere;
        std::int32_t hereTime;
        const char* there; // the phone's note, or nullptr for none
        bool starThere;
        const char* kept;
        bool starred;
        const wchar_t* told;
    } cases[] = {
        {"both edited, the phone later", "desktop's", false, 250, "phone's", false, "phone's", false,
         kPhoneEditGaveWayText},
        {"both edited, here later", "desktop's", false, 350, "phone's", false, "desktop's", false,
         kDesktopEditWonText},
        {"only the phone edited", nullptr, false, 0, "phone's", false, "phone's", false, nullptr},
        {"starred here, earlier", nullptr, true, 250, "phone's", false, "phone's", false, nullptr},
        {"starred here, later", nullptr, true, 350, "phone's", false, "phone's", true, nullptr},
        {"starred on the phone, later", "desktop's", false, 250, nullptr, true, "desktop's", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}});
        ASSERT_TRUE(SyncOnce(android, db));
        if (c.here != nullptr || c.starHere) {
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            CRecord* record = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(record, nullptr);
            if (c.here != nullptr) {
                ASSERT_TRUE(record->SetNotes(c.here));
            }
            record->SetFavorite(c.starHere);
            record->SetSynced(false);
            record->SetModTime(c.hereTime);
            ASSERT_TRUE(vault.SaveAll());
        }
        const int phoneFlags = !c.starThere ? 0 : android ? 1 : 32;
        ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET MODTIME = 300, FLAGS = " + std::to_string(phoneFlags) +
                                 (c.there != nullptr ? ", NOTES = X'" + KeyHex(c.there) + "'" : std::string()) +
                                 " WHERE DUID = 1;"),
                  "");
        ui->messages.clear();
        for (const int sync : {1, 2}) {
            SCOPED_TRACE(sync);
            ASSERT_TRUE(SyncOnce(android, db));
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            const CRecord* record = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->GetNotes().GetRaw(), c.kept);
            EXPECT_EQ(record->IsFavorite(), c.starred);
            const auto notes = FromHex(Sqlite(db, "SELECT hex(NOTES) FROM RECORDSTABLE WHERE DUID = 1;"));
            EXPECT_EQ(UserBytes::FromCipherBytes(notes.data(), notes.size()).GetRaw(), c.kept);
            const int flags = std::stoi(Sqlite(db, "SELECT FLAGS FROM RECORDSTABLE WHERE DUID = 1;"));
            EXPECT_EQ(android ? flags == 1 : (flags & 32) != 0, c.starred);
            EXPECT_EQ(ui->messages.size(), c.told != nullptr ? 1u : 0u);
            if (c.told != nullptr && !ui->messages.empty()) {
                EXPECT_EQ(ui->messages.front().args.at(0), c.told);
            }
        }
    }
}

// The key store reads the password of the vault object being changed.
class CVaultPasswordSource final : public IMasterPasswordSource {
public:
    explicit CVaultPasswordSource(const CDatabaseObj& vault) : m_vault(vault) {}
    SystemBytes GetMasterPasswordBytes() const override { return m_vault.GetPasswordBytes(); }

private:
    const CDatabaseObj& m_vault;
};

// The same when the edit is a file replaced: the side that only starred
// later takes the other side's file, which ends on both sides.
TEST_P(AttachmentPlatformTest, AFileReplacedOnOneSideStaysUnderALaterStarOnTheOther)
{
    const bool android = GetParam();
    for (const bool onPhone : {true, false}) {
        SCOPED_TRACE(onPhone ? "replaced on the phone, starred here" : "replaced here, starred on the phone");
        SetUp();
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "key 1", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "key 1", 100}});
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path());
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 1, "key 1");
        if (onPhone) {
            ChangeOnThePhone(db, 1, "key 2", 300);
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            CRecord* record = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(record, nullptr);
            record->SetFavorite(true);
            record->SetSynced(false);
            record->SetModTime(350);
            ASSERT_TRUE(vault.SaveAll());
        } else {
            ChangeOnTheDesktop(1, "key 2", 250);
            ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET MODTIME = 300, FLAGS = " + std::string(android ? "1" : "32") +
                                     " WHERE DUID = 1;"),
                      "");
        }
        for (const int sync : {1, 2}) {
            SCOPED_TRACE(sync);
            ASSERT_TRUE(SyncOnce(android, db));
            ExpectBothHold(db, 1, "key 2");
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            EXPECT_TRUE(vault.GetRecordList().FindByDUID(1)->IsFavorite());
            EXPECT_TRUE(ui->messages.empty());
        }
    }
}

// A new master password between two syncs, by either way it comes: the
// phone's deletion of a record it had as it is still takes it, silently; a
// record changed here after the phone got it still stays and is told.
TEST_P(AttachmentPlatformTest, APhoneDeletionCountsAsBeforeAfterANewMasterPassword)
{
    const bool android = GetParam();
    const CScopedPhoneNotesKey notesKey;
    for (const bool ownChange : {true, false}) {
        SCOPED_TRACE(ownChange ? "changed here" : "taken from elsewhere");
        SetUp();
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "", 100);
        AddVaultRecord(2, 'S', "", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}, {2, android ? 'Y' : 'S', "", 100}});
        ASSERT_TRUE(SyncOnce(android, db));
        const auto previous = CCipherKeyStore::GetInstance().GetPasswordSource();
        {
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            ASSERT_TRUE(vault.GetRecordList().FindByDUID(2)->SetFieldValueRaw(0, "changed here"));
            vault.GetRecordList().FindByDUID(2)->SetModTime(150);
            ASSERT_TRUE(vault.SaveAll());
            CCipherKeyStore::GetInstance().SetPasswordSource(std::make_shared<CVaultPasswordSource>(vault));
            vault.SetMasterPassword(kRoundsPassword);
            const bool changed = ownChange ? vault.PrepareReencryption("n3w master") && vault.CommitReencryption(false)
                                           : vault.ReencryptAll("n3w master", true);
            CCipherKeyStore::GetInstance().SetPasswordSource(previous);
            ASSERT_TRUE(changed);
            vault.ClearResendPending();
            const Bytes check = vault.GetPasswordCheckValue();
            // The phone's app is given the new password too.
            ASSERT_EQ(Sqlite(db, "UPDATE DATABASEINFOTABLE SET PWDCHECK = X'" + ToHex(check.Data(), check.Length()) + "';"),
                      "");
        }
        m_password.Set("n3w master");
        ASSERT_EQ(Sqlite(db, "INSERT INTO DELETEDRECORDSTABLE SELECT UID, DUID FROM RECORDSTABLE; "
                             "DELETE FROM RECORDSTABLE;"),
                  "");
        ASSERT_TRUE(SyncOnce(android, db));
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* gone = vault.GetRecordList().FindByDUID(1);
        EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
        const CRecord* kept = vault.GetRecordList().FindByDUID(2);
        ASSERT_NE(kept, nullptr);
        EXPECT_FALSE(kept->IsDeleted());
        EXPECT_EQ(kept->GetFieldValue(0).GetRaw(), "changed here");
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages.front().args.at(0), kKeptOverPhoneDeletionText);
        m_password.Set(kRoundsPassword);
    }
}

// The backup copy put back under the older password it was made with: the
// notes go back with it, so that the phone's deletion of a record it had as
// it is still takes it, silently.
TEST_P(AttachmentPlatformTest, APhoneDeletionCountsAsBeforeAfterTheBackupCopyOfAnOlderPasswordIsBack)
{
    const bool android = GetParam();
    const CScopedPhoneNotesKey notesKey;
    CScopedRecordingUI ui;
    AddVaultRecord(1, 'R', "", 100);
    AddVaultRecord(2, 'S', "", 100);
    fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}, {2, android ? 'Y' : 'S', "", 100}});
    ASSERT_TRUE(SyncOnce(android, db));
    const auto previous = CCipherKeyStore::GetInstance().GetPasswordSource();
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(vault.MakeBackupCopy());
        CCipherKeyStore::GetInstance().SetPasswordSource(std::make_shared<CVaultPasswordSource>(vault));
        vault.SetMasterPassword(kRoundsPassword);
        const bool changed = vault.ReencryptAll("n3w master");
        CCipherKeyStore::GetInstance().SetPasswordSource(previous);
        ASSERT_TRUE(changed);
    }
    {
        // As a restore cut off is undone at the next start.
        CDatabaseObj vault(m_vaultPath);
        ASSERT_TRUE(vault.RestoreBackupCopy());
    }
    ASSERT_EQ(Sqlite(db, "INSERT INTO DELETEDRECORDSTABLE SELECT UID, DUID FROM RECORDSTABLE WHERE DUID = 1; "
                         "DELETE FROM RECORDSTABLE WHERE DUID = 1;"),
              "");
    ASSERT_TRUE(SyncOnce(android, db));
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CRecord* gone = vault.GetRecordList().FindByDUID(1);
    EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
    const CRecord* kept = vault.GetRecordList().FindByDUID(2);
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->IsDeleted());
    EXPECT_TRUE(ui->messages.empty());
}

// The notes kept with the backup copy are those of the moment it was made,
// and putting it back puts exactly them back: a file noted since goes, one
// changed since is as it was; other files beside them stay. Without a kept
// copy the notes stay as they are.
TEST(PhoneNotesBackupTest, TheNotesOfTheBackupCopyGoBackWithIt)
{
    CScratchFolder scratch;
    const fs::path folder = scratch / "PhoneRecords";
    fs::create_directories(folder);
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << text;
    };
    const auto files = [&] {
        std::map<std::string, std::string> held;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                held[entry.path().filename().string()] = ReadBytes(entry.path());
        return held;
    };
    using Step = CDatabaseObj::BackupCopyStep;
    KeepPhoneNotesWithBackupCopy(folder, Step::Restored);
    EXPECT_TRUE(files().empty());
    write("android-1.seen", "first");
    write("wp7-2.held", "held");
    KeepPhoneNotesWithBackupCopy(folder, Step::Restored);
    const auto before = files();
    EXPECT_EQ(before.size(), 2u);
    KeepPhoneNotesWithBackupCopy(folder, Step::Made);
    write("android-1.seen", "re-keyed");
    write("iphone-3.seen", "noted since");
    write("android-1.ids", "ids");
    KeepPhoneNotesWithBackupCopy(folder, Step::Restored);
    auto after = before;
    after["android-1.ids"] = "ids";
    EXPECT_EQ(files(), after);
}

} // namespace
