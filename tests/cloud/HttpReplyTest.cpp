#include <gtest/gtest.h>

#include "cloud/HttpReply.h"

namespace {

TEST(ParseReplyHeadersTest, SessionCookieTokenStatusAndZip)
{
    const std::string token(32, 'a');
    struct Case {
        const char* name;
        std::string headers;
        std::optional<std::string> cookie;
        std::optional<std::string> token;
        std::string status;
        bool zip;
    };
    const Case cases[] = {
        {"cookie up to its attributes", "HTTP/1.1 200 OK\r\nSet-Cookie: PHPSESSID=abc123; path=/\r\n\r\n",
         "PHPSESSID=abc123", std::nullopt, "200", false},
        {"names ignore case", "HTTP/1.1 200 OK\r\nset-COOKIE: PHPSESSID=x; secure\r\nSESSTKN: " + token + "\r\n",
         "PHPSESSID=x", token, "200", false},
        {"cookie without ';' empties it", "HTTP/1.1 200 OK\r\nSet-Cookie: PHPSESSID=abc123\r\n", "", std::nullopt,
         "200", false},
        {"a control character empties the cookie", "HTTP/1.1 200 OK\r\nSet-Cookie: PHPSESSID=a\rb; path=/\r\n", "",
         std::nullopt, "200", false},
        {"other cookies are not the session's", "HTTP/1.1 200 OK\r\nSet-Cookie: lang=en; path=/\r\n", std::nullopt,
         std::nullopt, "200", false},
        {"the word elsewhere is no cookie", "HTTP/1.1 200 OK\r\nX-Note: PHPSESSID=evil;\r\n", std::nullopt,
         std::nullopt, "200", false},
        {"short token clears", "HTTP/1.1 200 OK\r\nsesstkn: abc\r\n", std::nullopt, "", "200", false},
        {"long token clears", "HTTP/1.1 200 OK\r\nsesstkn: " + token + "b\r\n", std::nullopt, "", "200", false},
        {"token with a blank inside clears",
         "HTTP/1.1 200 OK\r\nsesstkn: " + std::string(16, 'a') + " " + std::string(15, 'a') + "\r\n", std::nullopt, "",
         "200", false},
        {"bare LF lines", "HTTP/1.0 500 Internal\nsesstkn:" + token + "\n", std::nullopt, token, "500", false},
        {"an interim reply starts over",
         "HTTP/1.1 100 Continue\r\nsesstkn: " + token + "\r\n\r\nHTTP/1.1 302 Found\r\nLocation: /x\r\n", std::nullopt,
         std::nullopt, "302", false},
        {"zip by type, any case", "HTTP/1.1 200 OK\r\ncontent-type: Application/ZIP; x=y\r\n", std::nullopt,
         std::nullopt, "200", true},
        {"zip-like types are not zip", "HTTP/1.1 200 OK\r\nContent-Type: application/zipx\r\n", std::nullopt,
         std::nullopt, "200", false},
        {"no status line", "Set-Cookie: PHPSESSID=q;\r\n", "PHPSESSID=q", std::nullopt, "", false},
        {"nothing", "", std::nullopt, std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplyHeaders parsed = ParseReplyHeaders(c.headers);
        EXPECT_EQ(parsed.cookie, c.cookie);
        EXPECT_EQ(parsed.token, c.token);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.zip, c.zip);
    }
}

TEST(ClassifyReplyTest, MarkersAndAccessDenied)
{
    struct Case {
        std::string reply;
        int expected;
    };
    const Case cases[] = {
        {R"({"status":"1"})", 1},
        {R"({"auth":"1"})", 1},
        {R"({"timeStamp":"5"})", 1},
        {R"({"save":"1"})", 1},
        {R"({"intStatus":0})", 1},
        {R"({"Status":"1"})", -10}, // markers keep their case
        {R"({"other":"1"})", -10},
        {"", -10},
        {"<html>ACCESS Denied</html>", -2},
        {"<html>Access denied \"status\"</html>", -2},
        // Inside well-formed JSON the words are the service's data.
        {R"({"status":"access denied"})", 1},
        {R"({"status":"access denied")", -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ClassifyReply(c.reply, kNoRecognisedReply), c.expected);
    }
}

} // namespace
