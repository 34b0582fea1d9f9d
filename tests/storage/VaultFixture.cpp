/*
 * Gives each vault test a folder of its own and a known set of items to start from. Fill adds the
 * items to a database object, and SeedAndLoad saves them through one object and reads them back
 * through another. Shell and FileBytes look at the stored file without going through CDatabaseObj.
 */
#include "VaultFixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "support/SqliteShell.h"

namespace fs = std::filesystem;

void VaultTest::SetUp()
{
    // Tells the tests of one process apart, as the process id tells processes apart: the third
    // test uses "tw-vault-<pid>-3".
    static int counter = 0;
    folder = fs::temp_directory_path() / ("tw-vault-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(folder);
    fs::create_directories(folder);
    // The preferences are shared by the whole process, so the value is set again for each test.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetKey74(1);
}

void VaultTest::TearDown()
{
    fs::remove_all(folder);
}

std::string VaultTest::Shell(const std::string& sql) const
{
    return RunSqliteShell(VaultPath(), sql);
}

std::string VaultTest::FileBytes() const
{
    // Binary mode keeps every byte as stored, because tests compare the result to prove that a
    // file was not touched.
    std::ifstream in(VaultPath(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void VaultTest::Fill(CDatabaseObj& db)
{
    // Categories and types are made first and kept in locals, because the login record below links
    // them by raw pointer.
    auto business = std::make_shared<CCategoryItem>();
    EXPECT_TRUE(business->SetName(L"Business"));
    business->SetUid(MakeUidFromNumber(51));
    business->SetModTime(1000);
    business->SetAllFlags(kFlagSynced | kFlagFavorite | kFlagTransient);
    ASSERT_NE(db.AddCategoryItem(business), nullptr);
    auto hidden = std::make_shared<CCategoryItem>();
    EXPECT_TRUE(hidden->SetName(L"Alt"));
    hidden->SetDeleted(true);
    ASSERT_NE(db.AddCategoryItem(hidden), nullptr);

    auto logins = std::make_shared<CTypeItem>();
    EXPECT_TRUE(logins->SetName(L"Web Logins"));
    // A fixed number, so that tests can find the type again after a reload with
    // MakeUidFromNumber(18).
    logins->SetUid(MakeUidFromNumber(18));
    EXPECT_TRUE(logins->SetDefaultFieldNames());
    EXPECT_TRUE(logins->SetFieldName(2, L"Password"));
    // Bit 2 masks field 2, the "Password" field named above.
    logins->SetMask(4);
    logins->SetIconId(21);
    logins->SetModTime(2000);
    ASSERT_NE(db.AddTypeItem(logins), nullptr);
    auto custom = std::make_shared<CTypeItem>();
    EXPECT_TRUE(custom->SetName(L"Caf\u00E9 Type"));
    custom->SetIconId(-1);
    ASSERT_NE(db.AddTypeItem(custom), nullptr);

    auto login = std::make_unique<CRecord>();
    login->SetLocalId(kLogin);
    login->SetCategoryItem(business.get());
    login->SetTypeItem(logins.get());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(login->SetFieldValue(i, L"value " + std::to_wstring(i) + L" \u00FC"));
    EXPECT_TRUE(login->SetNotes("line one\r\nline two"));
    EXPECT_TRUE(login->SetAttachmentName(L"scan.pdf"));
    EXPECT_TRUE(login->SetAttachmentKey("0123456789abcdefghi"));
    login->SetViewCount(42);
    login->SetAddedTime(1500000000);
    login->SetViewedTime(-1); // top bit set: stored as 4294967295
    login->SetModTime(3000);
    login->SetAllFlags(kFlagFavorite | kFlagLocalOnly);
    ASSERT_NE(db.AddRecordItem(std::move(login)), nullptr);

    auto own = std::make_unique<CRecord>();
    own->SetLocalId(5);
    // This record has no type, so its label, mask and icon are its own. Mask 9 is 8 + 1, which
    // covers fields 3 and 0.
    own->SetHasCustomFields(true);
    EXPECT_TRUE(own->SetCustomLabel(0, L"Own label"));
    own->SetMask(9);
    own->SetIconId(33);
    EXPECT_TRUE(own->SetFieldValue(0, L"Custom record"));
    own->SetAddedTime(7);
    ASSERT_NE(db.AddRecordItem(std::move(own)), nullptr);
}

std::unique_ptr<CDatabaseObj> VaultTest::SeedAndLoad()
{
    {
        // The seeding object is gone before the second one opens the file, so what is loaded can
        // only come from the disk.
        CDatabaseObj seed(VaultPath());
        Fill(seed);
        EXPECT_TRUE(seed.SaveAll());
    }
    auto db = std::make_unique<CDatabaseObj>(VaultPath());
    EXPECT_EQ(db->Load(), CDatabaseObj::kLoadOk);
    return db;
}
