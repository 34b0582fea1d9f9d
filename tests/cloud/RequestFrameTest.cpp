/*
 * Checks the helpers that build cloud requests and read their replies, first as plain functions
 * and then against a local server. The plain cases compare encodings, queries, JSON bodies and
 * parsed replies with literal results, and OpenSSL serves as a second implementation for the
 * cipher. Cases that need a user interface, a dispatch loop or a connectivity answer install a
 * replacement first and then look at what it recorded. The server cases send through
 * SendEndpointRequest or ProbeCloudService and read the recorded requests back, which also covers
 * the session state carried from one exchange to the next.
 */
#include <openssl/blowfish.h>

#include <thread>

#include <gtest/gtest.h>

#include "LocalCloudServer.h"
#include "cloud/CloudProbe.h"
#include "cloud/CloudService.h"
#include "cloud/RequestFrame.h"
#include "session/SessionState.h"
#include "platform/Connectivity.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeDispatchLoop.h"
#include "support/RecordingUIServices.h"

using nlohmann::json;

namespace {

// OpenSSL's Blowfish, the oracle for the system cipher.
std::string DecipherWithOpenSsl(const std::string& enciphered)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const std::string key = GetProgramSettings()->systemKey;
    BF_KEY schedule;
    BF_set_key(&schedule, int(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    std::string plain(enciphered.size(), '\0');
    // Each 8-byte block is deciphered on its own (ECB), so no state passes from one to the next. A
    // trailing partial block would be skipped and stay as zero bytes in the result.
    for (std::size_t i = 0; i + 8 <= enciphered.size(); i += 8)
        BF_ecb_encrypt(reinterpret_cast<const unsigned char*>(enciphered.data() + i),
                       reinterpret_cast<unsigned char*>(plain.data() + i), &schedule, BF_DECRYPT);
#pragma GCC diagnostic pop
    return plain;
}

TEST(RequestFrameTest, EncipheredValuesAgreeWithOpenSsl)
{
    struct Case {
        std::string text;
        std::size_t base64Length;
        std::size_t padded;
    };
    // The padding fills up to a multiple of eight and adds a whole block when the text already is
    // one: 7 characters give 8 bytes and 12 Base64 characters, but 8 characters give 16 bytes and
    // 24. The mail address has 16 characters, so it becomes 24 bytes and 32 Base64 characters.
    const Case cases[] = {
        {"", 12, 8}, {"abc", 12, 8}, {"1234567", 12, 8}, {"12345678", 24, 16}, {"user@example.com", 32, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string value = EncipherValue(c.text);
        EXPECT_EQ(value.size(), c.base64Length);
        const std::string enciphered = DecodeBase64(value);
        ASSERT_EQ(enciphered.size(), c.padded);
        std::string expected = c.text;
        // The padding consists of zero bytes, so growing the expected text with them makes the
        // comparison cover the padding as well as the text.
        expected.resize(c.padded, '\0');
        EXPECT_EQ(DecipherWithOpenSsl(enciphered), expected);
    }
    // EncodeValue is Base64 without the cipher: the ten digits become 16 characters, of which the
    // last two are padding.
    EXPECT_EQ(EncodeValue("1700000000"), "MTcwMDAwMDAwMA==");
}

TEST(RequestFrameTest, StatusNumberAndCommonQuery)
{
    // A leading number is read with its sign and the text after it is ignored. Text without a
    // leading number gives 0 instead of an error.
    const std::pair<const char*, int> statuses[] = {{"200", 200}, {"404 x", 404}, {"", 0}, {"abc", 0}, {"-2", -2}};
    for (const auto& [text, number] : statuses)
        EXPECT_EQ(StatusNumber(text), number) << text;

    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetPasswordTime(true, 0);
    prefs->SetSyncMethod(0);
    EXPECT_EQ(BuildCommonQuery(), "?lastUpdatedTimestamp=0&passwordChanged=1");
    // With a time stored, passwordChanged follows key39, as the 0 and then the 1 below show. With
    // time 0 the query above carries 1.
    prefs->SetPasswordTime(true, 1700000000);
    prefs->SetKey39(0);
    EXPECT_EQ(BuildCommonQuery(), "?lastUpdatedTimestamp=1700000000&passwordChanged=0");
    prefs->SetKey39(1);
    EXPECT_EQ(BuildCommonQuery(), "?lastUpdatedTimestamp=1700000000&passwordChanged=1");
    // The preferences come from a singleton and outlive this test, so the time and key39 are put
    // back to 0.
    prefs->SetPasswordTime(true, 0);
    prefs->SetKey39(0);
}

TEST(RequestFrameTest, BodyKeepsOrderAndWritesStrings)
{
    // The text is compared literally because the order counts: a plain nlohmann::json object would
    // sort its keys and put devicekey before email. Quotes and backslashes inside a value are
    // escaped.
    EXPECT_EQ(BuildJsonBody({{"email", "a@b"}, {"devicekey", "12"}, {"note", "say \"hi\"\\"}}),
              R"({"email":"a@b","devicekey":"12","note":"say \"hi\"\\"})");
    EXPECT_EQ(BuildJsonBody({}), "{}");
}

TEST(RequestFrameTest, ReplyIsReadWholeOrNotAtAll)
{
    struct Read {
        int auth = -1;
        std::string ip;
    };
    auto reader = [](Read& read) {
        // The callback returns nothing, so a member that is absent or cannot be converted has to
        // reach ReadReply some other way and turn its result to false.
        return [&read](const ReplyTree& tree) {
            read.auth = ReplyInt(tree, "auth");
            read.ip = ReplyText(tree, "data.ip");
        };
    };
    Read good;
    EXPECT_TRUE(ReadReply(R"({"auth":"13","data":{"ip":"10.0.0.1"}})", reader(good)));
    EXPECT_EQ(good.auth, 13);
    EXPECT_EQ(good.ip, "10.0.0.1");

    // The hundred nested arrays are balanced and thus well-formed JSON, yet must be refused. The
    // other replies are cut short, lack data.ip, hold an auth that is no plain number or exceeds a
    // 32-bit int (99999999999 against 2147483647), or are a bare string.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    for (const std::string& reply :
         {std::string(R"({"auth":"13")"), std::string(R"({"auth":"13"})"),
          std::string(R"({"auth":"1x","data":{"ip":""}})"), std::string(R"({"auth":{"a":"1"},"data":{"ip":""}})"),
          std::string(R"({"auth":"99999999999","data":{"ip":""}})"), std::string(R"("status")"), deep}) {
        SCOPED_TRACE(reply.substr(0, 40));
        Read bad;
        EXPECT_FALSE(ReadReply(reply, reader(bad)));
    }
}

TEST(RequestFrameTest, NoInternetSendsNothingAndTellsOnlyTheUser)
{
    CScopedRecordingUI ui;
    // The source is set process-wide, so the test ends by passing nullptr to take its lambda out
    // again.
    SetInternetStateSource([] { return false; });
    // The argument decides whether the user is told: false leaves the message list empty, true
    // adds one message. The returned answer is the same.
    EXPECT_FALSE(CheckInternet(false));
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_FALSE(CheckInternet(true));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{32792});
    SetInternetStateSource([] { return true; });
    EXPECT_TRUE(CheckInternet(true));
    SetInternetStateSource(nullptr);
}

TEST(RequestFrameTest, PercentEncodedAssistantMail)
{
    EXPECT_EQ(PercentEncode("a.b-c_d~e@x.org"), "a.b-c_d~e%40x.org");
    EXPECT_EQ(PercentEncode("a b&c=d?#"), "a%20b%26c%3Dd%3F%23");
    // Characters outside ASCII are encoded byte by byte, so one accented letter in UTF-8 becomes
    // two escapes.
    EXPECT_EQ(PercentEncode("\xC3\xA9"), "%C3%A9");
}

TEST(RequestFrameTest, HttpErrorPostedFromAWorkerIsShownOnTheWindowThread)
{
    CScopedRecordingUI ui;
    CScopedFakeDispatcher dispatcher;
    // Joining first guarantees that the post has happened, so the empty message list below proves
    // that the worker queued the message and did not show it. It appears once RunPending runs the
    // queue on this thread.
    std::thread([] { CCloudClient::PostHttpError(401); }).join();
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(dispatcher.Loop().RunPending(), 1);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), L"Unauthorised access.");
}

class RequestFrameServerTest : public CloudServerTest {};

TEST_F(RequestFrameServerTest, TokenAndCookieGoBackOnlyAfterAnExchange)
{
    EndpointRequest request;
    request.file = "checkUser.php";
    request.query = "?lastUpdatedTimestamp=0&passwordChanged=1";
    // The first request asks for token and cookie as well, but the session has none yet, so its
    // header must come without both lines. The reply brings them, and the same request sent again
    // carries them.
    request.withToken = true;
    request.withCookie = true;
    request.body = BuildJsonBody({{"email", EncipherValue("a@b.c")}});
    const EndpointReply first = SendEndpointRequest(request);
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.status, 200);
    const CSessionState& session = CSessionState::GetInstance();
    // Read between the two exchanges, because these are the values the second request has to send.
    const std::wstring token = session.sessionToken.Get();
    const std::string cookie = session.cookie.Get();
    const EndpointReply second = SendEndpointRequest(request);
    EXPECT_EQ(second.result, 1);

    const std::string version = std::to_string(TW_VERSION_MAJOR) + "." + std::to_string(TW_VERSION_MINOR) + "." +
                                std::to_string(TW_VERSION_PATCH);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
    const std::string agent = "User-Agent:Tarnwick/" + version + " Mozilla/4.0 (Windows; U; Windows Vista;)";
    const std::string length = "Content-Length:" + std::to_string(request.body.size());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["requestLine"],
              "POST /personal/webclient/sync/checkUser.php?lastUpdatedTimestamp=0&passwordChanged=1 HTTP/1.1");
    // The header lines are compared as an ordered list, including the missing space after the
    // colon in the client's own lines. In the second request the token and cookie lines stand
    // between appver and Content-Length.
    EXPECT_EQ(requests[0]["headerLines"].get<std::vector<std::string>>(),
              (std::vector<std::string>{host, "Content-Type:application/json", agent, "appver:" + version, length}));

    EXPECT_EQ(
        requests[1]["headerLines"].get<std::vector<std::string>>(),
        (std::vector<std::string>{host, "Content-Type:application/json", agent, "appver:" + version,
                                  "sesstkn:" + std::string(token.begin(), token.end()), "Cookie:" + cookie, length}));
    // The server records bodies in Base64, hence the decoding before the comparison.
    EXPECT_EQ(DecodeBase64(requests[1]["body"]), request.body);
}

TEST_F(RequestFrameServerTest, ProbeTellsWhetherTheServiceIsReachedOverVerifiedTls)
{
    // An HTTP error still proves that the service answered, so a 404 counts as reached and its
    // status is passed on.
    server.Script("", {{"status", 404}, {"body", "<html>Not here</html>"}});
    const CloudProbeResult reached = ProbeCloudService();
    EXPECT_TRUE(reached.reached);
    EXPECT_EQ(reached.status, 404);
    EXPECT_EQ(server.Requests().at(0)["path"], "/personal/webclient/sync/");

    // A second server runs at the new address, so there is something to connect to. The probe must
    // still report it as not reached, with result -1 and no usable status.
    CLocalCloudServer stranger("stranger");
    settings.Change([&](ProgramSettings& s) { s.webClientUrl = stranger.BaseAddress(); });
    const CloudProbeResult refused = ProbeCloudService();
    EXPECT_FALSE(refused.reached);
    EXPECT_EQ(refused.result, -1);
    EXPECT_NE(DescribeProbe(refused).find("not reached"), std::string::npos);
}

} // namespace
