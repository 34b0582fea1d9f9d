/*
 * Exercises the dashboard, favourite and icon requests of the cloud client against the local
 * server. The tests look closely at what is sent: the body, the query and which headers are
 * present. The dashboard also has state that spans calls, since a session flag asks for a refresh
 * and an accepted reply clears it and fills a cache. Refused replies must leave both as they were,
 * and the fixture resets them at the end.
 */
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "cloud/RequestFrame.h"
#include "session/SessionState.h"
#include "platform/Connectivity.h"
#include "platform/MessageIds.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeTime.h"

using nlohmann::json;

namespace {

class DashboardFavouritesTest : public AccountServerTest {
protected:
    ~DashboardFavouritesTest() override
    {
        // Both the cache and the flag outlive the fixture; left alone, a dashboard accepted here
        // would change what the next test sends and finds.
        prefs->SetDashboardCache(L"");
        CSessionState::GetInstance().refreshDashboard = 1;
    }
    // Returns the headers in the order they were sent, without the Host line, so that tests can
    // check the first one or count the ones they care about.
    static std::vector<std::string> HeaderLines(const json& request)
    {
        std::vector<std::string> lines;
        for (const std::string line : request["headerLines"])
            if (!line.starts_with("Host:"))
                lines.push_back(line);
        return lines;
    }
};

TEST_F(DashboardFavouritesTest, DashboardAsksForTheTwelveMonthsEndingNow)
{
    struct Case {
        std::int64_t seconds;
        const char* from;
        const char* to;
    };
    // The current month counts as one of the twelve, so the start lies eleven months back: May
    // 2024 gives 2023-06. December stays within its year, and January goes back to February of the
    // year before.
    const Case cases[] = {
        {1715731200, "2023-06", "2024-05"}, // 15 May 2024
        {1734220800, "2024-01", "2024-12"}, // 15 December 2024
        {1705276800, "2023-02", "2024-01"}, // 15 January 2024
    };
    // A refusal is enough here, as the test is about the request; the cache stays empty meanwhile.
    Reply("dashboardRecords.php", {{"intStatus", 0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        // The table holds seconds, but the fake clock takes nanoseconds.
        CScopedFakeTime time(c.seconds * 1'000'000'000);
        EXPECT_EQ(client.GetDashboardRecords(), 0);
        const json body = json::parse(Body(OnlyRequest()));
        EXPECT_EQ(body["dateFrom"], EncodeValue(c.from));
        EXPECT_EQ(body["dateTo"], EncodeValue(c.to));
    }
}

TEST_F(DashboardFavouritesTest, AnAcceptedDashboardIsKeptWholeAndEndsTheRefresh)
{
    auto& session = CSessionState::GetInstance();
    session.refreshDashboard = 1;
    Reply("dashboardRecords.php", {{"intStatus", 0}});
    EXPECT_EQ(client.GetDashboardRecords(), 0);
    // A refused reply leaves the flag set, so the next request asks for a refresh again.
    EXPECT_EQ(session.refreshDashboard, 1);
    EXPECT_EQ(prefs->GetDashboardCache(), L"");
    const std::string unread = json::parse(Body(OnlyRequest()))["userName"];
    EXPECT_EQ(unread, EncipherValue(GetCurrentDatabase()->GetUserNameText()));

    json history = json::object();
    for (int i = 0; i < 400; ++i)
        history["2024-" + std::to_string(i)] = i;
    const std::string reply = json{{"intStatus", 1}, {"r", "12"}, {"m", 3}, {"h", history}}.dump();
    // Guards the test itself: the reply has to exceed 4096 characters, so that a copy cut at that
    // length would fail the comparison below.
    ASSERT_GT(reply.size(), 4096u);
    Reply("dashboardRecords.php", reply);
    EXPECT_EQ(client.GetDashboardRecords(), 1);
    // This request went out while the flag was still 1; accepting its reply is what sets the flag
    // to 0.
    EXPECT_EQ(json::parse(Body(OnlyRequest()))["refresh"], EncodeValue("1"));
    EXPECT_EQ(session.refreshDashboard, 0);
    // Widening character by character is enough because the reply is plain ASCII.
    EXPECT_EQ(prefs->GetDashboardCache(), std::wstring(reply.begin(), reply.end()));
    // The cache is a file of its own in the folder of the preferences file.
    EXPECT_EQ(prefs->GetDashboardCachePath().parent_path(), prefs->GetFilePath().parent_path());

    // Refused replies keep what was kept.
    for (const std::string bad : {R"({"intStatus":"yes"})", R"({"intStatus":1,)", R"({"status":1})"}) {
        Reply("dashboardRecords.php", bad);
        EXPECT_EQ(client.GetDashboardRecords(), 0);
        EXPECT_EQ(prefs->GetDashboardCache(), std::wstring(reply.begin(), reply.end()));
    }
    // With the flag cleared by the accepted reply, later requests send 0, and the refusals above
    // have not set it again.
    EXPECT_EQ(json::parse(Body(OnlyRequest()))["refresh"], EncodeValue("0"));
}

TEST_F(DashboardFavouritesTest, FavouriteMarkIsAPrettyBodyWithTheCommonQuery)
{
    CSessionState::GetInstance().SetCookie("PHPSESSID=held");
    Reply("saveFavouriteRecord.php", {{"status", 1}});
    prefs->SetPasswordTime(true, 0);
    prefs->SetSyncMethod(2);
    prefs->SetKey39(0);
    EXPECT_EQ(client.SaveFavouriteRecord(-2, true), 1);
    json request = OnlyRequest();
    EXPECT_EQ(request["query"], "lastUpdatedTimestamp=0&passwordChanged=1");
    // The id is sent as an unsigned 32-bit number, so -2 becomes 4294967296 - 2 = 4294967294. The
    // text is compared exactly, with its four-space indent and final line end.
    EXPECT_EQ(Body(request), "{\n    \"recordId\": \"" + EncodeValue("4294967294") + "\",\n    \"favourite\": \"" +
                                 EncodeValue("1") + "\"\n}\n");

    prefs->SetPasswordTime(true, 1700000000);
    prefs->SetKey39(1);
    EXPECT_EQ(client.SaveFavouriteRecord(7, false), 1);
    request = OnlyRequest();
    // The timestamp in the query follows the stored password time, which was 0 for the first
    // request.
    EXPECT_EQ(request["query"], "lastUpdatedTimestamp=1700000000&passwordChanged=1");
    EXPECT_NE(Body(request).find(EncodeValue("0")), std::string::npos);
    int cookie = 0;
    for (const auto& line : HeaderLines(request))
        cookie += line.starts_with("Cookie:");
    // The cookie held by the session must appear exactly once, not be added by two layers.
    EXPECT_EQ(cookie, 1);

    // The body still reports success, but the HTTP status of 500 decides: the call fails and shows
    // one box.
    Reply("saveFavouriteRecord.php", {{"status", 1}}, 500);
    EXPECT_EQ(client.SaveFavouriteRecord(7, false), 0);
    EXPECT_EQ(ui->messages.size(), 1u);
}

TEST_F(DashboardFavouritesTest, FavouriteListSendsTheCookieAloneOrNoHeaderAtAll)
{
    const std::string reply = R"({"status":1,"count":2,"ids":{"DUID":{"0":"5","1":"9"}}})";
    Reply("getAllFavouriteRecords.php", reply);
    std::string text = "stale";
    EXPECT_EQ(client.GetAllFavouriteRecords(text), 1);
    EXPECT_EQ(text, reply);
    const auto first = HeaderLines(OnlyRequest());
    // The session has no cookie yet, so nothing but the transport's Content-Length may appear.
    EXPECT_TRUE(std::none_of(first.begin(), first.end(), [](const std::string& l) {
        return !l.starts_with("Content-Length");
    })) << testing::PrintToString(first);

    // The first reply brought a cookie.
    EXPECT_EQ(client.GetAllFavouriteRecords(text), 1);
    const auto lines = HeaderLines(OnlyRequest());
    ASSERT_FALSE(lines.empty());
    // The cookie from the first reply is now held by the session and goes out as the first header.
    EXPECT_TRUE(lines[0].starts_with("Cookie:PHPSESSID=")) << lines[0];
    EXPECT_EQ(OnlyRequest()["body"], "");

    Reply("getAllFavouriteRecords.php", reply, 404);
    EXPECT_EQ(client.GetAllFavouriteRecords(text), 0);
    // On failure the text is emptied, so the caller cannot mistake the earlier list for a new one.
    EXPECT_EQ(text, "");
}

TEST_F(DashboardFavouritesTest, WithoutAConnectionOrAServer)
{
    SetInternetStateSource([] { return false; });
    std::string text = "stale";
    EXPECT_EQ(client.GetDashboardRecords(), 0);
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(client.SaveFavouriteRecord(1, true), 0);
    EXPECT_EQ(client.GetAllFavouriteRecords(text), 0);
    EXPECT_EQ(text, "");
    // The two messages come from the favourite calls; the dashboard request failed without one.
    EXPECT_EQ(ui->MessageIds(), std::vector<int>(2, kMsgFeatureNeedsInternet));
    EXPECT_TRUE(server.Requests().empty());

    // The icon deletion asks nothing first and fails in the transport, quietly.
    ui->messages.clear();
    // Points the client at a loopback port where no server is expected, so the failure comes from
    // the connection attempt itself.
    settings.Change([](ProgramSettings& s) { s.webClientUrl = L"https://127.0.0.1:1/personal/webclient/"; });
    EXPECT_EQ(client.DeleteCustomIcon(12), 0);
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(DashboardFavouritesTest, IconDeletionNamesTheIconAndSendsNoLengthOfItsOwn)
{
    CSessionState::GetInstance().SetCookie("PHPSESSID=held");
    CSessionState::GetInstance().sessionToken.Set(L"0123456789abcdef0123456789abcdef");
    Reply("deleteCustomIcon.php", {{"status", 1}});
    EXPECT_EQ(client.DeleteCustomIcon(-1), 1);
    const json request = OnlyRequest();
    // The icon id is also sent as unsigned 32-bit, which turns -1 into 4294967295.
    EXPECT_EQ(request["query"], "iconid=4294967295");
    const auto lines = HeaderLines(request);
    EXPECT_EQ(lines.front(), "Content-Type:application/json");
    // A zero length in the spaced form is accepted; other Content-Length lines fail the test. The
    // Content-Type line above shows the client's own form, with no space after the colon.
    for (const auto& line : lines)
        EXPECT_FALSE(line.starts_with("Content-Length:") && line != "Content-Length: 0") << line;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Cookie:"); }),
              1);
    // The session token set above has to travel as one header of its own beside the cookie.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("sesstkn:"); }),
              1);
}

} // namespace
