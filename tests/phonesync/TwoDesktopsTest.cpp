// A phone that syncs with two installations of one cloud account: what it
// received from the other one and then deleted. Its deletion row names the
// record and nothing of its content, so the installation that did not give
// it that content cannot tell it from a change the phone never saw: the
// record stays, goes back to the phone, and the person is told once; not
// that they changed it when it never went to the phone from here and they
// did not change it here since. A category made there is told the same way.
#include <gtest/gtest.h>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "phonesync/KeptPhone.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncSettings.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeDispatchLoop.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

struct TwoDesktopsCase {
    const char* name;
    CKeptPhone::Kind phone;
    bool otherAdds; // the other installation adds record 2, else edits record 1
    bool editHere;  // the person edits it here after the cloud brought it
    const wchar_t* told;
    bool category = false; // the other installation adds a category instead
};

void PrintTo(const TwoDesktopsCase& c, std::ostream* out)
{
    *out << c.name;
}

class TwoDesktopsTest : public ::testing::TestWithParam<TwoDesktopsCase> {
protected:
    void SetUp() override
    {
        m_here = GetCurrentDatabasePath();
        fs::create_directories(m_here.parent_path());
        fs::remove(m_here);
        fs::remove_all(CAppPrefMgr::GetInstance()->GetFilesFolder());
        fs::remove_all(m_here.parent_path() / "PhoneRecords");
        CDatabaseObj vault(m_here);
        ASSERT_TRUE(vault.StorePasswordCheckValue("master password"));
        const Bytes check = vault.GetPasswordCheckValue();
        m_check.assign(check.Data(), check.Data() + check.Length());
        ASSERT_TRUE(vault.SaveAll());
        Change(1, 'R', "desktop", 100, true);
        CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    }
    void TearDown() override
    {
        SetCurrentDatabasePathProvider(nullptr);
        m_dispatcher.Loop().RunPending();
    }

    // Record `duid` of the current vault holds `text`, stamped `time`, made
    // when missing; `synced` as a cloud receive leaves it.
    void Change(std::int32_t duid, char uid, const std::string& text, std::int32_t time, bool synced)
    {
        CDatabaseObj vault(GetCurrentDatabasePath());
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault.GetRecordList().FindByDUID(duid);
        if (record == nullptr) {
            auto made = std::make_unique<CRecord>();
            made->SetLocalId(duid);
            made->SetUid(UidOfLetter(uid));
            record = made.get();
            vault.AddRecordItem(std::move(made));
        }
        ASSERT_TRUE(record->SetFieldValueRaw(0, text));
        record->SetModTime(time);
        record->SetSynced(synced);
        ASSERT_TRUE(vault.SaveAll());
    }

    // Category K of the current vault, made; `synced` as a cloud receive leaves it.
    void AddCategory(bool synced)
    {
        CDatabaseObj vault(GetCurrentDatabasePath());
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        auto category = std::make_shared<CCategoryItem>();
        category->SetUid(UidOfLetter('K'));
        category->SetModTime(200);
        ASSERT_TRUE(category->SetName(L"from there"));
        category->SetSynced(synced);
        ASSERT_TRUE(vault.InsertCategory(category));
    }

    CScopedMasterPassword m_password;
    CScopedFakeDispatcher m_dispatcher;
    CScratchFolder m_folder;
    fs::path m_here;
    std::vector<std::uint8_t> m_check;
};

CPhoneSessionController& ControllerOf(const CKeptPhone& phone, CAndroidSyncController& android,
                                      CiPhoneSyncController& iPhone)
{
    return phone.IsAndroid() ? static_cast<CPhoneSessionController&>(android) : iPhone;
}

TEST_P(TwoDesktopsTest, APhoneDeletionOfWhatTheOtherInstallationGaveItStaysAndIsToldOnce)
{
    const TwoDesktopsCase& c = GetParam();
    CAndroidSyncController androidHere, androidThere;
    CiPhoneSyncController iPhoneHere, iPhoneThere;
    CKeptPhone phone(m_folder / "phone", c.phone, m_check);
    ASSERT_TRUE(phone.Sync(ControllerOf(phone, androidHere, iPhoneHere)));

    // The other installation holds the same vault, notes of its own.
    const fs::path there = m_folder / "there" / "TarnwickDatabase.tdb";
    fs::create_directories(there.parent_path());
    fs::copy_file(m_here, there);
    SetCurrentDatabasePathProvider([there] { return there; });
    const std::int32_t duid = c.otherAdds ? 2 : 1;
    const std::string categoryRow = " FROM CATAGORIESTABLE WHERE UID = '" + UidToHexString(UidOfLetter('K')) + "';";
    // What the phone holds of it: the record's title, or whether it has the category.
    const auto onThePhone = [&] {
        return c.category ? Sqlite(phone.Db(), "SELECT count(*)" + categoryRow) : phone.Value(duid, 0);
    };
    if (c.category)
        AddCategory(false);
    else
        Change(duid, 'N', "from there", 200, false);
    ASSERT_TRUE(phone.Sync(ControllerOf(phone, androidThere, iPhoneThere)));
    const std::string kept = c.category ? "1" : c.editHere ? "edited here" : "from there";
    ASSERT_EQ(onThePhone(), c.category ? "1" : "from there");

    // Here, once the cloud brought that change; then the phone deletes it.
    SetCurrentDatabasePathProvider(nullptr);
    if (c.category)
        AddCategory(true);
    else
        Change(duid, 'N', "from there", 200, true);
    if (c.editHere)
        Change(duid, 'N', kept, 300, false);
    const auto deleteOnThePhone = [&] {
        const std::string where = " FROM RECORDSTABLE WHERE DUID = " + std::to_string(duid) + ";";
        ASSERT_EQ(Sqlite(phone.Db(),
                         c.category ? "INSERT INTO DELETEDCATAGORIESTABLE SELECT UID, 4000000000" + categoryRow +
                                          " DELETE" + categoryRow
                                    : "INSERT INTO DELETEDRECORDSTABLE SELECT UID, DUID" + where + " DELETE" + where),
                  "");
    };
    const auto deletedHere = [&](CDatabaseObj& vault) -> const CBaseItem* {
        if (c.category)
            return vault.GetCategoryList().FindByUID(UidOfLetter('K'));
        return vault.GetRecordList().FindByDUID(duid);
    };
    deleteOnThePhone();
    CScopedRecordingUI ui;
    ASSERT_TRUE(phone.Sync(ControllerOf(phone, androidHere, iPhoneHere)));
    m_dispatcher.Loop().RunPending();

    CDatabaseObj vault(m_here);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    ASSERT_NE(deletedHere(vault), nullptr);
    EXPECT_FALSE(deletedHere(vault)->IsDeleted());
    EXPECT_EQ(onThePhone(), kept);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages.front().args.at(0), c.told);

    // Settled: the next sync keeps it and tells nothing more; the phone
    // received it from here now, so deleting it again takes it.
    ASSERT_TRUE(phone.Sync(ControllerOf(phone, androidHere, iPhoneHere)));
    EXPECT_EQ(onThePhone(), kept);
    deleteOnThePhone();
    ASSERT_TRUE(phone.Sync(ControllerOf(phone, androidHere, iPhoneHere)));
    m_dispatcher.Loop().RunPending();
    EXPECT_EQ(onThePhone(), c.category ? "0" : "-");
    CDatabaseObj after(m_here);
    ASSERT_EQ(after.Load(), CDatabaseObj::kLoadOk);
    const CBaseItem* gone = deletedHere(after);
    EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
    EXPECT_EQ(ui->messages.size(), 1u);
}

const TwoDesktopsCase kTwoDesktopsCases[] = {
    // A record that went to the phone from here: the notes cannot tell an
    // edit made there from one made here and sent since.
    {"iPhoneEditThere", CKeptPhone::iPhone, false, false, kKeptOverPhoneDeletionText},
    {"iPhoneRecordMadeThere", CKeptPhone::iPhone, true, false, kUnreceivedKeptOverPhoneDeletionText},
    {"AndroidEditThere", CKeptPhone::AndroidOwnUids, false, false, kKeptOverPhoneDeletionText},
    {"AndroidRecordMadeThere", CKeptPhone::AndroidOwnUids, true, false, kUnreceivedKeptOverPhoneDeletionText},
    {"iPhoneRecordMadeThereEditedHere", CKeptPhone::iPhone, true, true, kKeptOverPhoneDeletionText},
    {"AndroidRecordMadeThereEditedHere", CKeptPhone::AndroidOwnUids, true, true, kKeptOverPhoneDeletionText},
    {"iPhoneCategoryMadeThere", CKeptPhone::iPhone, false, false, kUnreceivedItemKeptOverPhoneDeletionText, true},
    {"AndroidCategoryMadeThere", CKeptPhone::AndroidOwnUids, false, false, kUnreceivedItemKeptOverPhoneDeletionText,
     true},
};

INSTANTIATE_TEST_SUITE_P(Phones, TwoDesktopsTest, ::testing::ValuesIn(kTwoDesktopsCases),
                         [](const ::testing::TestParamInfo<TwoDesktopsCase>& c) { return std::string(c.param.name); });

} // namespace
