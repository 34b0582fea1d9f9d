/*
 * Checks the rules behind the start-up dialogs without opening one: which new passwords are
 * accepted, and how the e-mail, password and closing steps change the preferences and the vault.
 * The second test is one story whose order matters, because each call works on the preferences and
 * current database that the earlier calls left.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/StartupDialogModel.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

namespace fs = std::filesystem;
using namespace StartupDialogModel;

TEST(StartupDialogModel, NewPasswordsAreLongEnoughTheSameAndFitTheCodePage)
{
    struct Case {
        const wchar_t* password;
        const wchar_t* repeated;
        bool accepted;
    };
    // An empty result from CheckNewPassword means accepted. The last row is eight characters long
    // and repeated exactly, so its characters alone cause the refusal.
    const Case cases[] = {
        {L"eight ch", L"eight ch", true},
        {L"seven c", L"seven c", false},
        {L"eight ch", L"eight cH", false},
        {L"\u00e9t\u00e9 2024 ok", L"\u00e9t\u00e9 2024 ok", true},
        {L"\u4e2d\u6587\u5bc6\u7801\u5bc6\u7801\u5bc6\u7801", L"\u4e2d\u6587\u5bc6\u7801\u5bc6\u7801\u5bc6\u7801",
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckNewPassword(c.password, c.repeated).empty(), c.accepted) << c.password;
}

TEST(StartupDialogModel, ANewVaultIsANewAccountAndUnlocksOnlyWithItsPassword)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // The database is let go before its file is removed, so the next access finds no vault and the
    // address counts as a new account.
    ASSERT_TRUE(ReleaseCurrentDatabase());
    fs::remove(GetCurrentDatabasePath());

    EXPECT_FALSE(AcceptEmail(L"not an address").empty());
    EXPECT_EQ(prefs->GetAccountEmail(), L"");
    EXPECT_TRUE(AcceptEmail(L"ann@example.org").empty());
    EXPECT_EQ(prefs->GetAccountEmail(), L"ann@example.org");
    EXPECT_EQ(prefs->GetAuthStatus(), 7);

    ASSERT_TRUE(ApplyNewPassword(L"correct horse"));
    StoreAccountTypeWithoutCloud();
    StoreSetupComplete();
    EXPECT_EQ(prefs->GetSyncMethod(), 3);
    EXPECT_EQ(prefs->GetOfflineMode(), 1);
    EXPECT_TRUE(prefs->GetSetupComplete());

    // A later start: the vault has a check value, so the account exists.
    ASSERT_TRUE(ReleaseCurrentDatabase());
    EXPECT_TRUE(AcceptEmail(L"ann@example.org").empty());
    EXPECT_NE(prefs->GetAuthStatus(), 7);
    EXPECT_FALSE(GetCurrentDatabase()->CheckPassword("wrong horse"));
    EXPECT_TRUE(GetCurrentDatabase()->CheckPassword("correct horse"));
    EXPECT_EQ(GetCurrentDatabase()->GetKeyInfo().VERSION, DatabaseSchema::kCurrentVersion);
    ASSERT_TRUE(ReleaseCurrentDatabase());
}

} // namespace
