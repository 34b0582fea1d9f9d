#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "LocalCloudServer.h"
#include "cloud/HttpClient.h"
#include "cloud/HttpReply.h"
#include "session/SessionState.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string Base64Of(const std::string& bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                           unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           unsigned(static_cast<unsigned char>(bytes[i + 2]));
        for (int s = 18; s >= 0; s -= 6)
            out += kAlphabet[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Header lines for a scripted reply, in order.
json Lines(const std::vector<std::pair<std::string, std::string>>& lines)
{
    json list = json::array();
    for (const auto& [name, value] : lines)
        list.push_back(json::array({name, value}));
    return list;
}

struct Exchange {
    int result;
    std::string reply;
    std::string status;
};

Exchange Post(const CLocalCloudServer& server, const std::string& file = "test.php", const std::string& body = "{}")
{
    Exchange exchange;
    CHttpClient client;
    exchange.result = client.PostRequest("POST", server.EndpointUrl(file), "Content-Type:application/json\r\n", body,
                                         exchange.reply, exchange.status);
    return exchange;
}

class HttpClientTest : public CloudServerTest {};

TEST_F(HttpClientTest, ReplyBodyAndStatusGiveTheResult)
{
    std::string large = R"({"status":"1","pad":")";
    for (int i = 0; large.size() < 3000; ++i)
        large += std::to_string(i % 10);
    large += "\"}";
    const std::string withZero = std::string(R"({"status":"1","x":"a)") + '\0' + R"(b"})";
    struct Case {
        const char* name;
        json reply;
        int result;
        std::string text; // the reply text handed out
        std::string status;
    };
    const Case cases[] = {
        {"marker", {{"body", R"({"auth":"1"})"}}, 1, R"({"auth":"1"})", "200"},
        {"no marker", {{"body", R"({"other":"1"})"}}, -10, R"({"other":"1"})", "200"},
        // The frame's reader refuses it; the transport only looks for markers.
        {"malformed JSON with a marker", {{"body", R"({"status":"1")"}}, 1, R"({"status":"1")", "200"},
        {"trimmed", {{"body", " \r\n{\"status\":\"1\"}\n\t"}}, 1, R"({"status":"1"})", "200"},
        {"access denied in an error page",
         {{"status", 403}, {"body", "<html>ACCESS Denied \"status\"</html>"}},
         -2,
         "<html>ACCESS Denied \"status\"</html>",
         "403"},
        {"access denied inside valid JSON",
         {{"body", R"({"status":"ACCESS Denied"})"}},
         1,
         R"({"status":"ACCESS Denied"})",
         "200"},
        {"500 with HTML",
         {{"status", 500}, {"body", "<html><body>Server error</body></html>"}},
         -10,
         "<html><body>Server error</body></html>",
         "500"},
        {"redirect not followed",
         {{"status", 302}, {"headers", Lines({{"Location", "/personal/webclient/sync/other.php"}})}, {"body", ""}},
         -10,
         "",
         "302"},
        {"over 1024 bytes, whole and in order", {{"body", large}}, 1, large, "200"},
        {"a zero byte cuts nothing", {{"bodyBase64", Base64Of(withZero)}}, 1, withZero, "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Script("test.php", c.reply);
        const Exchange exchange = Post(server);
        EXPECT_EQ(exchange.result, c.result);
        EXPECT_TRUE(exchange.reply == c.text) << exchange.reply.substr(0, 200);
        EXPECT_EQ(exchange.status, c.status);
    }
    // One request per case: the redirect was not followed.
    EXPECT_EQ(server.Requests().size(), std::size(cases));
}

TEST_F(HttpClientTest, SessionCookieAndTokenFollowTheReplies)
{
    CSessionState& session = CSessionState::GetInstance();
    const std::string token = "0123456789abcdef0123456789ABCDEF";
    auto reply = [](std::vector<std::pair<std::string, std::string>> headers) {
        headers.emplace_back("Content-Type", "application/json");
        return json{{"session", false}, {"headers", Lines(headers)}, {"body", R"({"status":"1"})"}};
    };
    server.Script("test.php", reply({{"Set-Cookie", "PHPSESSID=first; path=/; secure"}, {"sesstkn", token}}));
    ASSERT_EQ(Post(server).result, 1);
    EXPECT_EQ(session.cookie.Get(), "PHPSESSID=first");
    EXPECT_EQ(session.sessionToken.Get(), std::wstring(token.begin(), token.end()));

    // Neither header: both stay.
    server.Script("test.php", reply({}));
    ASSERT_EQ(Post(server).result, 1);
    EXPECT_EQ(session.cookie.Get(), "PHPSESSID=first");
    EXPECT_FALSE(session.sessionToken.IsEmpty());

    // A cookie without ";" and a short token clear them.
    server.Script("test.php", reply({{"Set-Cookie", "PHPSESSID=second"}, {"sesstkn", "short"}}));
    ASSERT_EQ(Post(server).result, 1);
    EXPECT_EQ(session.cookie.Get(), "");
    EXPECT_TRUE(session.sessionToken.IsEmpty());
}

TEST_F(HttpClientTest, RequestGoesOutAsBuilt)
{
    const std::string headers = "Content-Type:application/json\r\nUser-Agent:Probe/1\r\nappver:8.0.0\r\n"
                                "Content-Length:13\r\n";
    std::string reply, status;
    CHttpClient client;
    ASSERT_EQ(
        client.PostRequest("GET", server.EndpointUrl("order.php?a=1&b=2"), headers, R"({"k":"value"})", reply, status),
        1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const json& request = requests[0];
    // Always a POST, whatever verb the caller names.
    EXPECT_EQ(request["requestLine"], "POST /personal/webclient/sync/order.php?a=1&b=2 HTTP/1.1");
    const std::vector<std::string> expected = {"Host: 127.0.0.1:" + std::to_string(server.Port()),
                                               "Content-Type:application/json", "User-Agent:Probe/1", "appver:8.0.0",
                                               "Content-Length:13"};
    EXPECT_EQ(request["headerLines"].get<std::vector<std::string>>(), expected);
    EXPECT_EQ(DecodeBase64(request["body"]), R"({"k":"value"})");
}

TEST_F(HttpClientTest, CertificateTheClientCannotTrustFailsBeforeAnyRequest)
{
    for (const char* certificate : {"stranger", "otherhost"}) {
        SCOPED_TRACE(certificate);
        CLocalCloudServer other(certificate);
        Exchange exchange;
        CHttpClient client;
        exchange.result =
            client.PostRequest("POST", other.EndpointUrl("test.php"), "", "{}", exchange.reply, exchange.status);
        EXPECT_EQ(exchange.result, -1);
        EXPECT_TRUE(other.Requests().empty());
    }
}

TEST_F(HttpClientTest, ClosedPortIsNoConnection)
{
    // A loopback port that was just free: bound, then closed unheard.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    const std::string url =
        "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/personal/webclient/sync/test.php";
    std::string reply, status;
    CHttpClient client;
    EXPECT_EQ(client.PostRequest("POST", url, "", "{}", reply, status), -2);
    EXPECT_EQ(client.UploadFile(url, "", "x", 1, reply), -2);
}

TEST_F(HttpClientTest, SlowShortAndOversizedRepliesFail)
{
    settings.Change([](ProgramSettings& s) { s.jsonReplyCap = 4096; });
    const std::string marked = R"({"status":"1","pad":")" + std::string(5000, 'x') + "\"}";
    struct Case {
        const char* name;
        json reply;
        long timeoutMs; // the deadline a silent or slow server meets
    };
    const long kUsual = settings.Current().jsonTimeoutMs;
    const Case cases[] = {
        {"stall before the headers", {{"mode", "stall"}, {"seconds", 8}}, 300},
        {"trickle", {{"mode", "trickle"}, {"seconds", 8}, {"body", marked}}, 300},
        {"truncated", {{"mode", "truncate"}, {"body", R"({"status":"1"})"}}, kUsual},
        {"over the cap", {{"body", marked}}, kUsual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.Change([&c](ProgramSettings& s) { s.jsonTimeoutMs = c.timeoutMs; });
        server.Script("test.php", c.reply);
        const Exchange exchange = Post(server);
        EXPECT_EQ(exchange.result, -1);
        EXPECT_EQ(exchange.reply, "");
    }
}

TEST_F(HttpClientTest, AddressMustBeHttpsWithoutUserData)
{
    const std::string port = std::to_string(server.Port());
    for (const std::string& url :
         {"http://127.0.0.1:" + port + "/personal/webclient/sync/test.php",
          "https://user:secret@127.0.0.1:" + port + "/personal/webclient/sync/test.php",
          "https://user@127.0.0.1:" + port + "/x", std::string("ftp://127.0.0.1/x"), std::string("not an address")}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(CHttpClient::IsAcceptedAddress(url));
        std::string reply, status;
        CHttpClient client;
        EXPECT_EQ(client.PostRequest("POST", url, "", "{}", reply, status), -1);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(CHttpClient::IsAcceptedAddress(server.EndpointUrl("test.php")));
}

TEST_F(HttpClientTest, UploadSendsBytesAndReadsAccessDenied)
{
    const std::string bytes = std::string("PK\x03\x04", 4) + '\0' + std::string(3000, 'z');
    CHttpClient client;
    std::string reply;
    EXPECT_EQ(client.UploadFile(server.EndpointUrl("up.php"), "Content-Type:application/zip\r\n", bytes.data(),
                                bytes.size(), reply),
              0);
    server.Script("up.php", {{"status", 403}, {"body", "Access Denied"}});
    EXPECT_EQ(client.UploadFile(server.EndpointUrl("up.php"), "", bytes.data(), bytes.size(), reply), -2);
    // An error status is a refusal even with a text that looks like success.
    server.Script("up.php", {{"status", 500}, {"body", R"({"status":"1"})"}});
    std::string refused;
    EXPECT_EQ(client.UploadFile(server.EndpointUrl("up.php"), "", bytes.data(), bytes.size(), refused), -1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(DecodeBase64(requests[0]["body"]), bytes);
    // The upload does not touch the session.
    EXPECT_TRUE(CSessionState::GetInstance().cookie.IsEmpty());
}

TEST_F(HttpClientTest, ZipDownloadIsRenamedWhenWhole)
{
    const CScratchFolder folder;
    const fs::path target = folder / "Cloud.zip";
    const std::string archive = std::string("PK\x03\x04", 4) + '\0' + std::string(5000, 'q');
    const json zipReply = {{"headers", Lines({{"Content-Type", "Application/Zip"}})},
                           {"bodyBase64", Base64Of(archive)}};
    auto download = [&](std::string& reply) {
        CHttpClient client;
        return client.DownloadFile(target, "POST", server.EndpointUrl("zip.php"), "", "{}", reply);
    };

    server.Script("zip.php", zipReply);
    std::string reply;
    EXPECT_EQ(download(reply), 1);
    EXPECT_EQ(reply, "");
    std::ifstream in(target, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == archive);
    EXPECT_FALSE(CSessionState::GetInstance().cookie.IsEmpty());

    // A cut-off archive leaves nothing behind.
    fs::remove(target);
    json truncated = zipReply;
    truncated["mode"] = "truncate";
    server.Script("zip.php", truncated);
    EXPECT_EQ(download(reply), -1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 0);

    // Text replies are read like any other, but not under an error status.
    server.Script("zip.php", {{"body", R"({"status":"0"})"}});
    EXPECT_EQ(download(reply), 1);
    EXPECT_EQ(reply, R"({"status":"0"})");
    EXPECT_FALSE(fs::exists(target));
    server.Script("zip.php", {{"status", 503}, {"body", R"({"status":"1"})"}});
    std::string refused;
    EXPECT_EQ(download(refused), -1);
    EXPECT_EQ(refused, "");
}

TEST_F(HttpClientTest, RequestsFromSeveralThreads)
{
    constexpr int kThreads = 6;
    constexpr int kEach = 4;
    std::vector<int> results(kThreads * kEach, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                results[t * kEach + i] =
                    Post(server, "test.php", "{\"n\":\"" + std::to_string(t * kEach + i) + "\"}").result;
        });
    for (auto& thread : threads)
        thread.join();
    for (const int result : results)
        EXPECT_EQ(result, 1);
    std::set<std::string> bodies;
    for (const auto& request : server.Requests())
        bodies.insert(DecodeBase64(request["body"]));
    EXPECT_EQ(bodies.size(), std::size_t(kThreads * kEach));
    const std::string cookie = CSessionState::GetInstance().cookie.Get();
    EXPECT_TRUE(cookie.starts_with("PHPSESSID=")) << cookie;
    EXPECT_EQ(CSessionState::GetInstance().sessionToken.Get().size(), 32u);
}

} // namespace
