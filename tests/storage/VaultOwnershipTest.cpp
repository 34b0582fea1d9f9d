// Who owns an item that is not (yet) in the vault's lists, and what a reload
// or a release of the vault does to it.

#include "VaultFixture.h"

#include <atomic>
#include <functional>
#include <thread>

#include "items/Blowfish.h"
#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "storage/CurrentDatabase.h"
#include "support/Hex.h"

namespace {

class OwnershipTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        db = SeedAndLoad();
    }

    std::unique_ptr<CDatabaseObj> db;
};

// Every way the vault reads its items again.
const struct Reload {
    const char* name;
    std::function<bool(CDatabaseObj&)> run;
} kReloads[] = {
    {"Load", [](CDatabaseObj& db) { return db.Load() == CDatabaseObj::kLoadOk; }},
    {"LoadAndApplySort", [](CDatabaseObj& db) { return db.LoadAndApplySort() == CDatabaseObj::kLoadOk; }},
    {"ReloadTypes", [](CDatabaseObj& db) { return db.ReloadTypes(); }},
    {"ReloadCategories", [](CDatabaseObj& db) { return db.ReloadCategories(); }},
};

// The current vault over the fixture's file, unlocked, with the key store
// reading its password; released and forgotten at the end.
class CurrentVaultTest : public OwnershipTest {
protected:
    void SetUp() override
    {
        OwnershipTest::SetUp();
        db.reset();
        ASSERT_TRUE(CDatabaseObj(VaultPath()).StorePasswordCheckValue("vault master"));
        SetCurrentDatabasePathProvider([this] { return VaultPath(); });
        CCipherKeyStore::GetInstance().SetPasswordSource(GetCurrentDatabasePasswordSource());
        current = GetCurrentDatabase();
        current->SetMasterPassword("vault master");
        ASSERT_EQ(current->Load(), CDatabaseObj::kLoadOk);
    }
    void TearDown() override
    {
        current.reset();
        EXPECT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider(nullptr);
        OwnershipTest::TearDown();
    }

    // Opens another vault as the current one, as the next unlock does.
    std::shared_ptr<CDatabaseObj> UnlockAnother()
    {
        const auto otherPath = folder / "other" / "TarnwickDatabase.tdb";
        SetCurrentDatabasePathProvider([otherPath] { return otherPath; });
        auto next = GetCurrentDatabase();
        next->SetMasterPassword("another master");
        return next;
    }
    std::string Values() const { return Shell("SELECT DUID, hex(VALUE1) FROM RECORDSTABLE ORDER BY DUID;"); }

    std::shared_ptr<CDatabaseObj> current;
};

} // namespace

// A record made for a later insert belongs to whoever holds it: a reload in
// between neither frees it nor keeps it from being inserted.
TEST_F(OwnershipTest, PendingRecordOutlivesReloads)
{
    for (const auto& reload : kReloads) {
        SCOPED_TRACE(reload.name);
        auto pending = std::make_unique<CRecord>();
        EXPECT_TRUE(pending->SetFieldValue(0, L"typed before"));
        ASSERT_TRUE(reload.run(*db));
        EXPECT_TRUE(pending->SetFieldValue(1, L"typed after"));
        const CRecord* inserted = pending.get();
        ASSERT_TRUE(db->InsertRecord(pending));
        EXPECT_EQ(pending, nullptr);
        const std::int32_t duid = inserted->GetLocalId();
        EXPECT_EQ(db->GetRecordList().FindByDUID(duid), inserted);

        CDatabaseObj fresh(VaultPath());
        ASSERT_EQ(fresh.Load(), CDatabaseObj::kLoadOk);
        const CRecord* stored = fresh.GetRecordList().FindByDUID(duid);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->GetFieldValue(0).GetText(), L"typed before");
        EXPECT_EQ(stored->GetFieldValue(1).GetText(), L"typed after");
    }
}

// A working copy of a listed record, and a pending record linked to listed
// items, keep their type and category through every reload.
TEST_F(OwnershipTest, LinksOutliveReloads)
{
    for (const auto& reload : kReloads) {
        SCOPED_TRACE(reload.name);
        const CRecord* listed = db->GetRecordList().FindByDUID(kLogin);
        ASSERT_NE(listed, nullptr);
        CRecord copy(*listed);
        auto pending = std::make_unique<CRecord>();
        pending->SetTypeItem(listed->GetTypeItem());
        pending->SetCategoryItem(listed->GetCategoryItem());
        ASSERT_TRUE(reload.run(*db));

        for (CRecord* record : {&copy, pending.get()}) {
            std::vector<std::wstring> labels;
            record->GetFieldLabels(labels);
            ASSERT_EQ(labels.size(), 10u);
            EXPECT_EQ(labels[2], L"Password");
            EXPECT_TRUE(record->IsFieldMasked(2));
            EXPECT_EQ(record->GetIconId(), 21);
            EXPECT_TRUE(record->MatchesSearch(L"business web"));
        }
        // Editing the copy's labels starts from the type's.
        copy.SetHasCustomFields(true);
        EXPECT_TRUE(copy.SetCustomLabel(0, L"Site"));
        EXPECT_EQ(copy.GetFieldLabelBytes(0).GetText(), L"Site");
        EXPECT_EQ(copy.GetTypeItem()->GetName().GetText(), L"Web Logins");
        // The listed records link the items read now.
        const CRecord* relisted = db->GetRecordList().FindByDUID(kLogin);
        EXPECT_EQ(relisted->GetTypeItem(), db->GetTypesList().FindByUID(MakeUidFromNumber(18)));
        EXPECT_EQ(relisted->GetCategoryItem(), db->GetCategoryList().FindByUID(MakeUidFromNumber(51)));
    }
}

// Workers make items while others reload: the vault's arena takes both.
TEST_F(OwnershipTest, ConcurrentImportsAndReloads)
{
    std::atomic<bool> stop{false};
    // One reload after each import, while the next one runs: a reloader that
    // takes the lock again at once kept the imports out of it for up to a
    // minute.
    std::atomic<int> imported{0};
    std::thread reloader([&] {
        for (int seen = -1; !stop.load();) {
            if (imported.load() == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = imported.load();
            EXPECT_TRUE(db->ReloadTypes());
        }
    });
    std::vector<std::string> values{"Web Logins", "desc", "user", "pw", "", "", "", "", "", "", ""};
    const std::vector<std::string> labels;
    const std::string category = "Travel";
    const std::wstring type = L"Web Logins";
    for (int i = 0; i < 50; ++i) {
        auto copy = values;
        EXPECT_NE(db->AddImportedRecord({copy, 0, labels, category, type, 255, "", false}), nullptr);
        ++imported;
    }
    stop = true;
    reloader.join();
    EXPECT_EQ(db->GetRecordList().GetCount(), 52);
    EXPECT_TRUE(db->SaveAll());
}

// A worker still holding a vault after it was released cannot write into it:
// not between the release and the next unlock (texts cannot be enciphered,
// and the setters say so), and not after it (they would be enciphered under
// the next vault's key).
TEST_F(CurrentVaultTest, ReleasedVaultRefusesReadsAndWrites)
{
    CRecord* record = current->GetRecordList().FindByDUID(kLogin);
    ASSERT_NE(record, nullptr);
    const std::string before = Values();

    ASSERT_TRUE(ReleaseCurrentDatabase());
    EXPECT_TRUE(current->IsReleased());
    EXPECT_FALSE(record->SetFieldValue(0, L"lost edit"));
    EXPECT_FALSE(current->WriteRecord(record));

    const auto next = UnlockAnother();
    EXPECT_TRUE(record->SetFieldValue(0, L"under another key"));
    EXPECT_FALSE(current->WriteRecord(record));
    EXPECT_FALSE(current->WriteRecords({record}));
    EXPECT_FALSE(current->SaveAll());
    EXPECT_FALSE(current->MarkAllDeleted());
    auto pending = std::make_unique<CRecord>();
    EXPECT_FALSE(current->InsertRecord(pending));
    EXPECT_NE(pending, nullptr);
    EXPECT_FALSE(current->DeleteRecords({record}));
    EXPECT_FALSE(current->ReencryptAll("third"));
    EXPECT_FALSE(current->MakeBackupCopy());
    EXPECT_FALSE(current->StorePasswordCheckValue("third"));
    EXPECT_EQ(Values(), before);

    // Reads are refused as well: nothing of the old file or password is handed out.
    EXPECT_EQ(current->Load(), CDatabaseObj::kLoadReleased);
    EXPECT_FALSE(current->ReloadTypes());
    EXPECT_FALSE(current->CheckPassword("vault master"));
    EXPECT_EQ(current->HasPassword(), PasswordPresence::Unreadable);
    EXPECT_TRUE(current->GetPasswordText().Empty());
    EXPECT_FALSE(current->BeginWork());
    current->SetMasterPassword("vault master");
    EXPECT_TRUE(current->GetPasswordText().Empty());
    EXPECT_EQ(next->GetPasswordText().View(), "another master");
}

// Release lets a worker that holds the vault finish first, still under the
// vault's own key, and only then refuses it.
TEST_F(CurrentVaultTest, ReleaseWaitsForWorkerThreads)
{
    auto work = current->BeginWork();
    ASSERT_TRUE(work);
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        EXPECT_TRUE(ReleaseCurrentDatabase());
        released = true;
    });
    // Once the release has begun, no new work starts.
    while (current->BeginWork())
        std::this_thread::yield();

    EXPECT_FALSE(released.load());
    CRecord* record = current->GetRecordList().FindByDUID(kLogin);
    EXPECT_TRUE(record->SetFieldValue(0, L"finished in time"));
    EXPECT_TRUE(current->WriteRecord(record));
    EXPECT_FALSE(released.load());
    work = CDatabaseWork();
    releaser.join();
    EXPECT_TRUE(current->IsReleased());
    EXPECT_EQ(PeekCurrentDatabase(), nullptr);

    const auto expected = CBlowfish(std::string_view("vault master")).EncryptString("finished in time");
    EXPECT_EQ(Shell("SELECT hex(VALUE1) FROM RECORDSTABLE WHERE DUID=2147483647;"), ToHex(expected) + "\n");
}

// A worker that does not finish in time holds the release up no longer; its
// later writes are refused.
TEST_F(CurrentVaultTest, ReleaseGivesUpOnAStuckWorker)
{
    auto work = current->BeginWork();
    ASSERT_TRUE(work);
    EXPECT_FALSE(ReleaseCurrentDatabase(std::chrono::milliseconds(0)));
    EXPECT_EQ(PeekCurrentDatabase(), nullptr);
    EXPECT_FALSE(current->SaveAll());
}
