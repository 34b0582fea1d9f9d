/*
 * Covers the account check and the sign-in that builds on it, by scripting replies for
 * checkUser.php and login.php and looking at the returned result, the requests sent and the
 * preferences kept. Login first runs the account check and sends login.php only if that went
 * through, so most sign-in cases script both endpoints. Preferences, session state and the current
 * database are shared objects; the tests set the values they depend on before each call.
 */
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "cloud/AccountReplies.h"
#include "cloud/RequestFrame.h"
#include "session/SessionState.h"
#include "platform/Connectivity.h"
#include "platform/TextConversion.h"
#include "utility/AppUtility.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/MasterPassword.h"

using nlohmann::json;

namespace {

// A complete reply that the check accepts. Tests change single members of it, so the changed
// member is what makes the difference. Numbers appear both as JSON numbers and as text because
// both forms are read.
json CheckReply(int auth = 1)
{
    return {{"auth", auth},       {"resetPassword", 0},  {"passwordTime", "1600000000"},
            {"syncMethod", "1"},  {"strNewEmailId", ""}, {"uuid", "0f1e2d3c-aaaa-bbbb-cccc-000000000001"},
            {"ip", "203.0.113.7"}};
}

// In the expected LoginResult the second member is true when the code was read from a server
// reply. It is false when the code is a stored status, an HTTP status or a local constant.
class SignInTest : public AccountServerTest {
protected:
    // For cases that look only at the result and the stored state; the two output values are
    // dropped.
    LoginResult Check()
    {
        bool resetPassword = false;
        int syncMethod = -1;
        return client.CheckUser(resetPassword, syncMethod);
    }
};

TEST_F(SignInTest, AccountCheckSendsItsMembersInOrderWithTheirEncodings)
{
    Reply("checkUser.php", CheckReply(13));
    ASSERT_EQ(Check(), (LoginResult{13, true}));

    const json request = OnlyRequest();
    const std::string version = WideToAnsi(CAppUtility::GetInstance().GetVersionString());
    EXPECT_EQ(request["query"], "lastUpdatedTimestamp=1700000000&passwordChanged=0&passwordTime=1600000001"
                                "&intReceivedRecordsTime=0&appver=" +
                                    version);
    auto& session = CSessionState::GetInstance();
    // Both values are made during the call and cannot be predicted, so they are read back from the
    // session and put into the expected body.
    const std::string rid1 = WideToUtf8(session.checkRequestId.Get());
    const std::string rid2 = WideToUtf8(session.checkRequestTime.Get());
    EXPECT_EQ(rid1.size(), 32u);
    EXPECT_EQ(rid1.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Built by hand and compared as text, so member order and even the single space after the
    // first comma are fixed. rid1 and rid2 are plain Base64, while the other members are
    // enciphered.
    const std::string expected = "{\"userName\":\"" + EncipherValue("user@example.com") + "\", \"strUuid\":\"" +
                                 EncipherValue("0f1e2d3c-aaaa-bbbb-cccc-000000000001") + "\",\"signinPlatform\":\"" +
                                 EncipherValue("WD") + "\",\"signinVersion\":\"" + EncipherValue(version) +
                                 "\",\"deviceCode\":\"" + EncipherValue(prefs->GetDeviceKey()) + "\",\"rid1\":\"" +
                                 EncodeValue(rid1) + "\",\"rid2\":\"" + EncodeValue(rid2) + "\",\"deviceName\":\"" +
                                 EncipherValue(WideToAnsi(CAppUtility::GetInstance().GetComputerName())) + "\"}";
    EXPECT_EQ(Body(request), expected);
    // The account check goes out with neither the session token nor the cookie in its header.
    bool headerHasToken = false;
    for (const std::string line : request["headerLines"])
        headerHasToken |= line.starts_with("sesstkn:") || line.starts_with("Cookie:");
    EXPECT_FALSE(headerHasToken);
    EXPECT_EQ(session.clientAddress.Get(), "203.0.113.7");
}

TEST_F(SignInTest, PasswordChangedFlagFollowsTheSyncMethod)
{
    struct Case {
        int syncMethod;
        int resetPassword;
        int storedTime;
        const char* serverTime;
        int key39;
        int key54After;
    };
    // With method 1 a later server time (200 after 100) does not raise the flag while
    // resetPassword is 0. With method 2 the same times raise it, but equal times (100 and 100) do
    // not, even with resetPassword 1. The stored time is replaced only where it was 0; a later
    // server time leaves the 100 in place.
    const Case cases[] = {
        {1, 1, 100, "200", 1, 100},                             // cloud: only resetPassword counts
        {1, 0, 100, "200", 0, 100}, {2, 1, 100, "100", 0, 100}, // other methods: only a later server time
        {2, 0, 100, "200", 1, 100}, {3, 0, 300, "200", 0, 300},
        {2, 0, 0, "200", 0, 200}, // first check keeps the server's time
        {2, 0, 100, "", 0, 100},  // no server time: the stored one stands
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.syncMethod << " " << c.resetPassword << " " << c.storedTime);
        prefs->SetSyncMethod(c.syncMethod);
        prefs->SetPasswordTime(false, c.storedTime);
        // No case expects 7, so a check that left key39 unwritten would be noticed.
        prefs->SetKey39(7);
        json reply = CheckReply();
        reply["resetPassword"] = c.resetPassword;
        reply["passwordTime"] = c.serverTime;
        reply["syncMethod"] = std::to_string(c.syncMethod);
        Reply("checkUser.php", reply);
        bool resetPassword = false;
        int syncMethod = 0;
        ASSERT_EQ(client.CheckUser(resetPassword, syncMethod).code, 1);
        // The output value follows the reply whatever the method is: in the row with method 2 and
        // resetPassword 1 it is true although key39 ends as 0.
        EXPECT_EQ(resetPassword, c.resetPassword == 1);
        EXPECT_EQ(prefs->GetKey39(), c.key39);
        EXPECT_EQ(prefs->GetPasswordTime(false), c.key54After);
    }
}

TEST_F(SignInTest, SyncMethodChangesAnnounceThemselves)
{
    struct Case {
        bool login;
        int from;
        int to;
        int key42;
        int fullSync; // key55, and key72 turned off with it
        int notices;
    };
    // Moving to method 1 from another one also asks for a full sync, while moving from 1 to 2
    // gives a notice alone. An unknown method such as 4 changes nothing, and neither does a
    // sign-in that confirms the current method.
    const Case cases[] = {
        {false, 0, 1, 1, 0, 0}, // the check takes a first choice quietly
        {false, 2, 1, 1, 1, 1}, {false, 1, 2, 2, 0, 1}, {false, 2, 4, 2, 0, 0}, // 4 is not a method
        {true, 0, 1, 1, 1, 1},                                                  // the sign-in announces a first choice
        {true, 2, 1, 1, 1, 1},  {true, 1, 1, 1, 0, 0},  {true, 2, 4, 2, 0, 0},
    };
    CScopedMasterPassword master("vault password");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.login ? "login " : "check ") << c.from << " -> " << c.to);
        prefs->SetSyncMethod(c.from);
        prefs->SetFullSyncPending(0);
        // Offline mode would end Login after the account check, so it is turned off before every
        // round.
        prefs->SetOfflineMode(0);
        json check = CheckReply();
        // Login runs the account check first. For sign-in rows that check repeats the old method,
        // so the change arrives with the login.php reply and not before.
        check["syncMethod"] = std::to_string(c.login ? c.from : c.to);
        Reply("checkUser.php", check);
        Reply("login.php", {{"auth", 1}, {"syncMethod", std::to_string(c.to)}, {"passwordTime", "5"}});
        int syncMethod = -1;
        if (c.login) {
            EXPECT_EQ(client.Login("typed"), (LoginResult{1, true}));
        } else {
            bool resetPassword = false;
            EXPECT_EQ(client.CheckUser(resetPassword, syncMethod), (LoginResult{1, true}));
            EXPECT_EQ(syncMethod, c.to);
        }
        EXPECT_EQ(prefs->GetSyncMethod(), c.key42);
        EXPECT_EQ(prefs->GetFullSyncPending(), c.fullSync);
        EXPECT_EQ(RunNotices(), std::make_pair(c.notices, c.notices));
    }
}

TEST_F(SignInTest, AnEmailWithoutAnAccountLeavesTheSyncMethodAlone)
{
    prefs->SetSyncMethod(3);
    prefs->SetOfflineMode(1);
    json check = CheckReply();
    // Auth 7 is stored, but the method offered in the same reply is not taken over, and offline
    // mode stays as it was.
    check["auth"] = 7;
    check["syncMethod"] = "1";
    Reply("checkUser.php", check);
    bool resetPassword = false;
    int syncMethod = -1;
    EXPECT_EQ(client.CheckUser(resetPassword, syncMethod), (LoginResult{7, true}));
    EXPECT_EQ(prefs->GetSyncMethod(), 3);
    EXPECT_EQ(prefs->GetOfflineMode(), 1);
    EXPECT_EQ(prefs->GetAuthStatus(), 7);
    EXPECT_EQ(RunNotices(), std::make_pair(0, 0));
}

TEST_F(SignInTest, WithoutAConnectionNothingIsSentAndNothingCountsAsTheServers)
{
    SetInternetStateSource([] { return false; });
    // Without a connection both calls hand back the stored status, 13 and later -10, and the check
    // also reports the stored method. Offline mode takes precedence over the stored status and
    // gives kAuthOffline.
    prefs->SetAuthStatus(13);
    prefs->SetSyncMethod(2);
    bool resetPassword = false;
    int syncMethod = 0;
    EXPECT_EQ(client.CheckUser(resetPassword, syncMethod), (LoginResult{13, false}));
    EXPECT_EQ(syncMethod, 2);
    EXPECT_EQ(client.Login("typed"), (LoginResult{13, false}));
    prefs->SetOfflineMode(1);
    EXPECT_EQ(client.CheckUser(resetPassword, syncMethod), (LoginResult{kAuthOffline, false}));
    EXPECT_EQ(client.Login("typed"), (LoginResult{kAuthOffline, false}));
    prefs->SetAuthStatus(-10);
    prefs->SetOfflineMode(0);
    EXPECT_EQ(client.Login("typed"), (LoginResult{-10, false}));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(SignInTest, OfflineModeWithAConnectionChecksButDoesNotSignIn)
{
    prefs->SetOfflineMode(1);
    // Offline mode does not hold back the account check, which succeeds here. The sign-in stops
    // after it, so login.php is never asked.
    Reply("checkUser.php", CheckReply(1));
    EXPECT_EQ(client.Login("typed"), (LoginResult{kAuthOffline, false}));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(OnlyRequest()["endpoint"], "checkUser.php");
}

TEST_F(SignInTest, StatusFourHundredIsReadByTheCheckAndReturnedByTheSignIn)
{
    // The check reads the body of a 400 and stores its auth 12. The sign-in does not read the body
    // and returns the 400 itself.
    Reply("checkUser.php", CheckReply(12), 400);
    EXPECT_EQ(Check(), (LoginResult{12, true}));
    EXPECT_EQ(prefs->GetAuthStatus(), 12);

    Reply("checkUser.php", CheckReply(1));
    Reply("login.php", {{"auth", 1}}, 400);
    EXPECT_EQ(client.Login("typed"), (LoginResult{400, false}));
    Reply("checkUser.php", CheckReply(1), 503);
    EXPECT_EQ(Check(), (LoginResult{503, false}));
    // The 1 comes from the account check that ran before the refused sign-in; neither 400 nor 503
    // replaces it.
    EXPECT_EQ(prefs->GetAuthStatus(), 1);
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(SignInTest, AFailedAccountCheckEndsTheSignIn)
{
    for (const int status : {401, 500, 503}) {
        Reply("checkUser.php", CheckReply(1), status);
        // This reply would let the sign-in succeed, so a request to login.php after the failed
        // check would show in the result as well as in the count.
        Reply("login.php", {{"auth", 1}, {"syncMethod", "1"}, {"passwordTime", "1600000000"}});
        // The server keeps the requests of earlier rounds, so the count is taken relative to this
        // one.
        const std::size_t before = server.Requests().size();
        EXPECT_EQ(client.Login("typed"), (LoginResult{status, false})) << status;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), before + 1) << status;
        EXPECT_EQ(requests.back()["endpoint"], "checkUser.php") << status;
    }
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(SignInTest, SignInBodyAndWhatItKeeps)
{
    // The first case types nothing, and the sign-in then sends the master password of the current
    // database instead.
    GetCurrentDatabase()->SetMasterPassword("vault password");
    Reply("checkUser.php", CheckReply(1));
    Reply("login.php", {{"auth", 13}, {"syncMethod", "1"}, {"passwordTime", "1650000000"}, {"int2FactorUid", "77"}});
    struct Case {
        const char* typed;
        const char* sent;
        bool setupComplete;
        int verified;
        const char* twoFactor;
    };
    // Two-factor is enabled in every case, yet int2Factor is 1 only while setup is incomplete and
    // the device unverified. The second case turns it off through the verified flag, the third
    // through the completed setup.
    const Case cases[] = {
        {"", "vault password", false, 0, "1"},
        {"typed", "typed", false, 1, "0"},
        {"typed", "typed", true, 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        SetSetupComplete(c.setupComplete);
        prefs->SetTwoFactorEnabled(1);
        prefs->SetTwoFactorVerified(c.verified);
        EXPECT_EQ(client.Login(c.typed), (LoginResult{13, true}));
        const json request = OnlyRequest();
        ASSERT_EQ(request["endpoint"], "login.php");
        const json body = json::parse(Body(request));
        EXPECT_EQ(body["password"], EncipherValue(c.sent));
        EXPECT_EQ(body["int2Factor"], c.twoFactor);
    }
    // These values come from the login.php reply: its auth 13 and time 1650000000 replace the 1
    // and 1600000000 that the account check brought just before.
    EXPECT_EQ(prefs->GetAuthStatus(), 13);
    EXPECT_EQ(prefs->GetPasswordTime(false), 1650000000);
    EXPECT_EQ(prefs->GetTwoFactorUid(), 77);

    // The request of the last case, so the password in it is "typed". The value of rid2 is not
    // known here, so the body is checked up to it and again after it.
    const json request = OnlyRequest();
    const std::string body = Body(request);
    auto& utility = CAppUtility::GetInstance();
    const std::string name = WideToUtf8(utility.GetComputerName());
    const std::string version = WideToAnsi(utility.GetVersionString());
    EXPECT_TRUE(body.starts_with(
        "{\"userName\":\"" + EncipherValue("user@example.com") + "\", \"password\":\"" + EncipherValue("typed") +
        "\",\"int2Factor\":\"0\",\"strDeviceUid\":\"" + EncodeValue(prefs->GetDeviceKey()) + "\",\"strDeviceName\":\"" +
        EncodeValue(name) + "\",\"strDeviceModel\":\"\",\"strDeviceOs\":\"" + EncodeValue(utility.GetOSName()) +
        "\",\"strDeviceOsVer\":\"" + EncodeValue(utility.GetOSVersion()) + "\",\"signinPlatform\":\"" +
        EncipherValue("WD") + "\",\"signinVersion\":\"" + EncipherValue(version) + "\",\"deviceCode\":\"" +
        EncipherValue(prefs->GetDeviceKey()) + "\",\"rid1\":\"" + EncodeValue(utility.BuildClientInfo()) +
        "\",\"rid2\":\""))
        << body;
    EXPECT_TRUE(body.ends_with("\",\"deviceName\":\"" + EncipherValue(name) + "\"}")) << body;
    // The token the account check's reply brought; never the cookie.
    int token = 0;
    for (const std::string line : request["headerLines"]) {
        // The prefix has 8 characters and the token 32. The bool adds 0 or 1, so the sum is the
        // number of well-formed token lines, and exactly one is allowed.
        token += line.starts_with("sesstkn:") && line.size() == 8 + 32;
        EXPECT_FALSE(line.starts_with("Cookie:"));
    }
    EXPECT_EQ(token, 1);
    // The current database is shared with other tests, so the password is taken out again.
    GetCurrentDatabase()->SetMasterPassword("");
}

TEST_F(SignInTest, AccountCheckTakesMailUuidTwoFactorAndShares)
{
    // Set beforehand so that the clearing is visible: a reply with int2Factor 0 resets the uid and
    // the verified flag too, although it names neither.
    prefs->SetTwoFactorUid(5);
    prefs->SetTwoFactorVerified(1);
    json reply = CheckReply(1);
    reply["strNewEmailId"] = "new.owner@example.org";
    reply["uuid"] = "ffff-0000";
    reply["int2Factor"] = "0";
    reply["intReceivedRecordsTime"] = "1690000000";
    reply["intReceivedRecords"] = "1";
    Reply("checkUser.php", reply);
    ASSERT_EQ(Check(), (LoginResult{1, true}));
    EXPECT_EQ(prefs->GetAccountEmail(), L"new.owner@example.org");
    EXPECT_EQ(prefs->GetAccountUuid(), L"ffff-0000");
    EXPECT_EQ(prefs->GetTwoFactorEnabled(), 0);
    EXPECT_EQ(prefs->GetTwoFactorUid(), 0);
    EXPECT_EQ(prefs->GetTwoFactorVerified(), 0);
    EXPECT_EQ(prefs->GetReceivedRecordsTime(), 1690000000);
    EXPECT_EQ(CSessionState::GetInstance().receivedSharesPending, 1);
}

TEST_F(SignInTest, HostileRepliesStoreNothing)
{
    // Replaces one member of an otherwise accepted reply, so a refusal can come only from that
    // member.
    const auto with = [](const char* member, const json& value) {
        json reply = CheckReply(1);
        reply[member] = value;
        return reply.dump();
    };
    // One bad member refuses the reply as a whole. The cases cover line breaks inside a value, an
    // address without the right form or 262 characters long, a uuid of 10240 characters, numbers
    // with trailing text, out of range or negative, and a member of the wrong type. The last two
    // are a truncated text and a reply that lacks members.
    const std::string cases[] = {
        with("strNewEmailId", "a@example.com\r\nkey40=1"),
        with("strNewEmailId", "not an address"),
        with("strNewEmailId", std::string(250, 'a') + "@example.com"),
        with("uuid", std::string(10 * 1024, 'a')),
        with("uuid", "a\nb"),
        with("ip", "1.2.3.4\r\nkey07=x"),
        with("auth", "one"),
        with("passwordTime", "12abc"),
        with("passwordTime", "99999999999"),
        with("int2Factor", "-1"),
        with("syncMethod", json::array({1})),
        CheckReply(1).dump().substr(0, 40),
        R"({"auth":1})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        Reply("checkUser.php", text);
        EXPECT_EQ(Check(), (LoginResult{kNoRecognisedReply, false}));
        // Nothing is reset between rounds, so a value stored by one reply would also fail the
        // rounds after it.
        EXPECT_EQ(prefs->GetAuthStatus(), -10);
        EXPECT_EQ(prefs->GetAccountEmail(), L"user@example.com");
        EXPECT_EQ(prefs->GetAccountUuid(), L"0f1e2d3c-aaaa-bbbb-cccc-000000000001");
        EXPECT_EQ(prefs->GetPasswordTime(false), 1600000000);
    }
}

TEST_F(SignInTest, AGarbledSignInReplyIsNotTheServersWord)
{
    Reply("checkUser.php", CheckReply(1));
    // The auth is readable but passwordTime is not, so the reply counts as a whole not read: the
    // second member of the result is false and the stored time stays.
    Reply("login.php", R"({"auth":"1","syncMethod":"1","passwordTime":"x"})");
    EXPECT_EQ(client.Login("typed"), (LoginResult{1, false}));
    EXPECT_EQ(prefs->GetPasswordTime(false), 1600000000);
}

} // namespace

namespace {

// The server as run by hand, nothing scripted, signs the program in.
TEST_F(SignInTest, TheUnscriptedLocalServerSignsIn)
{
    EXPECT_EQ(Check(), (LoginResult{1, true}));
    EXPECT_EQ(client.Login("typed"), (LoginResult{1, true}));
    // One request for the check alone and two for the sign-in, which repeats the check before
    // login.php.
    EXPECT_EQ(server.Requests().size(), 3u);
}

} // namespace
