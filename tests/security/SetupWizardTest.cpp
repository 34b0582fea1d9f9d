/*
 * Drives the set-up wizard's step functions against scripted cloud replies, a recording UI and a
 * vault replaced by two callbacks, and checks the step result, the messages shown and what was
 * stored. Most tests build a WizardWorld, adjust its flags or script replies, then call the Submit
 * functions in the order a user would meet them. State passes between steps through the
 * preferences: the e-mail step writes the address there and the password step reads it back for
 * the vault. One test uses the program's own services with a fixture vault, because only a real
 * check value can show that an existing vault is left alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture/FixtureVault.h"
#include "prefs/INIAppPrefs.h"
#include "security/SetupWizard.h"
#include "support/FakeCloudClient.h"
#include "support/RecordingUIServices.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/ScratchFolder.h"

using namespace SetupWizard;

namespace {

// The callbacks capture this, so a world must stay where it was built: a copy or a move would
// leave them reading the old object. They read the flags when called, so a test may change
// internet or vaultWrites after construction and the next step sees the new value.
struct WizardWorld {
    // Declared first and so destroyed last: the folder is still there while the services let go of
    // the preferences kept in it.
    CScratchFolder folder;
    CScopedRecordingUI ui;
    std::shared_ptr<CFakeCloudClient> cloud = std::make_shared<CFakeCloudClient>();
    bool internet = true;
    bool vaultWrites = true;
    std::vector<std::string> stored;
    Services services;

    WizardWorld()
    {
        services.prefs = std::make_shared<CINIAppPrefs>(folder / "Preferences.ini");
        services.cloud = cloud;
        services.isInternetConnected = [this] { return internet; };
        // The entry is recorded before the result is returned, so a refused write shows up in
        // stored as well. Narrowing character by character is right only for ASCII addresses,
        // which is what the tests use.
        services.storeAccountEmail = [this](const std::wstring& email) {
            stored.push_back("email " + std::string(email.begin(), email.end()));
            return vaultWrites;
        };
        services.storePasswordCheckValue = [this](std::string_view password) {
            stored.push_back("check " + std::string(password));
            return vaultWrites;
        };
    }
};

} // namespace

TEST(SetupWizard, EmailIsNormalisedCheckedAndAskedOfTheService)
{
    EXPECT_EQ(NormaliseEmail(L" Foo@Example.COM "), L"foo@example.com");
    struct Case {
        const wchar_t* typed;
        bool internet;
        // Code of the scripted CheckUser reply. Rows without a connection or with a malformed
        // address carry one too, though the step must settle those without it.
        int checkCode;
        StepResult result;
        std::vector<int> messages;
        const wchar_t* stored;
    };
    const Case cases[] = {
        {L" Foo@Example.COM ", true, 7, StepResult::Next, {}, L"foo@example.com"},
        {L"ann@example.org", true, 1, StepResult::Next, {}, L"ann@example.org"},
        {L"not an address", true, 7, StepResult::Stay, {9}, L""},
        {L"   ", true, 7, StepResult::Stay, {9}, L""},
        // The service cannot answer: the address is kept for going on
        // without it; an HTTP error is told first.
        {L"ann@example.org", false, 7, StepResult::Unreachable, {}, L"ann@example.org"},
        {L"not an address", false, 7, StepResult::Stay, {9}, L""},
        {L"ann@example.org", true, -2, StepResult::Unreachable, {}, L"ann@example.org"},
        {L"ann@example.org", true, -1, StepResult::Unreachable, {}, L"ann@example.org"},
        {L"ann@example.org", true, 500, StepResult::Unreachable, {0}, L"ann@example.org"},
    };
    for (const Case& c : cases) {
        WizardWorld world;
        world.internet = c.internet;
        // The second argument is true only for codes 1 to 399: 7 gives true, while 500, -1 and -2
        // give false.
        world.cloud->script.Script("CheckUser", ReplyWithCode(c.checkCode, c.checkCode > 0 && c.checkCode < 400));
        EXPECT_EQ(SubmitEmail(world.services, c.typed), c.result) << c.typed;
        EXPECT_EQ(world.ui->MessageIds(), c.messages) << c.typed;
        // Next and Unreachable both leave the normalised address in the preferences, Stay leaves
        // it empty. A malformed address is turned down even when offline, so that going on without
        // the service never starts from a bad one.
        EXPECT_EQ(world.services.prefs->GetAccountEmail(), c.stored) << c.typed;
    }
}

TEST(SetupWizard, PasswordRulesComeBeforeTheSignUp)
{
    struct Case {
        const wchar_t* password;
        const wchar_t* confirmation;
        const wchar_t* hint;
        bool internet;
        int message; // 0: none, -1: a text of our own
    };
    // The rows fix the order of the rules as well as the rules. The first has a valid password but
    // no connection and gets 8. The second has an empty password that also differs from its
    // confirmation, and 238 must win over 239. Seven characters get 30, while the eight of the
    // other rows pass the length rule and reach the later ones.
    const Case cases[] = {
        {L"abcdefgh", L"abcdefgh", L"", false, 8},
        {L"", L"abcdefgh", L"", true, 238},
        {L"abcdefgh", L"abcdefgH", L"", true, 239},
        {L"abcdefg", L"abcdefg", L"", true, 30},
        {L"abcdefgh", L"abcdefgh", L"abcdefgh", true, 31},
        {L"abcdefgh\u4e00", L"abcdefgh\u4e00", L"", true, -1}, // Windows-1252 cannot hold it
    };
    for (const Case& c : cases) {
        WizardWorld world;
        world.internet = c.internet;
        EXPECT_EQ(SubmitPassword(world.services, c.password, c.confirmation, c.hint, false), StepResult::Stay);
        const std::vector<int> told = world.ui->MessageIds();
        // A message given as text is recorded under id 0, so the -1 of the last row becomes 0
        // here. Comparing whole vectors also proves that exactly one message was shown.
        EXPECT_EQ(told, std::vector<int>{c.message < 0 ? 0 : c.message}) << c.password;
        EXPECT_EQ(world.cloud->script.Count("SaveUser"), 0) << c.password;
        EXPECT_TRUE(world.stored.empty());
    }
}

TEST(SetupWizard, ACreatedAccountIsStoredInTheVaultAndAFailedStoreEndsSetUp)
{
    WizardWorld world;
    world.services.prefs->SetAccountEmail(L"ann@example.org");
    // Only the first sign-up is scripted. The second call takes the fake's default reply, which
    // has to count as accepted for the Next below.
    world.cloud->script.Script("SaveUser", ReplyWithCode(0)); // refused
    EXPECT_EQ(SubmitPassword(world.services, L"abcdefgh", L"abcdefgh", L"a hint", true), StepResult::Stay);
    EXPECT_TRUE(world.stored.empty());
    EXPECT_EQ(SubmitPassword(world.services, L"abcdefgh", L"abcdefgh", L"a hint", true), StepResult::Next);
    // The address goes in before the check value, and the refused first attempt has left nothing
    // behind.
    EXPECT_EQ(world.stored, (std::vector<std::string>{"email ann@example.org", "check abcdefgh"}));
    const auto calls = world.cloud->script.Calls();
    // Stops the test here if a call is missing, since the next lines index the second one.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args[0], L"abcdefgh");
    EXPECT_EQ(calls[1].args[1], L"a hint");

    // Here the sign-up succeeds and the vault refuses the write. That must end in Failed, not
    // Stay, and set-up must not be marked complete. While this second world lives, its own
    // recorder receives the messages.
    WizardWorld failing;
    failing.vaultWrites = false;
    EXPECT_EQ(SubmitPassword(failing.services, L"abcdefgh", L"abcdefgh", L"", false), StepResult::Failed);
    EXPECT_EQ(failing.ui->MessageIds(), std::vector<int>{0});
    EXPECT_FALSE(failing.services.prefs->GetSetupComplete());
}

TEST(SetupWizard, AccountTypeIsKeptOnlyWhenTheServiceSavedIt)
{
    struct Case {
        int method;
        int saved;
        StepResult result;
        // What the preferences hold afterwards; 0 means that no choice was written.
        int syncMethod;
    };
    // A choice the service did not save keeps the step open, told why.
    for (const Case c : {Case{1, 1, StepResult::Next, 1}, Case{2, 0, StepResult::Stay, 0},
                         Case{3, 1, StepResult::Next, 3}, Case{0, 1, StepResult::Stay, 0},
                         Case{1, -2, StepResult::Stay, 0}, Case{3, 2, StepResult::Stay, 0}}) {
        WizardWorld world;
        world.cloud->script.Script("SaveSyncMethod", ReplyWithCode(c.saved));
        EXPECT_EQ(SubmitAccountType(world.services, c.method), c.result);
        EXPECT_EQ(world.services.prefs->GetSyncMethod(), c.syncMethod);
        // Only reply 1 counts as saved. Case{3, 2} therefore gives message 0 and leaves the method
        // at 0, just as a reply of -2 does. Method 0 is no choice at all and gets 29 whatever the
        // service would have said.
        const bool notSaved = c.method != 0 && c.saved != 1;
        EXPECT_EQ(world.ui->MessageIds(), c.method == 0 ? std::vector<int>{29}
                                          : notSaved    ? std::vector<int>{0}
                                                        : std::vector<int>{});
    }
    WizardWorld world;
    CompleteSetup(world.services);
    EXPECT_TRUE(world.services.prefs->GetSetupComplete());
}

TEST(SetupWizard, AnExistingVaultIsNeverRelabelledWithTheNewPassword)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    std::string reason;
    ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
    const Bytes before = GetCurrentDatabase()->GetPasswordCheckValue();
    // Fetched after the fake client and the fixture vault are in place, so that the step works on
    // both. Only the connection check is replaced, which keeps the result independent of the
    // machine's network.
    Services services = Services::Program();
    services.isInternetConnected = [] { return true; };
    EXPECT_EQ(SubmitPassword(services, L"another password", L"another password", L"", false), StepResult::Failed);
    // The sign-up has already gone out when the vault turns the new password down, so the refusal
    // has to come from the vault itself.
    EXPECT_EQ(cloud->script.Count("SaveUser"), 1);
    EXPECT_TRUE(GetCurrentDatabase()->GetPasswordCheckValue().IsEqual(before));
    EXPECT_TRUE(GetCurrentDatabase()->CheckPassword(kFixturePassword));
    // Lets go of the fixture vault, so that it is not still the current database when another test
    // starts.
    ASSERT_TRUE(ReleaseCurrentDatabase());
}

TEST(SetupWizard, TryAgainAfterTheServiceCameUpGoesOnToTheSignUp)
{
    WizardWorld world;
    // Replies to one operation are used up in the order they were scripted: -2 answers the first
    // try, 7 the second.
    world.cloud->script.Script("CheckUser", ReplyWithCode(-2, false));
    world.cloud->script.Script("CheckUser", ReplyWithCode(7));
    EXPECT_EQ(SubmitEmail(world.services, L"ann@example.org"), StepResult::Unreachable);
    EXPECT_EQ(SubmitEmail(world.services, L"ann@example.org"), StepResult::Next);
    EXPECT_EQ(SubmitPassword(world.services, L"abcdefgh", L"abcdefgh", L"", false), StepResult::Next);
    EXPECT_EQ(world.cloud->script.Count("SaveUser"), 1);
    EXPECT_EQ(world.stored, (std::vector<std::string>{"email ann@example.org", "check abcdefgh"}));
}

TEST(SetupWizard, WithoutTheServiceTheVaultAloneTakesTheAccount)
{
    WizardWorld world;
    world.internet = false;
    world.services.withoutCloud = true;
    // Going on without the service still checks and normalises the address, with the same message
    // 9 as the online step.
    EXPECT_EQ(ContinueWithoutCloud(world.services, L"no address"), StepResult::Stay);
    EXPECT_EQ(world.ui->MessageIds(), std::vector<int>{9});
    EXPECT_EQ(ContinueWithoutCloud(world.services, L" Ann@Example.org"), StepResult::Next);
    EXPECT_EQ(world.services.prefs->GetAccountEmail(), L"ann@example.org");

    // The password rules in their order, but no connection is needed.
    world.ui->messages.clear();
    EXPECT_EQ(SubmitPassword(world.services, L"abcdefgh", L"abcdefgH", L"", false), StepResult::Stay);
    EXPECT_EQ(SubmitPassword(world.services, L"abcdefgh", L"abcdefgh", L"abcdefgh", false), StepResult::Stay);
    EXPECT_EQ(world.ui->MessageIds(), (std::vector<int>{239, 31}));
    EXPECT_EQ(SubmitPassword(world.services, L"abcdefgh", L"abcdefgh", L"a hint", false), StepResult::Next);
    EXPECT_EQ(world.stored, (std::vector<std::string>{"email ann@example.org", "check abcdefgh"}));
    EXPECT_EQ(world.services.prefs->GetLocalPasswordHint(), L"a hint");

    // Cloud sync cannot be chosen; the choice and offline mode are stored.
    world.ui->messages.clear();
    // Method 1 is turned down with the message for no choice, 29, and the loop below shows that 2
    // and 3 remain open.
    EXPECT_EQ(SubmitAccountType(world.services, 1), StepResult::Stay);
    EXPECT_EQ(world.ui->MessageIds(), std::vector<int>{29});
    for (const int method : {2, 3}) {
        EXPECT_EQ(SubmitAccountType(world.services, method), StepResult::Next);
        EXPECT_EQ(world.services.prefs->GetSyncMethod(), method);
        EXPECT_EQ(world.services.prefs->GetOfflineMode(), 1);
    }
    // Covers the whole path above: no step on it may contact the service.
    EXPECT_TRUE(world.cloud->script.Calls().empty());

    WizardWorld failing;
    failing.services.withoutCloud = true;
    failing.vaultWrites = false;
    EXPECT_EQ(SubmitPassword(failing.services, L"abcdefgh", L"abcdefgh", L"", false), StepResult::Failed);
    EXPECT_EQ(failing.ui->MessageIds(), std::vector<int>{0});
}

TEST(SetupWizard, ALaterSignUpUsesTheVaultsPasswordAndAsksOnlyTheHint)
{
    struct Case {
        const wchar_t* hint;
        bool internet;
        int saved;
        StepResult result;
        std::vector<int> messages;
        int signUps;
    };
    const Case cases[] = {
        {L"my hint", true, 1, StepResult::Next, {}, 1},          {L"", true, 1, StepResult::Next, {}, 1},
        {L"vault password", true, 1, StepResult::Stay, {31}, 0}, {L"my hint", false, 1, StepResult::Stay, {8}, 0},
        {L"my hint", true, 0, StepResult::Stay, {}, 1},   // refused or told by the client
        {L"my hint", true, -1, StepResult::Stay, {0}, 1}, // no answer: no account was created
    };
    for (const Case& c : cases) {
        WizardWorld world;
        world.internet = c.internet;
        // The sign-up takes its password from this callback, so the step has only the hint to
        // check: a hint equal to the password gets 31 before any call is made.
        world.services.masterPassword = [] { return CSecretText("vault password"); };
        world.cloud->script.Script("SaveUser", ReplyWithCode(c.saved));
        world.services.prefs->SetLocalPasswordHint(L"set up without the service");
        EXPECT_EQ(SubmitSignUp(world.services, c.hint), c.result) << c.hint;
        // Once the service keeps the hint, the one kept here would go stale.
        EXPECT_EQ(world.services.prefs->GetLocalPasswordHint().empty(), c.result == StepResult::Next) << c.hint;
        EXPECT_EQ(world.ui->MessageIds(), c.messages) << c.hint;
        // Has to hold before back() is used below, which needs at least one recorded call.
        ASSERT_EQ(world.cloud->script.Count("SaveUser"), c.signUps) << c.hint;
        if (c.signUps == 1) {
            const auto call = world.cloud->script.Calls().back();
            EXPECT_EQ(call.args, (std::vector<std::wstring>{L"vault password", c.hint, L"0"})) << c.hint;
        }
        // The vault already has its password, so a later sign-up must write neither the address
        // nor a check value, whatever the result.
        EXPECT_TRUE(world.stored.empty()) << c.hint;
    }
}
