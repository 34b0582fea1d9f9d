/*
 * Runs the change of the master password through CUpdatePasswordEngine and checks what reaches the
 * vault, the service, the failure count and the user. Three tests use a World of in-memory fakes,
 * whose call lists and counters are read back after Update returns. The last test uses the
 * program's own services over a fixture vault and then loads the file again. Fake time and a
 * recording UI are scoped objects that stand before the engine runs, because the lock-out wait
 * writes its captions to the OK button and messages are read back by id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture/FixtureVault.h"
#include "platform/MessageIds.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/FailedAttempts.h"
#include "security/UpdatePasswordEngine.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

namespace {

constexpr UIWindowId kUpdateOk = 0x53;

// The flag starts as true so that a finished update is seen clearing it; from false, an engine
// that never touched it would pass too.
class CFakeUpdatePrefs final : public IUpdatePasswordPrefs {
public:
    int GetSyncMethod() override { return syncMethod; }
    void SetPasswordChanged(bool changed) override { passwordChanged = changed; }
    void StorePasswordTime() override { ++timesStored; }
    int syncMethod = 3;
    bool passwordChanged = true;
    int timesStored = 0;
};

// The vault logs only the calls that would change it. CheckPassword leaves no trace, so an empty
// list proves that nothing was stored or enciphered again.
class CFakeUpdateVault final : public IUpdatePasswordVault {
public:
    bool CheckPassword(std::string_view current) override { return current == password; }
    bool StorePasswordCheckValue(std::string_view current) override
    {
        calls.push_back("store " + std::string(current));
        return true;
    }
    // The call is logged before its result is decided, so a failed run still appears in the list.
    // With reencrypts false the list gains "reencrypt new secret" while password stays "old
    // secret".
    bool ReencryptAll(std::string_view newPassword, bool resendAll) override
    {
        calls.push_back("reencrypt " + std::string(newPassword) + (resendAll ? " resend" : ""));
        if (!reencrypts)
            return false;
        password = newPassword;
        return true;
    }
    std::string password = "old secret";
    bool reencrypts = true;
    std::vector<std::string> calls;
};

// Every login gets the same reply whatever the entry, so a test sets the verdict once and reads
// from logins which password was sent.
class CFakeUpdateCloud final : public IUnlockCloud {
public:
    LoginResult Login(std::string_view entry) override
    {
        logins.emplace_back(entry);
        return reply;
    }
    void ShowHttpError(int status) override { httpErrors.push_back(status); }
    void CloseSession() override {}
    void BlockAccount() override { ++blocks; }
    LoginResult reply{1, true};
    std::vector<std::string> logins;
    std::vector<int> httpErrors;
    int blocks = 0;
};

// Holds the fakes as shared pointers, so the engine's services and the test look at the same
// objects and the test can read them after the engine is gone.
struct World {
    std::shared_ptr<CFakeUpdatePrefs> prefs = std::make_shared<CFakeUpdatePrefs>();
    std::shared_ptr<CFakeUpdateVault> vault = std::make_shared<CFakeUpdateVault>();
    std::shared_ptr<CFakeUpdateCloud> cloud = std::make_shared<CFakeUpdateCloud>();
    // The source hands out no preferences, so the count lives in this object alone and a new World
    // starts from zero failures.
    CFailedAttempts failures{[] { return std::shared_ptr<CINIAppPrefs>(); }};
    int accountState = 0;
    int erased = 0;

    // The result is read as soon as Run returns, so the callback has to have come by then;
    // otherwise the caller would get a default outcome.
    UpdatePasswordOutcome Update(const std::wstring& current, const std::wstring& next)
    {
        CUpdatePasswordEngine::Services services;
        services.prefs = prefs;
        services.failures = &failures;
        services.vault = vault;
        services.cloud = cloud;
        services.setAccountState = [this](int state) { accountState = state; };
        services.onAttemptLimitReached = [this] { ++erased; };
        UpdatePasswordOutcome result;
        CUpdatePasswordEngine(services).Run(current, next, kUpdateOk,
                                            [&](const UpdatePasswordOutcome& outcome) { result = outcome; });
        return result;
    }
};

} // namespace

TEST(UpdatePassword, OnlyTheServicesAcceptanceReenciphersTheVault)
{
    CScopedFakeTime time;
    struct Case {
        const char* what;
        LoginResult reply;
        bool reencrypts;
        std::vector<int> messages;
        int httpError;
        bool updated;
        bool cleared;
        int failuresAfter; // from 3
    };
    // Replies without a verdict keep both the typed fields and the count of 3. "refused" and
    // "re-encipher fails" do not update either, yet they clear the fields and the count, since the
    // current password was right.
    const Case cases[] = {
        {"accepted", {1, true}, true, {}, 0, true, true, 0},
        {"accepted, unverified", {10, true}, true, {}, 0, true, true, 0},
        {"stored state", {1, false}, true, {kMsgServerCommunicationError}, 0, false, false, 3},
        {"offline 9", {9, true}, true, {kMsgServerCommunicationError}, 0, false, false, 3},
        {"no connection", {-2, false}, true, {kMsgServerCommunicationError}, 0, false, false, 3},
        {"HTTP 500", {500, false}, true, {}, 500, false, false, 3},
        {"refused", {7, true}, true, {37}, 0, false, true, 0},
        {"re-encipher fails", {1, true}, false, {38}, 0, false, true, 0},
    };
    for (const Case& c : cases) {
        CScopedRecordingUI ui;
        // A fresh World for each case keeps counts and call lists from running into the next one.
        World world;
        // Three failures are enough to bring on a wait before the check, and they give the count a
        // value from which both keeping and resetting show.
        for (int i = 0; i < 3; ++i)
            (void)world.failures.RecordFailure();
        world.cloud->reply = c.reply;
        world.vault->reencrypts = c.reencrypts;
        const UpdatePasswordOutcome outcome = world.Update(L"old secret", L"new secret");
        EXPECT_EQ(ui->MessageIds(), c.messages) << c.what;
        EXPECT_EQ(world.cloud->httpErrors, c.httpError ? std::vector<int>{c.httpError} : std::vector<int>{}) << c.what;
        EXPECT_EQ(outcome.updated, c.updated) << c.what;
        EXPECT_EQ(outcome.clearFields, c.cleared) << c.what;
        EXPECT_EQ(world.failures.GetCount(), c.failuresAfter) << c.what;
        EXPECT_EQ(world.cloud->logins, std::vector<std::string>{"new secret"}) << c.what;
        // The vault changes only after the service's own acceptance, and then
        // under the current password first.
        const bool accepted = c.reply.fromServer && (c.reply.code == 1 || c.reply.code == 10);
        // The failing re-encipher case expects both entries as well: the service had accepted, and
        // the fake logs the call before it fails.
        const std::vector<std::string> changes{"store old secret", "reencrypt new secret"};
        EXPECT_EQ(world.vault->calls, accepted ? changes : std::vector<std::string>()) << c.what;
        EXPECT_EQ(world.accountState, accepted ? c.reply.code : 0) << c.what;
        EXPECT_EQ(world.prefs->passwordChanged, !c.updated) << c.what;
        EXPECT_EQ(world.prefs->timesStored, c.updated ? 1 : 0) << c.what;
        // The lock-out wait of three failures ran first on this OK button.
        EXPECT_EQ(ui->captions.size(), LockoutCaptions(5).size()) << c.what;
    }
}

// With cloud sync the service still holds rows written under the old
// password: every copy enciphered again here goes to it first.
TEST(UpdatePassword, WithCloudSyncTheVaultIsSentAgain)
{
    CScopedFakeTime time;
    CScopedRecordingUI ui;
    // Method 1 is the one that adds the resend mark; 2 and 3 encipher the vault again without it.
    for (const int method : {1, 2, 3}) {
        World world;
        world.prefs->syncMethod = method;
        world.cloud->reply = {1, true};
        EXPECT_TRUE(world.Update(L"old secret", L"new secret").updated);
        // The last call is the one to look at, since the check value is stored before the vault is
        // enciphered again.
        EXPECT_EQ(world.vault->calls.back(), method == 1 ? "reencrypt new secret resend" : "reencrypt new secret")
            << method;
    }
}

TEST(UpdatePassword, WrongCurrentPasswordsCountToTheLimitAndEmptyNewOnesAskNothing)
{
    CScopedFakeTime time;
    CScopedRecordingUI ui;
    World world;
    // Starting from four failures, the first wrong password makes five, the loop further down
    // takes the count from six to nine, and the attempt after it is the tenth.
    for (int i = 0; i < 4; ++i)
        (void)world.failures.RecordFailure();
    std::vector<std::wstring> labels;
    UpdatePasswordOutcome outcome = world.Update(L"not it", L"new secret");
    EXPECT_TRUE(outcome.counted);
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{101, 25}));
    EXPECT_EQ(world.failures.GetCount(), 5);
    // The vault itself turns down a wrong current password, so the service is not asked.
    EXPECT_TRUE(world.cloud->logins.empty());
    for (int i = 6; i <= 9; ++i)
        (void)world.Update(L"not it", L"new secret");
    // Drops the messages of the earlier attempts, so that what remains belongs to the tenth alone.
    ui->messages.clear();
    outcome = world.Update(L"not it", L"new secret");
    EXPECT_TRUE(outcome.quit);
    EXPECT_TRUE(outcome.disableOk);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{kMsgAccountBlocked});
    EXPECT_EQ(world.cloud->blocks, 1);
    EXPECT_EQ(world.erased, 1);
    EXPECT_TRUE(world.vault->calls.empty());

    // The wrong attempts above left messages and wait captions. Both are emptied so the checks can
    // show that an empty new password ends before the wait and before any login.
    ui->messages.clear();
    ui->captions.clear();
    outcome = world.Update(L"old secret", L"");
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{238});
    EXPECT_TRUE(ui->captions.empty());
    EXPECT_TRUE(world.cloud->logins.empty());
    EXPECT_FALSE(outcome.updated);
}

TEST(UpdatePassword, TheFixtureVaultOpensUnderTheNewPasswordOnly)
{
    CScopedFakeTime time;
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    std::string reason;
    ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CFailedAttempts::GetInstance().Reset();
    // Set after the reset so that it stands. Four failures give a wait that counts down from 10,
    // as the captions below show, where three gave 5.
    prefs->SetFailedAttempts(4);
    // A reply left at its defaults serves as the service's acceptance; the update below succeeds
    // on it.
    ScriptedReply accepted;
    cloud->script.Script("Login", accepted);
    // Keeps its own copy of the text, because the database it came from is released before the
    // comparison.
    const std::wstring description = GetCurrentDatabase()->GetRecordList().GetRecordAt(0)->GetFieldValue(0).GetText();
    ASSERT_FALSE(description.empty());

    UpdatePasswordOutcome result;
    // The wide text of the current password has to spell the same as the narrow kFixturePassword
    // that is tried on the reloaded vault below.
    CUpdatePasswordEngine(CUpdatePasswordEngine::ProgramServices())
        .Run(L"fixture vault 2024", L"a new master password", kUpdateOk,
             [&](const UpdatePasswordOutcome& outcome) { result = outcome; });
    EXPECT_TRUE(result.updated);
    std::vector<std::wstring> captions;
    for (const auto& [window, caption] : ui->captions)
        captions.push_back(caption);
    EXPECT_EQ(captions, LockoutCaptions(10));
    EXPECT_EQ(prefs->GetFailedAttempts(), 0);

    // The file read again: only the new password opens it, and the records
    // read under it.
    ASSERT_TRUE(ReleaseCurrentDatabase());
    const auto vault = GetCurrentDatabase();
    ASSERT_EQ(vault->LoadAndApplySort(), CDatabaseObj::kLoadOk);
    EXPECT_FALSE(vault->CheckPassword(kFixturePassword));
    EXPECT_TRUE(vault->CheckPassword("a new master password"));
    // The reloaded database gets the new password before a field is read, so an equal description
    // shows that the record was enciphered again without loss.
    vault->SetMasterPassword("a new master password");
    ASSERT_GT(vault->GetRecordList().GetCount(), 0);
    EXPECT_EQ(vault->GetRecordList().GetRecordAt(0)->GetFieldValue(0).GetText(), description);
    // A plain TEST has no TearDown, so the shared database and failure count are put back here for
    // the tests that follow.
    ASSERT_TRUE(ReleaseCurrentDatabase());
    CFailedAttempts::GetInstance().Reset();
}
