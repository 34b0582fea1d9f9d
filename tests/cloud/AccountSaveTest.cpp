/*
 * Checks the calls that make an account, change its password or sync method, or close the session.
 * AccountSaveTest sets replies by hand and compares the exact request, the result, and what each
 * call keeps in the preferences or in CAppPrefMgr. AccountStoreTest sets no replies: the server
 * answers from its own store, so each step there depends on the ones before it.
 */
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "cloud/RequestFrame.h"
#include "session/SessionState.h"
#include "platform/Connectivity.h"
#include "platform/MessageIds.h"
#include "platform/TextConversion.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

using nlohmann::json;

namespace {

class AccountSaveTest : public AccountServerTest {
protected:
    // The current database is shared beyond this test, so the password set here is replaced again
    // in the destructor. SaveSyncMethod takes no password as an argument; the one in its expected
    // body is this one.
    AccountSaveTest() { GetCurrentDatabase()->SetMasterPassword("vault pw"); }
    ~AccountSaveTest() override { GetCurrentDatabase()->SetMasterPassword(""); }
    static std::string E(std::string_view text) { return EncipherValue(text); }
};

TEST_F(AccountSaveTest, BodiesAsTheServiceReadsThem)
{
    auto& utility = CAppUtility::GetInstance();
    const std::string version = WideToAnsi(utility.GetVersionString());
    const std::string device = prefs->GetDeviceKey();
    const std::string name = WideToUtf8(utility.GetComputerName());
    const std::string common = "lastUpdatedTimestamp=1700000000&passwordChanged=0";
    // One reply for all rows, with the fields of each call together.
    const json saved = {{"auth", 1}, {"save", 1}, {"syncMethod", 1}, {"passwordTime", "5"}};
    struct Case {
        const char* endpoint;
        std::function<void()> call;
        std::string query;
        std::string body;
        bool cookie;
    };
    const Case cases[] = {
        {"saveUser.php", [&] { (void)client.SaveUser("pw", L"", false); }, "",
         "{\"userName\":\"" + E("user@example.com") + "\",\"password\":\"" + E("pw") +
             "\",\"pwdHint\":\"\",\"signupPlatform\":\"" + E("WD") + "\",\"signupVersion\":\"" + E(version) +
             "\",\"deviceCode\":\"" + E(device) + "\",\"deviceName\":\"" + E(name) + "\"}",
         false},
        {"saveUser.php", [&] { (void)client.SaveUser("pw", L"h\u00e9", true); }, "",
         "{\"userName\":\"" + E("user@example.com") + "\",\"password\":\"" + E("pw") + "\",\"pwdHint\":\"" +
             E("h\xc3\xa9") + "\",\"signupPlatform\":\"" + E("WD") + "\",\"signupVersion\":\"" + E("6.0.0") +
             "\",\"deviceCode\":\"" + E(device) + "\",\"deviceName\":\"" + E(name) + "\"}",
         false},
        {"closeSession.php", [&] { (void)client.CloseSession(); }, "", "", false},
        {"saveSyncMethod.php", [&] { (void)client.SaveSyncMethod(2); }, common + "&syncMethod=2",
         "{\"userName\":\"" + E("user@example.com") + "\", \"password\":\"" + E("vault pw") + "\"}", false},
        {"savePassword.php", [&] { (void)client.SavePassword(L"old", L"new\u00e9", L""); }, common,
         "{\"currentPassword\":\"" + E("old") + "\", \"newPassword\":\"" + E("new\xe9") + "\", \"pwdHint\":\"" + E("") +
             "\"}",
         true},
        {"savePasswordOffline.php", [&] { (void)client.SavePasswordOffline(L"old", L"new", L"hint"); },
         common + "&passwordTime=1600000000",
         "{\"userName\":\"" + E("user@example.com") + "\", \"currentPassword\":\"" + E("old") +
             "\", \"newPassword\":\"" + E("new") + "\", \"pwdHint\":\"" + E("hint") + "\"}",
         false},
    };
    EXPECT_EQ(E("").size(), 12u);
    // Held for all rows, though only savePassword.php may send it.
    CSessionState::GetInstance().SetCookie("PHPSESSID=held");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // The two times differ so that the query shows which one went out: the offline save must
        // send 1600000000, the one kept under false. They are set again for each row because a
        // reply's passwordTime overwrites what is stored.
        prefs->SetPasswordTime(true, 1700000000);
        prefs->SetPasswordTime(false, 1600000000);
        Reply(c.endpoint, saved);
        c.call();
        const json request = OnlyRequest();
        ASSERT_EQ(request["endpoint"], c.endpoint);
        EXPECT_EQ(request["query"], c.query);
        EXPECT_EQ(Body(request), c.body);
        bool cookie = false;
        bool length = false;
        for (const std::string line : request["headerLines"]) {
            cookie |= line.starts_with("Cookie:");
            // The whole line must match, with no space after the colon; the number is the body's
            // size in bytes.
            length |= line == "Content-Length:" + std::to_string(c.body.size());
        }
        EXPECT_EQ(cookie, c.cookie);
        EXPECT_TRUE(length);
    }
}

TEST_F(AccountSaveTest, ResultsAndWhatEachKeeps)
{
    struct Case {
        const char* endpoint;
        json reply;
        int expected;
        // The auth status; -10 is the value set before the call, so it means nothing was stored.
        int key40; // after
        // The password time kept under false; 100 is the value set before the call, 7 the one in
        // the replies.
        int key54; // after
    };
    // Any save other than 0 counts as success, so 5 gives 1. The time is stored even when save is
    // 0, but the auth status never reaches the preferences in these rows.
    const auto saveUser = [&] { return client.SaveUser("pw", L"", false); };
    // An auth other than 1 is itself the result, so 8 gives 8 and nothing is stored. With auth 1
    // the result follows save: 2 stays 2, 0 stays 0, and 5 becomes 1.
    const auto syncMethod = [&] { return client.SaveSyncMethod(1); };
    // Auth 13 with save 1 succeeds and stores both values. Auth 1 with save 0 fails and still
    // stores both, while auth 6 fails and stores neither.
    const auto password = [&] { return int(client.SavePassword(L"a", L"b", L"")); };
    // Success needs more than save 1: with auth 9 the result is 1, with auth 1 it is 0, and both
    // times the auth status and the time are stored.
    const auto offline = [&] { return int(client.SavePasswordOffline(L"a", L"b", L"")); };
    // The last two rows give the reply as raw text. A save that is no number, or JSON that breaks
    // off, must leave all values alone, even the auth that was readable before it.
    const std::vector<std::pair<std::function<int()>, Case>> cases = {
        {saveUser, {"saveUser.php", {{"auth", 2}, {"save", 1}, {"syncMethod", 3}, {"passwordTime", "7"}}, 1, -10, 7}},
        {saveUser, {"saveUser.php", {{"auth", 1}, {"save", 5}, {"syncMethod", 3}, {"passwordTime", "7"}}, 1, -10, 7}},
        {saveUser, {"saveUser.php", {{"auth", 1}, {"save", 0}, {"syncMethod", 3}, {"passwordTime", "7"}}, 0, -10, 7}},
        {syncMethod,
         {"saveSyncMethod.php", {{"auth", 2}, {"save", 1}, {"syncMethod", 1}, {"passwordTime", "7"}}, 2, -10, 100}},
        {syncMethod, {"saveSyncMethod.php", {{"auth", 8}}, 8, -10, 100}},
        {syncMethod,
         {"saveSyncMethod.php", {{"auth", 1}, {"save", 5}, {"syncMethod", 1}, {"passwordTime", "7"}}, 1, -10, 7}},
        {syncMethod,
         {"saveSyncMethod.php", {{"auth", 1}, {"save", 2}, {"syncMethod", 1}, {"passwordTime", "7"}}, 2, -10, 7}},
        {syncMethod, {"saveSyncMethod.php", {{"auth", 1}, {"save", 0}}, 0, -10, 100}},
        {password, {"savePassword.php", {{"auth", 6}, {"save", 1}, {"passwordTime", 7}}, 0, -10, 100}},
        {password, {"savePassword.php", {{"auth", 13}, {"save", 1}, {"passwordTime", 7}}, 1, 13, 7}},
        {password, {"savePassword.php", {{"auth", 1}, {"save", 0}, {"passwordTime", 7}}, 0, 1, 7}},
        {offline, {"savePasswordOffline.php", {{"auth", 1}, {"save", 1}, {"passwordTime", 7}}, 0, 1, 7}},
        {offline, {"savePasswordOffline.php", {{"auth", 9}, {"save", 1}, {"passwordTime", 7}}, 1, 9, 7}},
        {offline, {"savePasswordOffline.php", R"({"auth":9,"save":"yes","passwordTime":7})", 0, -10, 100}},
        {password, {"savePassword.php", "{\"auth\":13,\"save\":1,", 0, -10, 100}},
    };
    for (const auto& [call, c] : cases) {
        SCOPED_TRACE(testing::Message() << c.endpoint << " " << c.reply.dump());
        // Neither -10 nor 100 occurs in a reply, so an untouched value cannot be taken for a
        // stored one.
        prefs->SetAuthStatus(-10);
        prefs->SetPasswordTime(false, 100);
        prefs->SetPasswordTime(true, 100);
        prefs->SetOfflineMode(1);
        Reply(c.endpoint, c.reply);
        EXPECT_EQ(call(), c.expected);
        EXPECT_EQ(prefs->GetAuthStatus(), c.key40);
        EXPECT_EQ(prefs->GetPasswordTime(false), c.key54);
        // Offline mode ends only with a saved move to cloud sync.
        EXPECT_EQ(prefs->GetOfflineMode(), c.endpoint == std::string("saveSyncMethod.php") && c.key54 == 7 ? 0 : 1);
    }
    // Refused and unreadable replies show no message here; the result alone tells of them.
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(AccountSaveTest, SignUpKeepsStateInMemoryAndOfflineSaveMovesTheSyncTime)
{
    Reply("saveUser.php", {{"auth", 10}, {"save", 1}, {"syncMethod", 2}, {"passwordTime", "1650000000"}});
    prefs->SetSyncMethod(0);
    EXPECT_EQ(client.SaveUser("pw", L"", false), 1);
    // Sign-up leaves its auth status and sync method in these members only; the stored sync method
    // keeps the 0 set above.
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_signInStatus, 10);
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_reportedSyncMethod, 2);
    EXPECT_EQ(prefs->GetSyncMethod(), 0);

    Reply("savePasswordOffline.php", {{"auth", 9}, {"save", 1}, {"passwordTime", 1660000000}});
    EXPECT_TRUE(client.SavePasswordOffline(L"a", L"b", L""));
    // The table above reads the time kept under false; this one, under true, must move as well.
    EXPECT_EQ(prefs->GetPasswordTime(true), 1660000000);
}

TEST_F(AccountSaveTest, FailuresTellTheUserOnlyWhereTheyShould)
{
    Reply("*", {{"auth", 1}}, 503);
    EXPECT_EQ(client.SaveUser("pw", L"", false), 0);
    EXPECT_EQ(client.SaveSyncMethod(1), 0);
    EXPECT_FALSE(client.SavePassword(L"a", L"b", L""));
    // Closing the session gives 1 even when the server answers 503.
    EXPECT_EQ(client.CloseSession(), 1);
    // Four calls, three messages: the count does not say which call stayed silent.
    EXPECT_EQ(ui->messages.size(), 3u);

    ui->messages.clear();
    // The failed calls above were recorded too, so the offline part compares with this count and
    // not with zero.
    const std::size_t sent = server.Requests().size();
    SetInternetStateSource([] { return false; });
    prefs->SetAuthStatus(13);
    EXPECT_EQ(client.SaveSyncMethod(1), 0);
    EXPECT_FALSE(client.SavePassword(L"a", L"b", L""));
    EXPECT_FALSE(client.SavePasswordOffline(L"a", L"b", L""));
    // The save named offline needs a connection as well and is refused like the other two.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>(3, kMsgFeatureNeedsInternet));
    EXPECT_EQ(server.Requests().size(), sent);
}

} // namespace

// The account store of the test server: what a user run by hand against it
// goes through, from sign-up to a password change.
class AccountStoreTest : public AccountServerTest {
protected:
    AccountStoreTest() : AccountServerTest(true) {}
    int Check()
    {
        // CheckUser fills both of these in; the steps below compare only its code.
        bool resetPassword = false;
        int syncMethod = -1;
        return client.CheckUser(resetPassword, syncMethod).code;
    }
};

TEST_F(AccountStoreTest, SignUpSignInAndPasswordChangeAgainstTheStore)
{
    // Without an account both calls give 7. After sign-up the right password gives 1 and a wrong
    // one 2.
    EXPECT_EQ(Check(), 7);
    EXPECT_EQ(client.Login("first").code, 7);

    EXPECT_EQ(client.SaveUser("first", L"", false), 1);
    EXPECT_EQ(client.SaveUser("first", L"", false), 0) << "an account is made once";
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(client.Login("wrong"), (LoginResult{2, true}));
    EXPECT_EQ(client.Login("first"), (LoginResult{1, true}));

    // A refused change must leave the account as it was, since the next one still starts from
    // "first".
    EXPECT_FALSE(client.SavePassword(L"wrong", L"second", L""));
    EXPECT_TRUE(client.SavePassword(L"first", L"second", L""));
    // The replaced password now gets the same 2 as any wrong one.
    EXPECT_EQ(client.Login("first").code, 2);
    EXPECT_EQ(client.Login("second").code, 1);

    // The server only ever saw enciphered tokens.
    for (const auto& request : server.Requests())
        EXPECT_EQ(Body(request).find("second"), std::string::npos);
}
