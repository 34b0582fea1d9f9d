#include "VaultFixture.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <map>
#include <optional>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseMutex.h"
#include "support/FakeCloudAccount.h"
#include "support/LockingProcess.h"

namespace {

constexpr char kOld[] = "vault master";
constexpr char kNew[] = "n3w master";

// The key store reads the password of one database object, as it reads the
// current database's in the program.
class CDatabasePasswordSource final : public IMasterPasswordSource {
public:
    explicit CDatabasePasswordSource(const CDatabaseObj& db) : m_db(db) {}
    SystemBytes GetMasterPasswordBytes() const override { return m_db.GetPasswordBytes(); }

private:
    const CDatabaseObj& m_db;
};

class ScopedSource {
public:
    explicit ScopedSource(const CDatabaseObj& db) : m_previous(CCipherKeyStore::GetInstance().GetPasswordSource())
    {
        CCipherKeyStore::GetInstance().SetPasswordSource(std::make_shared<CDatabasePasswordSource>(db));
    }
    ~ScopedSource() { CCipherKeyStore::GetInstance().SetPasswordSource(m_previous); }

private:
    std::shared_ptr<const IMasterPasswordSource> m_previous;
};

// Every text of a vault, deciphered, by item.
using Texts = std::map<std::string, std::string>;

Texts ReadTexts(CDatabaseObj& db)
{
    Texts texts;
    auto add = [&](const std::string& key, const UserBytes& bytes) { texts[key] = bytes.GetRaw(); };
    for (auto* item : db.GetCategoryList().Items())
        add("category " + UidToHexString(item->GetUid()), static_cast<CCategoryItem*>(item)->GetName());
    for (auto* item : db.GetTypesList().Items()) {
        const auto* type = static_cast<CTypeItem*>(item);
        const std::string key = "type " + UidToHexString(type->GetUid());
        add(key, type->GetName());
        for (int i = 0; i < 10; ++i)
            add(key + " field " + std::to_string(i), type->GetFieldName(i));
    }
    for (auto* item : db.GetRecordList().Items()) {
        const auto* record = static_cast<CRecord*>(item);
        const std::string key = "record " + std::to_string(record->GetLocalId());
        for (int i = 0; i < 10; ++i) {
            add(key + " value " + std::to_string(i), record->GetFieldValue(i));
            add(key + " label " + std::to_string(i), record->GetFieldLabelBytes(i));
        }
        add(key + " notes", record->GetNotes());
        add(key + " attachment", record->GetAttachmentName());
        add(key + " key", record->GetAttachmentKey());
    }
    return texts;
}

class ReencryptTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        {
            CDatabaseObj seed(VaultPath());
            Fill(seed);
            ASSERT_TRUE(seed.SaveAll());
            ASSERT_TRUE(seed.StoreAccountEmail(L"user@example.com"));
            ASSERT_TRUE(seed.StorePasswordCheckValue(kOld));
        }
        db = std::make_unique<CDatabaseObj>(VaultPath());
        source = std::make_unique<ScopedSource>(*db);
        ASSERT_TRUE(db->CheckPassword(kOld));
        db->SetMasterPassword(kOld);
        ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
        original = ReadTexts(*db);
        ASSERT_EQ(original["record 5 label 0"], "Own label");
    }
    void TearDown() override
    {
        source.reset();
        db.reset();
        VaultTest::TearDown();
    }

    // Opens the file with a new object under `password`: whether the check
    // value accepts it, and the texts read with it.
    bool OpensUnder(const char* password, Texts& texts)
    {
        CDatabaseObj other(VaultPath());
        ScopedSource otherSource(other);
        other.SetMasterPassword(password);
        if (other.Load() != CDatabaseObj::kLoadOk)
            return false;
        texts = ReadTexts(other);
        return other.CheckPassword(password);
    }
    std::string Dump() const
    {
        return Shell("SELECT hex(NAME) FROM CATEGORIESTABLE; SELECT hex(NAME), hex(FIELD3) FROM TYPESTABLE;"
                     "SELECT DUID, hex(VALUE1), hex(NOTES), hex(FIELD1) FROM RECORDSTABLE;"
                     "SELECT hex(KEY1), hex(KEY2) FROM DATABASEINFOTABLE;");
    }

    std::unique_ptr<CDatabaseObj> db;
    std::unique_ptr<ScopedSource> source;
    Texts original;
};

} // namespace

TEST_F(ReencryptTest, TextsSurviveAndOnlyTheNewPasswordOpens)
{
    const std::string email = db->GetUserNameText();
    ASSERT_TRUE(db->ReencryptAll(kNew));
    EXPECT_FALSE(db->HasPreparedReencryption());
    EXPECT_EQ(db->GetPasswordText().View(), kNew);
    EXPECT_TRUE(db->CheckPassword(kNew));
    EXPECT_FALSE(db->CheckPassword(kOld));
    EXPECT_EQ(ReadTexts(*db), original);
    EXPECT_EQ(db->GetUserNameText(), email); // the system-key text is untouched
    // A buffer that held nothing holds the enciphered empty text now.
    EXPECT_EQ(db->GetRecordList().FindByDUID(5)->GetAttachmentKey().Length(), 8);

    Texts texts;
    EXPECT_TRUE(OpensUnder(kNew, texts));
    EXPECT_EQ(texts, original);
    EXPECT_FALSE(OpensUnder(kOld, texts));
    EXPECT_NE(texts["record 2147483647 value 3"], original["record 2147483647 value 3"]);
}

TEST_F(ReencryptTest, EmptyPasswordIsRefused)
{
    const std::string before = Dump();
    EXPECT_FALSE(db->ReencryptAll(""));
    EXPECT_FALSE(db->PrepareReencryption(""));
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(db->GetPasswordText().View(), kOld);
    EXPECT_EQ(ReadTexts(*db), original);
}

// A failure at any step leaves a vault that opens under the old password
// with every text, and an object that still works under it.
TEST_F(ReencryptTest, FailureAtAnyStepChangesNothing)
{
    const struct Case {
        const char* name;
        const char* trigger; // null: another process holds the database lock
    } cases[] = {
        {"category row", "BEFORE INSERT ON CATEGORIESTABLE"},
        {"type row", "BEFORE INSERT ON TYPESTABLE WHEN NEW.UID = '0000000000000012'"},
        {"record row", "BEFORE INSERT ON RECORDSTABLE WHEN NEW.DUID = 5"},
        {"extension row", "BEFORE INSERT ON EXT_RECORDSTABLE WHEN NEW.REC_DUID = 2147483647"},
        {"emptying the tables", "BEFORE DELETE ON RECORDSTABLE"},
        {"check value", "BEFORE INSERT ON DATABASEINFOTABLE"},
        {"database lock", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<CLockingProcess> holder;
        if (c.trigger != nullptr) {
            ASSERT_EQ(
                Shell(std::string("CREATE TRIGGER fail ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                "");
        } else {
            holder.emplace(std::vector<std::filesystem::path>{CDatabaseMutex::LockFileFor(VaultPath())});
            ASSERT_TRUE(holder->Held());
            db->SetMutexTimeout(std::chrono::milliseconds(100));
        }
        const std::string before = Dump();
        int told = 0;
        CDatabaseObj::SetKeyChangeListener([&](const auto&, const auto&, const auto&) { ++told; });

        EXPECT_FALSE(db->ReencryptAll(kNew));
        EXPECT_FALSE(db->HasPreparedReencryption());
        CDatabaseObj::SetKeyChangeListener(nullptr);
        EXPECT_EQ(told, 0);

        if (holder) {
            holder.reset();
            db->SetMutexTimeout(std::chrono::milliseconds(10000));
        } else {
            Shell("DROP TRIGGER fail;");
        }
        EXPECT_EQ(Dump(), before);
        EXPECT_EQ(db->GetPasswordText().View(), kOld);
        EXPECT_TRUE(db->CheckPassword(kOld));
        EXPECT_EQ(ReadTexts(*db), original);
        Texts texts;
        EXPECT_TRUE(OpensUnder(kOld, texts));
        EXPECT_EQ(texts, original);
        // The object still saves under the old password.
        EXPECT_TRUE(db->SaveAll());
        EXPECT_TRUE(OpensUnder(kOld, texts));
        EXPECT_EQ(texts, original);
    }
}

// The password change asks the cloud server between the two steps: edits
// made meanwhile are enciphered under the new password too.
TEST_F(ReencryptTest, PrepareAndCommitApart)
{
    const std::string before = Dump();
    ASSERT_TRUE(db->PrepareReencryption(kNew));
    EXPECT_EQ(Dump(), before); // nothing written yet
    EXPECT_EQ(ReadTexts(*db), original);

    auto* login = db->GetRecordList().FindByDUID(0x7FFFFFFF);
    EXPECT_TRUE(login->SetFieldValue(1, L"changed meanwhile"));
    auto added = std::make_unique<CRecord>();
    added->SetLocalId(600);
    EXPECT_TRUE(added->SetFieldValue(0, L"added meanwhile"));
    ASSERT_TRUE(db->InsertRecord(added));
    // A type that left the list while a record still links to it.
    ASSERT_TRUE(db->DeleteType(db->GetTypesList().FindByUID(MakeUidFromNumber(18))));
    auto expected = ReadTexts(*db);

    // A failed commit keeps what was prepared for another try.
    Shell("CREATE TRIGGER fail BEFORE INSERT ON DATABASEINFOTABLE BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(db->CommitReencryption(false));
    EXPECT_TRUE(db->HasPreparedReencryption());
    EXPECT_EQ(ReadTexts(*db), expected);
    Shell("DROP TRIGGER fail;");

    ASSERT_TRUE(db->CommitReencryption(false));
    EXPECT_FALSE(db->HasPreparedReencryption());
    EXPECT_EQ(ReadTexts(*db), expected);
    Texts texts;
    EXPECT_TRUE(OpensUnder(kNew, texts));
    EXPECT_EQ(texts["record 2147483647 value 1"], "changed meanwhile");
    EXPECT_EQ(texts["record 600 value 0"], "added meanwhile");
    // The record row carried the removed type's field names as its labels.
    EXPECT_EQ(texts["record 2147483647 label 2"], "Password");

    // Nothing prepared: nothing to commit.
    EXPECT_FALSE(db->CommitReencryption(false));
}

// With cloud sync the commit leaves every item pending, a second newer so
// that the service takes it over its copy under the old password, in the
// same step, and notes beside the vault that they must reach the service
// first; a failed commit leaves all three as they were. A device taking a
// password changed elsewhere resends its copies as they are.
TEST_F(ReencryptTest, CommitForTheCloudLeavesEverythingPending)
{
    db->GetCategoryList().MarkAllPending(false);
    db->GetTypesList().MarkAllPending(false);
    db->GetRecordList().MarkAllPending(false);
    ASSERT_TRUE(db->SaveAll());
    const std::string flags = "SELECT count(*) FROM CATEGORIESTABLE WHERE FLAGS & 2;"
                              "SELECT count(*) FROM TYPESTABLE WHERE FLAGS & 2;"
                              "SELECT count(*) FROM RECORDSTABLE WHERE FLAGS & 2;";
    const std::string allSynced = Shell(flags);
    ASSERT_NE(allSynced, "0\n0\n0\n");
    const std::string times = "SELECT sum(MODTIME) FROM CATEGORIESTABLE; SELECT sum(MODTIME) FROM TYPESTABLE;"
                              "SELECT sum(MODTIME) FROM RECORDSTABLE;";
    const std::string timesBefore = Shell(times);
    const auto counts = [this] {
        return std::to_string(db->GetCategoryList().GetCount()) + " " + std::to_string(db->GetTypesList().GetCount()) +
               " " + std::to_string(db->GetRecordList().GetCount());
    };
    const auto memoryTimes = [this] {
        std::int64_t sum = 0;
        for (const CBaseList* list :
             {static_cast<const CBaseList*>(&db->GetCategoryList()), static_cast<const CBaseList*>(&db->GetTypesList()),
              static_cast<const CBaseList*>(&db->GetRecordList())})
            for (const auto* item : list->Items())
                sum += item->GetModTime();
        return sum;
    };
    const std::int64_t memoryBefore = memoryTimes();
    const auto pendingInMemory = [this] {
        int synced = 0;
        for (const CBaseList* list :
             {static_cast<const CBaseList*>(&db->GetCategoryList()), static_cast<const CBaseList*>(&db->GetTypesList()),
              static_cast<const CBaseList*>(&db->GetRecordList())})
            for (const auto* item : list->Items())
                synced += item->IsSynced();
        return synced == 0;
    };

    ASSERT_TRUE(db->PrepareReencryption(kNew));
    Shell("CREATE TRIGGER fail BEFORE INSERT ON DATABASEINFOTABLE BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(db->CommitReencryption(true));
    EXPECT_FALSE(db->IsResendPending());
    EXPECT_EQ(Shell(flags), allSynced);
    EXPECT_EQ(Shell(times), timesBefore);
    EXPECT_FALSE(pendingInMemory());
    EXPECT_EQ(memoryTimes(), memoryBefore);
    Shell("DROP TRIGGER fail;");

    ASSERT_TRUE(db->CommitReencryption(true));
    EXPECT_TRUE(db->IsResendPending());
    EXPECT_TRUE(db->IsResendOfOwnChange());
    EXPECT_FALSE(db->CopiesResentAsTheyAre().has_value());
    EXPECT_EQ(Shell(flags), "0\n0\n0\n");
    EXPECT_TRUE(pendingInMemory());
    const std::int64_t items = db->GetCategoryList().GetCount() + db->GetTypesList().GetCount() +
                               db->GetRecordList().GetCount();
    EXPECT_EQ(memoryTimes(), memoryBefore + items) << counts();
    Texts texts;
    EXPECT_TRUE(OpensUnder(kNew, texts));
    EXPECT_EQ(texts, original);
    db->ClearResendPending();
    EXPECT_FALSE(db->IsResendPending());

    // Taken on another device: pending and noted, the times as they were;
    // the marker lists the records the service held as they are, not one
    // changed here and not sent.
    db->GetRecordList().MarkAllPending(false);
    ASSERT_GT(db->GetRecordList().GetCount(), 1);
    CRecord* changed = db->GetRecordList().GetRecordAt(0);
    ASSERT_NE(changed, nullptr);
    changed->SetSynced(false);
    ASSERT_TRUE(db->SaveAll());
    const std::string timesNow = Shell(times);
    const std::int64_t memoryNow = memoryTimes();
    std::set<std::string> synced;
    for (std::int32_t i = 1; i < db->GetRecordList().GetCount(); ++i)
        synced.insert(ResendListKey('r', *db->GetRecordList().GetRecordAt(i),
                                    db->GetRecordList().GetRecordAt(i)->GetLocalId()));
    const std::string changedKey = ResendListKey('r', *changed, changed->GetLocalId());
    ASSERT_TRUE(db->ReencryptAll("third password", true));
    EXPECT_TRUE(db->IsResendPending());
    EXPECT_FALSE(db->IsResendOfOwnChange());
    const auto asTheyAre = db->CopiesResentAsTheyAre();
    ASSERT_TRUE(asTheyAre.has_value());
    for (const std::string& key : synced)
        EXPECT_TRUE(asTheyAre->contains(key)) << key;
    EXPECT_FALSE(asTheyAre->contains(changedKey));
    EXPECT_EQ(Shell(flags), "0\n0\n0\n");
    EXPECT_TRUE(pendingInMemory());
    EXPECT_EQ(Shell(times), timesNow);
    EXPECT_EQ(memoryTimes(), memoryNow);
    db->ClearResendPending();

    // A password taken from another device while the resend of one changed
    // here is still owed: the resend is no longer of a change made here.
    ASSERT_TRUE(db->PrepareReencryption("fourth password"));
    ASSERT_TRUE(db->CommitReencryption(true));
    EXPECT_TRUE(db->IsResendOfOwnChange());
    ASSERT_TRUE(db->ReencryptAll("fifth password", true));
    EXPECT_TRUE(db->IsResendPending());
    EXPECT_FALSE(db->IsResendOfOwnChange());
    // Every item then: all were re-enciphered for that resend.
    const auto owed = db->CopiesResentAsTheyAre();
    ASSERT_TRUE(owed.has_value());
    EXPECT_EQ(owed->size(), std::size_t(db->GetCategoryList().GetCount() + db->GetTypesList().GetCount() +
                                        db->GetRecordList().GetCount()));
    db->ClearResendPending();
}

// Items made anew between the steps (a reload frees and makes every item, and
// may make new ones where old ones were) are enciphered at the commit.
TEST_F(ReencryptTest, ReloadBetweenTheSteps)
{
    ASSERT_TRUE(db->PrepareReencryption(kNew));
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    EXPECT_TRUE(db->GetRecordList().FindByDUID(5)->SetNotes("after the reload"));
    auto expected = ReadTexts(*db);
    ASSERT_TRUE(db->CommitReencryption(false));
    EXPECT_EQ(ReadTexts(*db), expected);
    Texts texts;
    EXPECT_TRUE(OpensUnder(kNew, texts));
    EXPECT_EQ(texts, expected);
}

TEST_F(ReencryptTest, DiscardAndChangedKeyWriteNothing)
{
    const std::string before = Dump();
    ASSERT_TRUE(db->PrepareReencryption(kNew));
    db->DiscardReencryption();
    EXPECT_FALSE(db->CommitReencryption(false));
    EXPECT_EQ(Dump(), before);

    // The texts were read under a key that is no longer in force.
    ASSERT_TRUE(db->PrepareReencryption(kNew));
    db->SetMasterPassword("someone else");
    EXPECT_FALSE(db->CommitReencryption(false));
    EXPECT_EQ(Dump(), before);
    db->SetMasterPassword(kOld);
    EXPECT_EQ(ReadTexts(*db), original);
}

// A vault that was never read is not rewritten from an empty list.
TEST_F(ReencryptTest, UnreadVaultIsRefused)
{
    const std::string before = Dump();
    CDatabaseObj unread(VaultPath());
    ScopedSource unreadSource(unread);
    unread.SetMasterPassword(kOld);
    EXPECT_FALSE(unread.ReencryptAll(kNew));
    EXPECT_EQ(Dump(), before);
}

// The password change of the settings reaches the current vault through its
// store: the account first, then the vault; a refusal leaves it as it was.
TEST_F(VaultTest, PasswordChangeReachesTheCurrentVault)
{
    {
        CDatabaseObj seed(VaultPath());
        Fill(seed);
        ASSERT_TRUE(seed.SaveAll());
        ASSERT_TRUE(seed.StorePasswordCheckValue(kOld));
    }
    SetCurrentDatabasePathProvider([this] { return VaultPath(); });
    struct Release {
        ~Release()
        {
            EXPECT_TRUE(ReleaseCurrentDatabase());
            SetCurrentDatabasePathProvider(nullptr);
        }
    } release;
    const auto db = GetCurrentDatabase();
    ScopedSource source(*db);
    ASSERT_EQ(GetMasterPasswordStore().get(), db.get());
    db->SetMasterPassword(kOld);
    ASSERT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    const Texts original = ReadTexts(*db);

    CScopedFakeCloudAccount cloud;
    // A vault with an account: the service is asked first.
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetAccountUuid(L"0f8fad5b-d9cb-469f-a165-70867728950e");
    struct ForgetAccount {
        std::shared_ptr<CINIAppPrefs> prefs;
        ~ForgetAccount() { prefs->SetAccountUuid(L""); }
    } forget{prefs};
    cloud->savePasswordResult = false;
    cloud->savePasswordOfflineResult = false;
    EXPECT_FALSE(CAppUtility::GetInstance().ApplyNewMasterPassword(L"n3w master", L"hint"));
    EXPECT_FALSE(db->HasPreparedReencryption());
    EXPECT_TRUE(db->CheckPassword(kOld));
    EXPECT_EQ(db->GetPasswordText().View(), kOld);

    cloud->savePasswordResult = true;
    cloud->savePasswordOfflineResult = true;
    ASSERT_TRUE(CAppUtility::GetInstance().ApplyNewMasterPassword(L"n3w master", L"hint"));
    EXPECT_TRUE(db->CheckPassword(kNew));
    EXPECT_EQ(ReadTexts(*db), original);
    CDatabaseObj reopened(VaultPath());
    EXPECT_TRUE(reopened.CheckPassword(kNew));
    EXPECT_FALSE(reopened.CheckPassword(kOld));

    // A vault kept on this computer alone changes without a word to any
    // service, whatever the service would answer.
    const int method = prefs->GetSyncMethod();
    const int offline = prefs->GetOfflineMode();
    prefs->SetSyncMethod(2);
    prefs->SetOfflineMode(1);
    const std::size_t callsBefore = cloud->Calls().size();
    cloud->savePasswordResult = false;
    cloud->savePasswordOfflineResult = false;
    const bool changed = CAppUtility::GetInstance().ApplyNewMasterPassword(L"third master", L"");
    prefs->SetSyncMethod(method);
    prefs->SetOfflineMode(offline);
    ASSERT_TRUE(changed);
    EXPECT_EQ(cloud->Calls().size(), callsBefore);
    EXPECT_FALSE(db->IsResendPending());
    CDatabaseObj third(VaultPath());
    EXPECT_TRUE(third.CheckPassword("third master"));
    third.SetMasterPassword("third master");
    ASSERT_EQ(third.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(ReadTexts(third), original);
}

// Whoever keeps files keyed with the user cipher is told once the new
// password's texts are in the file, by every way a new password comes: the
// person's own change (prepared, then committed after the service took it)
// and a password taken from elsewhere (all at once, resent as it is).
TEST_F(ReencryptTest, TheKeyChangeIsToldOnceTheFileHoldsIt)
{
    const struct Case {
        const char* name;
        bool prepared;
        bool resendAll;
    } cases[] = {
        {"own change, cloud sync", true, true},
        {"own change, no cloud", true, false},
        {"taken from elsewhere, cloud sync", false, true},
        {"taken from elsewhere, no cloud", false, false},
    };
    std::string current = kOld;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string to = current + "+";
        const auto oldCipher = CCipherKeyStore::GetInstance().GetUserCipher();
        ASSERT_TRUE(oldCipher);
        const auto sample = oldCipher->EncryptString("digest");
        int told = 0;
        CDatabaseObj::SetKeyChangeListener(
            [&](const std::filesystem::path& vault, const auto& before, const auto& after) {
                ++told;
                EXPECT_EQ(vault, VaultPath());
                // Told after the commit: the file opens under the new password only.
                Texts texts;
                EXPECT_TRUE(OpensUnder(to.c_str(), texts));
                EXPECT_EQ(before->DecryptToString(sample.data(), sample.size()), "digest");
                EXPECT_EQ(after->EncryptString("digest"),
                          CCipherKeyStore::GetInstance().GetUserCipher()->EncryptString("digest"));
                EXPECT_NE(after->EncryptString("digest"), sample);
            });
        if (c.prepared) {
            ASSERT_TRUE(db->PrepareReencryption(to));
            EXPECT_EQ(told, 0);
            EXPECT_TRUE(db->CommitReencryption(c.resendAll));
        } else {
            EXPECT_TRUE(db->ReencryptAll(to, c.resendAll));
        }
        CDatabaseObj::SetKeyChangeListener(nullptr);
        EXPECT_EQ(told, 1);
        db->ClearResendPending();
        current = to;
    }
}
