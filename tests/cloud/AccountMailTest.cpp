/*
 * Checks the account mail and two-factor calls against the test server: the request sent, the
 * result returned, the messages shown and the preferences changed. A test sets the answer with
 * Reply, makes the call, then reads the request back with OnlyRequest or looks at the fixture's ui
 * and prefs. The tables send many answers through the same steps, so state that one row could
 * leave for the next is set again first. The last two tests cover a missing connection and a
 * service that cannot be reached.
 */
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "cloud/RequestFrame.h"
#include "session/SessionState.h"
#include "platform/Connectivity.h"
#include "platform/MessageIds.h"

using nlohmann::json;

namespace {

using AccountMailTest = AccountServerTest;

TEST_F(AccountMailTest, BodiesAndHeaders)
{
    // The expected text is enciphered here and the client enciphers its own, so the comparison
    // needs EncipherValue to give the same output for the same input.
    const std::string user = "{\"userName\":\"" + EncipherValue("user@example.com") + "\"}";
    struct Case {
        const char* endpoint;
        std::function<void()> call;
        std::string query;
        std::string body;
        bool cookie;
    };
    prefs->SetTwoFactorUid(0);
    const Case cases[] = {
        {"blockAccount.php", [&] { (void)client.BlockAccount(); }, "", user, false},
        {"resendActivationMail.php", [&] { (void)client.ResendActivationMail(); }, "", user, false},
        {"mailPwdHint.php", [&] { (void)client.MailPwdHint(); }, "", user, false},
        {"2factor_recreate.php", [&] { client.Recreate2Factor(); }, "",
         "{\"strUuid\":\"0f1e2d3c-aaaa-bbbb-cccc-000000000001\"}", true},
        // The identifier goes as stored, also when it is 0.
        {"2factor.php", [&] { (void)client.Verify2Factor("123 456"); },
         "lastUpdatedTimestamp=1700000000&passwordChanged=0",
         "{\"int2FactorUid\":\"" + EncodeValue("0") + "\",\"int2FactorCode\":\"" + EncodeValue("123 456") + "\"}",
         true},
    };
    // Cookie and token are held for all rows, so a request without a cookie shows that the call
    // left it out, not that there was none to send.
    CSessionState::GetInstance().SetCookie("PHPSESSID=held");
    CSessionState::GetInstance().sessionToken.Set(L"0123456789abcdef0123456789abcdef");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // One reply serves all rows: the mail calls read status, the two-factor calls intStatus.
        // Its int2FactorUid must be 0, because the recreate row stores it and the verify row after
        // it expects an encoded 0.
        Reply(c.endpoint, {{"status", 1}, {"intStatus", 1}, {"strErrorMsg", ""}, {"int2FactorUid", 0}});
        c.call();
        const json request = OnlyRequest();
        ASSERT_EQ(request["endpoint"], c.endpoint);
        EXPECT_EQ(request["query"], c.query);
        EXPECT_EQ(Body(request), c.body);
        int token = 0;
        bool cookie = false;
        for (const std::string line : request["headerLines"]) {
            // Adding the bool counts the headers, so a token sent twice gives 2 and fails; for the
            // cookie, being there is enough.
            token += line.starts_with("sesstkn:");
            cookie |= line.starts_with("Cookie:");
        }
        EXPECT_EQ(token, 1);
        EXPECT_EQ(cookie, c.cookie);
    }
}

TEST_F(AccountMailTest, RepliesAndTheirMessages)
{
    struct Case {
        const char* endpoint;
        json reply;
        int status; // HTTP
        int result;
        std::vector<int> messages;
    };
    const auto block = [&] { return client.BlockAccount(); };
    const auto resend = [&] { return client.ResendActivationMail(); };
    const auto hint = [&] { return client.MailPwdHint(); };
    // Verify2Factor gives a bool; the cast lets it share the int signature of the other calls.
    const auto verify = [&] { return int(client.Verify2Factor("1")); };
    // MailPwdHint hands the service's status on, so 3 comes back as 3, while BlockAccount turns a
    // 2 into 0. An HTTP error wins over the body: status 1 with a 500 still gives 0 and message id
    // 0.
    const std::vector<std::pair<std::function<int()>, Case>> cases = {
        {block, {"blockAccount.php", {{"status", 1}}, 200, 1, {}}},
        {block, {"blockAccount.php", {{"status", 2}}, 200, 0, {}}},
        {block, {"blockAccount.php", "not json, no marker", 200, 0, {}}},
        {resend, {"resendActivationMail.php", {{"status", 1}}, 200, 1, {kMsgActivationMailResent}}},
        {resend, {"resendActivationMail.php", {{"status", 0}}, 200, 0, {kMsgActivationMailFailed}}},
        {resend, {"resendActivationMail.php", {{"status", "x"}}, 200, 0, {kMsgActivationMailFailed}}},
        {hint, {"mailPwdHint.php", {{"status", 1}}, 200, 1, {kMsgHintMailSent}}},
        {hint, {"mailPwdHint.php", {{"status", 3}}, 200, 3, {kMsgNoPasswordHint}}},
        {hint, {"mailPwdHint.php", {{"status", 2}}, 200, 2, {kMsgHintMailFailed}}},
        {hint, {"mailPwdHint.php", {{"status", 1}}, 500, 0, {0}}}, // the HTTP error text
        {verify, {"2factor.php", {{"intStatus", 1}}, 200, 1, {}}},
        {verify, {"2factor.php", {{"intStatus", 0}}, 200, 0, {kMsgTwoFactorCodeInvalid}}},
        {verify, {"2factor.php", "no marker here", 200, 0, {kMsgTwoFactorServerError}}},
        {verify, {"2factor.php", {{"intStatus", "1x"}}, 200, 0, {kMsgTwoFactorServerError}}},
        {verify, {"2factor.php", {{"intStatus", 1}}, 503, 0, {0}}},
    };
    for (const auto& [call, c] : cases) {
        SCOPED_TRACE(testing::Message() << c.endpoint << " " << c.status << " " << c.reply.dump());
        ui->messages.clear();
        // Cleared for each row, so a flag found set afterwards comes from this call.
        prefs->SetTwoFactorVerified(0);
        Reply(c.endpoint, c.reply, c.status);
        EXPECT_EQ(call(), c.result);
        EXPECT_EQ(ui->MessageIds(), c.messages);
        // Only an accepted code sets the flag. The std::string makes this a comparison of text;
        // two plain char pointers would compare addresses.
        EXPECT_EQ(prefs->GetTwoFactorVerified(), c.endpoint == std::string("2factor.php") && c.result == 1);
    }
}

TEST_F(AccountMailTest, NewCodeKeepsTheIdentifierOnlyFromANonZeroStatus)
{
    struct Case {
        json reply;
        int uid;
        int message; // 0: the server's own text
        const wchar_t* text;
    };
    // The identifier is 9 before each row. Status 2 still replaces it, with 55, though the
    // server's text is shown; status 0 leaves the 9. An identifier that is no number, or missing
    // fields, change nothing and show nothing, which the message -1 stands for.
    const Case cases[] = {
        {{{"intStatus", 1}, {"strErrorMsg", ""}, {"int2FactorUid", 44}}, 44, kMsgTwoFactorCodeSent, nullptr},
        {{{"intStatus", 2}, {"strErrorMsg", "Try again in 5 minutes"}, {"int2FactorUid", 55}},
         55,
         0,
         L"Try again in 5 minutes"},
        {{{"intStatus", 0}, {"strErrorMsg", "Unknown account"}, {"int2FactorUid", 66}}, 9, 0, L"Unknown account"},
        {{{"intStatus", 1}, {"strErrorMsg", ""}, {"int2FactorUid", "big"}}, 9, -1, nullptr},
        {{{"intStatus", 1}}, 9, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        prefs->SetTwoFactorUid(9);
        ui->messages.clear();
        Reply("2factor_recreate.php", c.reply);
        client.Recreate2Factor();
        EXPECT_EQ(prefs->GetTwoFactorUid(), c.uid);
        if (c.message < 0) {
            EXPECT_TRUE(ui->messages.empty());
            continue;
        }
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].id, c.message);
        // Rows with a fixed message have no text to compare; for message 0 the server's text is
        // the first argument.
        if (c.text) {
            EXPECT_EQ(ui->messages[0].args.at(0), c.text);
        }
    }
}

TEST_F(AccountMailTest, WithoutAConnection)
{
    SetInternetStateSource([] { return false; });
    EXPECT_EQ(client.BlockAccount(), 0);
    // Blocking an account fails silently; the four calls after it show one message each.
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(client.ResendActivationMail(), 0);
    EXPECT_EQ(client.MailPwdHint(), 0);
    client.Recreate2Factor();
    EXPECT_FALSE(client.Verify2Factor("1"));
    // The parentheses matter: they make four copies of the id, where braces would make a list of
    // the two numbers.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>(4, kMsgFeatureNeedsInternet));
    EXPECT_TRUE(server.Requests().empty());
}

// A mail the person asked for that reached no server is told as failed.
TEST_F(AccountMailTest, WhatCannotReachTheServiceSaysSo)
{
    // Nothing is expected to listen on port 1 of this machine, so the calls fail on connecting and
    // not at the internet check of the test above.
    settings.Change([](ProgramSettings& s) { s.webClientUrl = L"https://127.0.0.1:1/personal/webclient/"; });
    EXPECT_FALSE(client.Verify2Factor("1"));
    // The exact number is left open; below 1 is enough to tell it from the statuses 1, 2 and 3 of
    // the service.
    EXPECT_LT(client.MailPwdHint(), 1);
    EXPECT_EQ(client.ResendActivationMail(), 0);
    client.Recreate2Factor();
    // The ids stand in the order of the calls above, so moving a call means moving its id.
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{kMsgTwoFactorServerError, kMsgHintMailFailed,
                                                  kMsgActivationMailFailed, kMsgTwoFactorServerError}));
}

} // namespace
