/*
 * Checks the step that readies a cloud account before a local vault may sync with the service,
 * first alone and then inside the whole switch. The table test drives PrepareCloudAccount with
 * scripted replies and a counted sign-up dialog. The fixture tests install a preparation callback,
 * call SwitchToCloudSync on a real vault in a scratch folder, and read the outcome from the
 * preferences, the host's recorded sync and the test server's request log. The callback, client
 * and path provider are process-wide, so each test sets them before the switch and TearDown puts
 * them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LocalCloudServer.h"
#include "security/CloudAccountPreparation.h"
#include "app/MainViews.h"
#include "cloud/CloudService.h"
#include "cloudsync/SyncDriver.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/CloudAccountSetup.h"
#include "security/SetupWizard.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/QuietViewHost.h"
#include "support/FakeCloudClient.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

TEST(PrepareCloudAccount, ChecksTheAccountAndSignsUpOnlyAnEmailWithoutOne)
{
    struct Case {
        const char* what;
        ScriptedReply check;
        // In the three cases where no dialog may open this is true, so a dialog opened by mistake
        // would also turn the result to ready and fail the case twice.
        bool signedUp; // what the sign-up dialog comes to
        bool ready;
        int dialogs;
        std::vector<int> messages;
    };
    // The reply's code alone does not decide: 7 with true opens the dialog, and its answer becomes
    // the result, while 7 with false opens nothing, shows message 0 and is not ready. A sign-up
    // that fails adds no message here.
    const Case cases[] = {
        {"account exists", ReplyWithCode(1, true), false, true, 0, {}},
        {"not yet activated", ReplyWithCode(10, true), false, true, 0, {}},
        {"no account: signed up", ReplyWithCode(7, true), true, true, 1, {}},
        {"no account: sign-up closed", ReplyWithCode(7, true), false, false, 1, {}},
        {"no answer", ReplyWithCode(-2, false), true, false, 0, {0}},
        {"stored state, no request", ReplyWithCode(7, false), true, false, 0, {0}},
        {"HTTP error", ReplyWithCode(503, false), true, false, 0, {0}},
    };
    // The recorder, client and counter are made anew for each case, so no message or dialog count
    // carries over.
    for (const Case& c : cases) {
        CScopedRecordingUI ui;
        auto cloud = std::make_shared<CFakeCloudClient>();
        cloud->script.Script("CheckUser", c.check);
        int dialogs = 0;
        CloudAccountServices services;
        services.cloud = cloud;
        services.runSignUpDialog = [&] {
            ++dialogs;
            return c.signedUp;
        };
        EXPECT_EQ(PrepareCloudAccount(services), c.ready) << c.what;
        EXPECT_EQ(dialogs, c.dialogs) << c.what;
        EXPECT_EQ(ui->MessageIds(), c.messages) << c.what;
    }
}

namespace {

// The main window's columns, which a switch to the cloud does not touch;
// its sync is the program's: the sign-in, then the sync worker's work.
class CSyncingHost final : public CQuietViewHost {
public:
    void CloseDiscardingEdits() override { ADD_FAILURE() << "closed"; }
    void StartCloudSync(bool full) override
    {
        // Sign-in and sync run inside this call, so a test can read the results as soon as the
        // switch returns. Any sign-in code but 1 skips the sync and leaves syncResult at 0.
        fullSync = full;
        signIn = GetCloudClient()->Login({});
        if (signIn.code == 1)
            syncResult = RunCloudSync(*GetCurrentDatabase());
    }

    bool fullSync = false;
    LoginResult signIn;
    int syncResult = 0;
};

// A vault set up without the service moves to the local test server, whose
// account store has no account for its e-mail yet.
class CloudSwitchTest : public CloudServerTest {
protected:
    CloudSwitchTest() : CloudServerTest(true) {}

    void SetUp() override
    {
        // The held database is let go before the path changes, so that the vault fetched below
        // belongs to the scratch folder.
        ASSERT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider([this] { return folder / "TarnwickDatabase.tdb"; });
        InstallCloudClient(CCloudClient::GetShared());
        InstallCloudSyncDriver();
        const auto vault = GetCurrentDatabase();
        ASSERT_TRUE(vault->SaveAll());
        ASSERT_TRUE(vault->StorePasswordCheckValue("correct horse"));
        ASSERT_TRUE(vault->StoreAccountEmail(L"bo@example.org"));
        ASSERT_TRUE(vault->CreateDefaultContent());
        prefs->SetAccountEmail(L"bo@example.org");
        // The local state both tests start from: method 3 and offline 1, which a completed switch
        // turns into 1 and 0 and a failed one must leave.
        prefs->SetSyncMethod(3);
        prefs->SetOfflineMode(1);
        prefs->SetSetupComplete();
    }
    void TearDown() override
    {
        // The first test's callback refers to a local of its test body, which is gone by now, and
        // the path provider holds this fixture; neither may stay installed.
        SetCloudAccountPreparation(nullptr);
        InstallCloudClient(nullptr);
        ASSERT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider({});
        fs::remove(prefs->GetFilePath());
    }

    std::vector<std::string> Endpoints() const
    {
        std::vector<std::string> endpoints;
        for (const auto& request : server.Requests())
            endpoints.push_back(request["endpoint"]);
        return endpoints;
    }

    CScopedRecordingUI ui;
    CScratchFolder folder;
    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
};

} // namespace

TEST_F(CloudSwitchTest, SignsUpWithTheVaultsEmailThenSyncsEverything)
{
    int hintsAsked = 0;
    SetCloudAccountPreparation([&] {
        CloudAccountServices services;
        services.cloud = GetCloudClient();
        services.runSignUpDialog = [&] {
            ++hintsAsked;
            // Only the hint is handed over here; any result but Next counts as no sign-up.
            return SetupWizard::SubmitSignUp(SetupWizard::Services::Program(), L"stable") ==
                   SetupWizard::StepResult::Next;
        };
        return PrepareCloudAccount(services);
    });
    CSyncingHost host;
    CNavigationModel navigation;
    CMainViews views(host, navigation);
    ASSERT_EQ(views.SwitchToCloudSync(), CloudSwitch::Switched);
    EXPECT_EQ(hintsAsked, 1);
    EXPECT_TRUE(ui->messages.empty());

    // The account was made with the vault's e-mail and master password, and
    // the first sync was a full one that sent every item.
    EXPECT_EQ(prefs->GetSyncMethod(), 1);
    EXPECT_EQ(prefs->GetOfflineMode(), 0);
    EXPECT_TRUE(host.fullSync);
    EXPECT_EQ(host.signIn, (LoginResult{1, true}));
    EXPECT_EQ(host.syncResult, kSyncComplete);
    EXPECT_EQ(prefs->GetFullSyncPending(), 0);
    EXPECT_FALSE(HasPendingChanges(*GetCurrentDatabase()));
    const std::vector<std::string> endpoints = Endpoints();
    // Stops the test before begin() + 3 could run past the end of a shorter list.
    ASSERT_GE(endpoints.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(endpoints.begin(), endpoints.begin() + 3),
              (std::vector<std::string>{"checkUser.php", "saveUser.php", "saveSyncMethod.php"}));
    // Looked for anywhere, since only the first three requests have a fixed order.
    EXPECT_NE(std::find(endpoints.begin(), endpoints.end(), "saveSyncDiff.php"), endpoints.end());

    // A second switch finds the account and asks no hint.
    prefs->SetSyncMethod(3);
    ASSERT_EQ(views.SwitchToCloudSync(), CloudSwitch::Switched);
    EXPECT_EQ(hintsAsked, 1);
}

TEST_F(CloudSwitchTest, AServiceThatDoesNotAnswerLeavesTheVaultLocal)
{
    // Points the client at a loopback port other than the test server's, so the account check gets
    // no answer and the server's log must stay empty.
    settings.Change([](ProgramSettings& s) { s.webClientUrl = L"https://127.0.0.1:1/personal/webclient/"; });
    SetCloudAccountPreparation([] {
        CloudAccountServices services;
        services.cloud = GetCloudClient();
        services.runSignUpDialog = [] {
            ADD_FAILURE() << "no sign-up without an answer";
            return false;
        };
        return PrepareCloudAccount(services);
    });
    CSyncingHost host;
    CNavigationModel navigation;
    CMainViews views(host, navigation);
    EXPECT_EQ(views.SwitchToCloudSync(), CloudSwitch::Unchanged);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{0});
    EXPECT_EQ(prefs->GetSyncMethod(), 3);
    EXPECT_EQ(prefs->GetOfflineMode(), 1);
    EXPECT_TRUE(Endpoints().empty());
}
