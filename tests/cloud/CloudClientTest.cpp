/*
 * Checks the parts of the cloud client that need no server: the wording of HTTP errors, the
 * offline client, the slots through which the program reaches its client, and the scripted fake
 * used by other tests. The offline client answers from stored preferences, and tells the user
 * about some operations while failing quietly in others. The fake takes its replies from a script
 * and records the calls made to it. Preferences and slots are shared by the whole process, so
 * tests that change them have to consider the next one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cloud/CloudClient.h"
#include "cloud/HttpErrors.h"
#include "cloud/OfflineCloudClient.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "platform/MessageIds.h"
#include "support/FakeCloudClient.h"
#include "support/RecordingUIServices.h"

namespace {

TEST(HttpErrorTextTest, TextsBeforeAndAfterSetUp)
{
    struct Case {
        int status;
        const wchar_t* duringSetup; // null: nothing is told
        const wchar_t* afterSetup;
    };
    // 400, 499, 500 and 599 are the ends of the two ranges, with 399 and 600 just outside them.
    // 401, 403 and 429 have texts of their own, which take precedence over the 4xx wording.
    const Case cases[] = {
        {401, L"Unauthorised access.", L"Unauthorised access."},
        {403, L"Cannot sign in due to a BLOCK. Please try later, or contact support if the problem persists.", nullptr},
        {429, L"Cannot sign in due to temporary RATE LIMITING. Please try again after 60 minutes.", nullptr},
        {400, L"Invalid request. [400]", nullptr},
        {499, L"Invalid request. [499]", nullptr},
        {500, L"Server error. Please try later. [500]", L"App is currently OFFLINE. Please try later. [500]"},
        {599, L"Server error. Please try later. [599]", L"App is currently OFFLINE. Please try later. [599]"},
        {399, L"Unknown error. [399]", L"Unknown error. [399]"},
        {600, L"Unknown error. [600]", L"Unknown error. [600]"},
        {-2, L"Unknown error. [-2]", L"Unknown error. [-2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto during = HttpErrorText(c.status, false);
        const auto after = HttpErrorText(c.status, true);
        // A null pointer becomes an empty optional; building a wstring from it would be undefined.
        const auto expected = [](const wchar_t* text) {
            return text ? std::optional<std::wstring>(text) : std::nullopt;
        };
        EXPECT_EQ(during, expected(c.duringSetup));
        EXPECT_EQ(after, expected(c.afterSetup));
    }
}

TEST(HttpErrorTextTest, ShowsOneBoxOnlyWhenThereIsSomethingToTell)
{
    // Set-up is not complete without a preferences file; the one this test
    // writes goes with it.
    const std::filesystem::path prefsFile = CAppPrefMgr::GetInstance()->GetPreferencesFilePath();
    std::filesystem::remove(prefsFile);
    // The removal sits in a destructor so that it also happens when the ASSERT below leaves the
    // test early.
    const struct RemoveAtEnd {
        std::filesystem::path file;
        ~RemoveAtEnd() { std::filesystem::remove(file); }
    } removeAtEnd{prefsFile};
    CScopedRecordingUI ui;
    ShowHttpError(503);
    CAppPrefMgr::GetInstance()->GetPrefs()->SetSetupComplete();
    // After set-up a 404 has no text, so no box appears and the 503 remains the single message.
    ShowHttpError(404);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), L"Server error. Please try later. [503]");
    EXPECT_EQ(ui->messages[0].buttons, UIButtons::Ok);
}

class OfflineCloudClientTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The preferences object is shared, so the mode and status set by a test are put back
        // here.
        prefs->SetOfflineMode(0);
        prefs->SetAuthStatus(-10);
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    COfflineCloudClient client;
    CScopedRecordingUI ui;
};

TEST_F(OfflineCloudClientTest, SignInAnswersFromTheStoredStateNeverFromAServer)
{
    prefs->SetAuthStatus(13);
    // Both start at values other than false and 0, so that a client that reset them would be
    // noticed.
    bool resetPassword = true;
    int syncMethod = 2;
    // The second field says whether a server replied. Here it is false, and the code is simply the
    // stored 13.
    EXPECT_EQ(client.CheckUser(resetPassword, syncMethod), (LoginResult{13, false}));
    EXPECT_EQ(client.Login("typed"), (LoginResult{13, false}));
    // Out values are left as they were without a reply.
    EXPECT_TRUE(resetPassword);
    EXPECT_EQ(syncMethod, 2);

    prefs->SetOfflineMode(1);
    // Offline mode takes precedence over the stored status: the answer is kAuthOffline although 13
    // is still stored.
    EXPECT_EQ(client.CheckUser(resetPassword, syncMethod), (LoginResult{kAuthOffline, false}));
    EXPECT_EQ(client.Login(""), (LoginResult{kAuthOffline, false}));
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(prefs->GetAuthStatus(), 13); // nothing stored
}

TEST_F(OfflineCloudClientTest, UserStartedOperationsSayTheyNeedTheInternet)
{
    // Filled beforehand to show that a failed summary empties the caller's text instead of leaving
    // an old reply in it.
    std::string reply = "stale";
    EXPECT_FALSE(client.SavePassword(L"a", L"b", L""));
    EXPECT_FALSE(client.Verify2Factor("123456"));
    EXPECT_FALSE(client.ReceiveRecordSummary(reply));
    EXPECT_FALSE(client.SendRecords("{}"));
    // These operations return a code, not a bool, and values below 1 mean failure, so the exact
    // code is left open.
    EXPECT_LT(client.MailPwdHint(), 1);
    EXPECT_LT(client.GetBackupList(), 1);
    // The messages follow the order of the calls. The first five say that the internet is needed;
    // the backup list, which comes last, reports a communication error instead.
    EXPECT_EQ(ui->MessageIds(),
              (std::vector<int>{kMsgFeatureNeedsInternet, kMsgFeatureNeedsInternet, kMsgFeatureNeedsInternet,
                                kMsgFeatureNeedsInternet, kMsgFeatureNeedsInternet, kMsgServerCommunicationError}));
    EXPECT_TRUE(reply.empty());

    // Background work fails quietly.
    ui->messages.clear();
    EXPECT_LT(client.SendChanges(), 1);
    EXPECT_LT(client.ReceiveSyncDiff(), 1);
    EXPECT_EQ(client.GetDashboardRecords(), 0);
    EXPECT_LT(client.MailUpload({L"sender", L"me@example.com", "/tmp/x.twx", L"subject", L"comments"}), 1);
    EXPECT_TRUE(ui->messages.empty());

    prefs->SetAuthStatus(1);
    EXPECT_EQ(client.SaveSyncMethod(1), 0); // not saved, whatever the stored status
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{kMsgFeatureNeedsInternet});
}

TEST(CloudClientSlotTest, TheProgramStartsOfflineAndTheCoreSeesTheClient)
{
    // Installing null does not leave the slot empty: GetCloudClient still returns a client that
    // callers can use.
    InstallCloudClient(nullptr);
    ASSERT_NE(GetCloudClient(), nullptr);
    // Both slots must hold the same object, so that the core and the user interface do not talk to
    // different clients. The cast brings the pointers to a common type for the comparison.
    EXPECT_EQ(std::static_pointer_cast<ICloudAccount>(GetCloudClient()), GetCloudAccount());
    InstallCloudAccount(nullptr);
}

TEST(FakeCloudClientTest, RepliesFollowTheScriptAndCallsAreRecorded)
{
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    // Replies queue up per operation: the first Login takes this one and the second takes
    // changedElsewhere. Scripts for CheckUser and GetBackupList do not disturb that order.
    ScriptedReply noReply;
    noReply.code = -1;
    noReply.fromServer = false;
    cloud->script.Script("Login", noReply);
    ScriptedReply changedElsewhere;
    changedElsewhere.code = 2;
    // The fake shows these message ids itself when the reply is used, as a real client would
    // during the call.
    changedElsewhere.messages = {101};
    cloud->script.Script("Login", changedElsewhere);
    ScriptedReply check;
    check.flag = true;
    check.syncMethod = 3;
    cloud->script.Script("CheckUser", check);
    ScriptedReply httpError;
    httpError.code = 401;
    // With this flag the fake shows the HTTP error text for its code, here 401, as well as
    // returning the code.
    httpError.showHttpError = true;
    cloud->script.Script("GetBackupList", httpError);

    auto client = GetCloudClient();
    EXPECT_EQ(client->Login("first"), (LoginResult{-1, false}));
    EXPECT_EQ(client->Login("second"), (LoginResult{2, true}));
    EXPECT_EQ(client->Login("third"), (LoginResult{1, true})); // the default once the script is used up
    bool reset = false;
    int method = 0;
    EXPECT_EQ(client->CheckUser(reset, method).code, 1);
    EXPECT_TRUE(reset);
    EXPECT_EQ(method, 3);
    EXPECT_EQ(client->GetBackupList(), 401);
    EXPECT_EQ(client->MailUpload({L"sender", L"me@example.com", "/tmp/x.twx", L"s", L"c"}), 1);
    EXPECT_EQ(GetCloudAccount()->SendChanges(), 1); // the core's account is the fake too

    // Calls made through the client and through the account slot land in one list, in the order
    // they were made.
    EXPECT_EQ(cloud->script.Operations(), (std::vector<std::string>{"Login", "Login", "Login", "CheckUser",
                                                                    "GetBackupList", "MailUpload", "SendChanges"}));
    EXPECT_EQ(cloud->script.Calls()[1].args, std::vector<std::wstring>{L"second"});
    // Arguments are recorded as wide strings, so the narrow file path is compared in its wide
    // form.
    EXPECT_EQ(cloud->script.Calls()[5].args,
              (std::vector<std::wstring>{L"sender", L"me@example.com", L"/tmp/x.twx", L"s", L"c"}));
    // One box comes from the second Login, with id 101, and one from the 401 of GetBackupList; the
    // other calls show nothing.
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages[0].id, 101);
    EXPECT_EQ(ui->messages[1].args.at(0), L"Unauthorised access.");
}

} // namespace
