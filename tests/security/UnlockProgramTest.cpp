#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/FixtureVault.h"
#include "platform/Connectivity.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/FailedAttempts.h"
#include "security/UnlockAttempt.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;

namespace {

constexpr UIWindowId kProgramUnlockOk = 0x52;

// The program's own services over the fixture vault, with the cloud client
// and the connection played by the test.
class UnlockProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
        prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        prefs->SetOfflineMode(0);
        CFailedAttempts::GetInstance().Reset();
        SetInternetStateSource([] { return true; });
        vault = GetCurrentDatabase();
        checkValue = vault->GetPasswordCheckValue();
    }
    void TearDown() override
    {
        SetInternetStateSource(nullptr);
        SetUpdatePasswordDialog({});
        CFailedAttempts::GetInstance().Reset();
        vault.reset();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    UnlockOutcome Attempt(const std::wstring& entry, bool hasMainWindow = true)
    {
        UnlockOutcome result;
        CUnlockAttempt(CUnlockAttempt::ProgramServices(0, hasMainWindow))
            .Run(UnlockPage::Text, entry, kProgramUnlockOk, [&](const UnlockOutcome& outcome) { result = outcome; });
        return result;
    }

    CScopedFakeTime time;
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    std::shared_ptr<CINIAppPrefs> prefs;
    std::shared_ptr<CDatabaseObj> vault;
    Bytes checkValue;
};

ScriptedReply Reply(int code, bool fromServer)
{
    ScriptedReply reply;
    reply.code = code;
    reply.fromServer = fromServer;
    return reply;
}

} // namespace

TEST_F(UnlockProgramTest, RefusedEntriesLeaveTheVaultsCheckValueAlone)
{
    struct Case {
        const char* what;
        ScriptedReply reply;
        int message; // the one message shown, 0 for none
        bool quit;
    };
    const Case cases[] = {
        // The stored account state is no verdict: unavailable, not counted.
        {"stored state", Reply(1, false), 32803, false},
        {"offline 9", Reply(9, true), 32803, false},
        // The service accepts a password the vault does not know: the vault
        // is never relabelled; without an update dialog the program ends.
        {"accepted elsewhere", Reply(1, true), 0, true},
    };
    for (const Case& c : cases) {
        // Before set-up is complete the vault's check value does not speak,
        // so the entry goes to the service.
        prefs->SetSetupComplete(false);
        prefs->SetFailedAttempts(3);
        cloud->script.Script("Login", c.reply);
        ui->messages.clear();
        const UnlockOutcome outcome = Attempt(L"not the vault's password");
        EXPECT_FALSE(outcome.success) << c.what;
        EXPECT_EQ(outcome.quit, c.quit) << c.what;
        EXPECT_EQ(ui->MessageIds(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.what;
        EXPECT_EQ(prefs->GetFailedAttempts(), 3) << c.what;
        EXPECT_TRUE(vault->GetPasswordCheckValue().IsEqual(checkValue)) << c.what;
        EXPECT_EQ(vault->GetPasswordText().View(), kFixturePassword) << c.what;
        ASSERT_TRUE(vault->ReadDatabaseInfo());
        EXPECT_TRUE(vault->GetPasswordCheckValue().IsEqual(checkValue)) << c.what;
    }
}

TEST_F(UnlockProgramTest, TheRightPasswordUnlocksAfterTheWaitAndResetsTheCount)
{
    struct Case {
        int failures;
        int waitFrom; // -1: no wait
        int login;    // the service's answer; 0 for none
        std::vector<int> messages;
    };
    const Case cases[] = {
        {2, -1, 1, {}},
        {3, 5, 1, {}},
        {10, 40, 1, {}},
        // Past the limit with no service, the vault's own check still opens.
        {10, 40, 0, {}},
        // A service that knows no such account (7) refuses the account, not
        // the password: the vault opens, told why, and nothing is counted.
        {0, -1, 7, {0}},
        {10, 40, 7, {0}},
    };
    for (const Case& c : cases) {
        prefs->SetFailedAttempts(c.failures);
        prefs->SetUnlockMode(1);
        cloud->script.Script("Login", Reply(c.login, c.login != 0));
        ui->captions.clear();
        ui->messages.clear();
        const UnlockOutcome outcome = Attempt(std::wstring(kFixturePassword, kFixturePassword + 18));
        EXPECT_TRUE(outcome.success) << c.failures;
        EXPECT_EQ(ui->MessageIds(), c.messages) << c.failures << " " << c.login;
        std::vector<std::wstring> captions;
        for (const auto& [window, caption] : ui->captions) {
            EXPECT_EQ(window, kProgramUnlockOk);
            captions.push_back(caption);
        }
        EXPECT_EQ(captions, c.waitFrom < 0 ? std::vector<std::wstring>{} : LockoutCaptions(c.waitFrom)) << c.failures;
        EXPECT_EQ(prefs->GetFailedAttempts(), 0);
        EXPECT_EQ(prefs->GetUnlockMode(), 0);
        EXPECT_TRUE(vault->GetPasswordCheckValue().IsEqual(checkValue));
    }
}

TEST_F(UnlockProgramTest, TheTenthFailureBlocksErasesAndTheNextStartIsAFirstStart)
{
    prefs->SetOfflineMode(1);
    prefs->SetFailedAttempts(9);
    const fs::path vaultFile = GetCurrentDatabasePath();
    ASSERT_TRUE(fs::exists(vaultFile));

    const UnlockOutcome outcome = Attempt(L"still wrong");
    EXPECT_TRUE(outcome.quit);
    EXPECT_TRUE(outcome.block);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{47});
    EXPECT_EQ(cloud->script.Count("BlockAccount"), 1);
    EXPECT_FALSE(fs::exists(vaultFile));

    // What a new start meets: no count, no set-up, a vault without a
    // password, and preferences that can be written again.
    vault.reset();
    EXPECT_EQ(CFailedAttempts::GetInstance().GetCount(), 0);
    EXPECT_FALSE(prefs->GetSetupComplete());
    EXPECT_EQ(prefs->GetAccountEmail(), L"");
    EXPECT_EQ(GetCurrentDatabase()->HasPassword(), PasswordPresence::None);
    EXPECT_TRUE(GetCurrentDatabase()->GetPasswordText().Empty());
    prefs->SetAccountEmail(L"ann@example.org");
    EXPECT_EQ(prefs->GetAccountEmail(), L"ann@example.org");
}
