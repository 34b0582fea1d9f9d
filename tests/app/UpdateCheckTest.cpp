/*
 * Tests the update check from version comparison and feed parsing up to the texts and the download
 * step of the update window. Item and Feed build the feed text; the parser tests pass it straight
 * in, while the fixture tests put it on a local server and point updateFeedUrl there, so that
 * Check fetches, parses and compares in one go. The window model tests need no server and start
 * from hand-made UpdateCheckResult values. The schedule test passes made-up times to
 * TakeAutomaticUpdateCheck and sets the shared preferences it uses both before and after.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LocalCloudServer.h"
#include "app/UpdateCheck.h"
#include "app/UpdateWindowModel.h"
#include "cloud/HttpReply.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/RecordingUIServices.h"

namespace {

// `extra` goes in as raw XML before the enclosure, so a caller can add a description or a notes
// link. The version also names the download: "8.3" gives an address ending in
// tarnwick-vault_8.3.deb.
std::string Item(const std::string& version, const std::string& extra = {})
{
    return "<item><title>Release " + version + "</title><tv:version>" + version + "</tv:version>" + extra +
           "<enclosure url=\"https://example.org/tarnwick-vault_" + version + ".deb\" length=\"1\"/></item>";
}

// Items are joined by plain concatenation and inserted unchecked, so broken ones can be passed
// too. The root declares the tv prefix; without that the tv:version elements would use an unbound
// prefix.
std::string Feed(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:tv=\"https://example.org/releases\"><channel><title>Tarnwick Vault</title>" +
           items + "</channel></rss>";
}

TEST(UpdateCheck, VersionsCompareNumberByNumber)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Parts compare as numbers, so 8.10.0 beats 8.9.9, which a text comparison would turn round.
    // Missing parts count as zero (8.0 equals 8.0.0), a suffix such as "-beta" does not count, and
    // a part that does not start with a digit compares as 0.
    for (const Case& c : {Case{"8.10.0", "8.9.9", 1}, Case{"8.0", "8.0.0", 0}, Case{"8.0.1", "8.0", 1},
                          Case{"7.99", "8", -1}, Case{"8.1.0-beta", "8.1.0", 0}, Case{"10", "9.9.9", 1},
                          Case{"x1", "0", 0}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = CompareVersions(c.a, c.b);
        // Only the sign is fixed, not the size: a result of 5 becomes 1 - 0 = 1, a result of -3
        // becomes 0 - 1 = -1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
}

TEST(UpdateCheck, FeedGivesItsNewestReleaseOrWhyItIsNoFeed)
{
    ReleaseInfo release;
    std::wstring error;
    // Out of order, one item without a version, notes with markup.
    const std::string feed =
        Feed(Item("8.2.0") + Item("8.10.1", "<description><![CDATA[<p>Fixes &amp; <b>speed</b></p>]]></description>") +
             "<item><title>no version</title><enclosure url=\"https://example.org/x.deb\"/></item>" +
             "<item><other:version xmlns:other=\"urn:x\">9.0</other:version><link>https://example.org/9</link></item>" +
             Item("8.3"));
    ASSERT_TRUE(ParseReleaseFeed(feed, release, error)) << WideToUtf8(error);
    // The winning item has its version under another prefix and namespace, so the element is
    // matched by its local name. It has no enclosure either, so its link becomes the download
    // address.
    EXPECT_EQ(release.version, "9.0");
    EXPECT_EQ(release.downloadAddress, "https://example.org/9");

    // `release` still holds 9.0 from the parse above, so this also shows that a parse replaces an
    // earlier, higher result instead of competing with it.
    ASSERT_TRUE(ParseReleaseFeed(Feed(Item("8.2.0") + Item("8.10.1", "<description>&lt;p&gt;Fixes&lt;/p&gt;"
                                                                      "<![CDATA[<ul><li>one</li></ul>]]></description>")),
                                 release, error));
    EXPECT_EQ(release.version, "8.10.1");
    // Escaped markup and a CDATA section in one description are joined before they become plain
    // text: the paragraph ends in a blank line and the list item gets a dash.
    EXPECT_EQ(release.notes, L"Fixes\n\n- one");
    EXPECT_EQ(release.downloadAddress, "https://example.org/tarnwick-vault_8.10.1.deb");

    struct Refused {
        std::string text;
        const wchar_t* reason;
    };
    // The document type case carries an otherwise good 9.0 feed, so only the declaration can cause
    // its refusal. The third case shows that a title of 8.1 does not stand in for a missing
    // version.
    for (const Refused& c : {
             Refused{"<rss><channel><item>", L"not well-formed"},
             Refused{"<!DOCTYPE rss [<!ENTITY a \"aaaa\">]>" + Feed(Item("9.0")), L"document type"},
             Refused{Feed("<item><title>8.1</title></item>"), L"no release"},
             Refused{"", L"not well-formed"},
         }) {
        SCOPED_TRACE(c.text);
        // Cleared so that a reason left by the case before cannot satisfy the search below.
        error.clear();
        EXPECT_FALSE(ParseReleaseFeed(c.text, release, error));
        EXPECT_NE(error.find(c.reason), std::wstring::npos) << WideToUtf8(error);
    }
}

// The port of a socket that was bound and closed: nothing listens there.
int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the value-initialisation, which lets bind pick a free one; getsockname
    // then reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

class UpdateFeedTest : public CloudServerTest {
protected:
    // A later call takes the place of an earlier one, which the tests that loop over several feeds
    // rely on.
    void ServeFeed(const std::string& body, const std::string& file = "releases.xml")
    {
        server.Script(file, {{"body", body}, {"session", false}});
        settings.Change([&](ProgramSettings& s) { s.updateFeedUrl = Utf8ToWide(server.EndpointUrl("releases.xml")); });
    }
};

TEST_F(UpdateFeedTest, LocalFeedAnswersNewerSameOrOlder)
{
    struct Case {
        const char* feedVersion;
        UpdateOutcome outcome;
    };
    const CUpdateChecker checker("8.2.1");
    // 8.2 counts as 8.2.0 and is older than the running 8.2.1, yet the outcome is Latest: an older
    // feed is no separate outcome.
    for (const Case& c : {Case{"8.10.0", UpdateOutcome::Newer}, Case{"8.2.1", UpdateOutcome::Latest},
                          Case{"8.2", UpdateOutcome::Latest}}) {
        SCOPED_TRACE(c.feedVersion);
        ServeFeed(Feed(Item(c.feedVersion, "<description>Notes of " + std::string(c.feedVersion) + "</description>")));
        const UpdateCheckResult result = checker.Check();
        EXPECT_EQ(result.outcome, c.outcome) << WideToUtf8(result.reason);
        // The release is filled in for Latest too, not just when there is something to download.
        EXPECT_EQ(result.release.version, c.feedVersion);
    }
    // The request was a plain GET of the feed's address.
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // With a start position of 0, rfind can match only at the beginning, so a result of 0 means
    // the request line starts with this text.
    EXPECT_EQ(requests.back()["requestLine"].get<std::string>().rfind("GET /personal/webclient/sync/releases.xml", 0),
              0u);
}

TEST_F(UpdateFeedTest, NotesComeFromTheirAddressWhenTheItemHasNone)
{
    server.Script("notes.html", {{"body", "<h1>8.3</h1><p>Better &amp; faster</p>"}, {"session", false}});
    // The item has no description, so Check has to make a second request, for the notes page, and
    // turn its markup into text as it would a description.
    ServeFeed(Feed(Item("8.3", "<tv:releaseNotesLink>" + server.EndpointUrl("notes.html") + "</tv:releaseNotesLink>")));
    const UpdateCheckResult result = CUpdateChecker("8.0").Check();
    ASSERT_EQ(result.outcome, UpdateOutcome::Newer);
    EXPECT_EQ(result.release.notes, L"8.3\n\nBetter & faster");
}

TEST_F(UpdateFeedTest, FailedChecksSayWhy)
{
    // One checker serves all cases although each changes the settings after it was built, so Check
    // has to read the address and the cap when it is called.
    const CUpdateChecker checker("8.0");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const wchar_t* reason;
    };
    // The reasons keep three situations apart: a body that arrived but does not parse, a server
    // that did not answer at all, and a fetch that was refused or cut short.
    const Case cases[] = {
        {"malformed", [&] { ServeFeed("<rss><channel><item>"); }, L"could not be read"},
        {"oversized",
         [&] {
             // The 8000 characters exceed the cap of 4096 set next, but would pass under the
             // 262144 that the loop restores before each case.
             ServeFeed(Feed(Item("9.0", "<description>" + std::string(8000, 'x') + "</description>")));
             settings.Change([](ProgramSettings& s) { s.updateFeedCap = 4096; });
         },
         L"could not be fetched"},
        {"error status",
         [&] { server.Script("releases.xml", {{"status", 404}, {"body", Feed(Item("9.0"))}}); },
         L"could not be fetched"},
        {"unreachable",
         [&] {
             settings.Change([](ProgramSettings& s) {
                 // The address stays https, so that the failure is the missing listener and not
                 // the scheme, which has its own case below.
                 s.updateFeedUrl = L"https://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/releases.xml";
             });
         },
         L"could not be reached"},
        {"not https", [&] { settings.Change([](ProgramSettings& s) { s.updateFeedUrl = L"http://127.0.0.1/x"; }); },
         L"could not be fetched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a feed that would answer Newer and from a wide cap, then `arrange`
        // spoils one thing. Without this reset the small cap or the dead address of an earlier
        // case would carry over.
        ServeFeed(Feed(Item("9.0")));
        settings.Change([](ProgramSettings& s) { s.updateFeedCap = 256 << 10; });
        c.arrange();
        const UpdateCheckResult result = checker.Check();
        EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
        EXPECT_NE(result.reason.find(c.reason), std::wstring::npos) << WideToUtf8(result.reason);
    }
}

TEST_F(UpdateFeedTest, StopAskedForEndsTheCheck)
{
    ServeFeed(Feed(Item("9.0")));
    std::stop_source stop;
    // Requested before the check begins, so the result does not depend on timing. The second
    // check, without a token, shows that the feed itself was good.
    stop.request_stop();
    EXPECT_EQ(CUpdateChecker("8.0").Check(stop.get_token()).outcome, UpdateOutcome::Failed);
    EXPECT_EQ(CUpdateChecker("8.0").Check().outcome, UpdateOutcome::Newer);
}

TEST(UpdateFeedCertificate, ServerWithAnUntrustedCertificateIsRefused)
{
    CLocalCloudServer stranger("stranger");
    CScopedCloudSettings settings(stranger);
    stranger.Script("releases.xml", {{"body", Feed(Item("9.0"))}, {"session", false}});
    settings.Change([&](ProgramSettings& s) { s.updateFeedUrl = Utf8ToWide(stranger.EndpointUrl("releases.xml")); });
    const UpdateCheckResult result = CUpdateChecker("8.0").Check();
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    // No recorded request means that the connection ended before any HTTP was sent, so the failure
    // does not come from the server's answer, which would have been a good 9.0 feed.
    EXPECT_TRUE(stranger.Requests().empty());
}

TEST(UpdateCheck, AutomaticCheckRunsWhenOnAndAtMostOnceAnInterval)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetLastUpdateCheck(0);
    SetAutomaticUpdateCheck(false);
    // A refusal while the check is off must not use up the interval: the same time is accepted
    // below once it is on.
    EXPECT_FALSE(TakeAutomaticUpdateCheck(1'000'000));
    SetAutomaticUpdateCheck(true);
    EXPECT_TRUE(IsAutomaticUpdateCheckOn());
    const std::int64_t day = GetProgramSettings()->updateCheckIntervalSeconds;
    EXPECT_TRUE(TakeAutomaticUpdateCheck(1'000'000));
    // An accepted call records its time as the last check. One second short of the interval is
    // refused, the full interval is accepted.
    EXPECT_FALSE(TakeAutomaticUpdateCheck(1'000'000 + day - 1));
    EXPECT_TRUE(TakeAutomaticUpdateCheck(1'000'000 + day));
    // A clock set back does not silence the check.
    EXPECT_TRUE(TakeAutomaticUpdateCheck(500));
    // An answer that could not be shown: the next tick checks again.
    ForgetAutomaticUpdateCheck();
    // Only 100 seconds after the accepted call at 500, so with an interval longer than that it is
    // the forgetting that lets this one through.
    EXPECT_TRUE(TakeAutomaticUpdateCheck(600));
    // The preferences belong to a shared instance, so the values set here would otherwise reach
    // tests that run later.
    SetAutomaticUpdateCheck(false);
    prefs->SetLastUpdateCheck(0);
}

TEST(UpdateWindowModel, TextsFollowTheOutcome)
{
    UpdateCheckResult result;
    result.outcome = UpdateOutcome::Latest;
    EXPECT_EQ(CUpdateWindowModel(result, "8.0.0").Heading(), L"You have the latest version (8.0.0).");
    EXPECT_FALSE(CUpdateWindowModel(result, "8.0.0").CanDownload());

    result.outcome = UpdateOutcome::Failed;
    result.reason = L"The update server could not be reached.";
    const CUpdateWindowModel failed(result, "8.0.0");
    EXPECT_EQ(failed.Heading(), kUpdateFailedText);
    EXPECT_EQ(failed.Body(), result.reason);
    // Both callbacks would agree, so the false comes from the outcome alone.
    EXPECT_FALSE(failed.GoToDownload([] { return true; }, [](std::wstring_view) { return true; }));

    result.outcome = UpdateOutcome::Newer;
    result.release = {"8.1.0", L"<b>not markup</b>", "", "https://example.org/8.1.deb"};
    const CUpdateWindowModel newer(result, "8.0.0");
    EXPECT_EQ(newer.Heading(), L"Tarnwick Vault 8.1.0 is available; you have 8.0.0.");
    // The model hands the notes on unchanged; markup is turned into text earlier, when the feed or
    // the notes page is read.
    EXPECT_EQ(newer.Body(), L"<b>not markup</b>");
    EXPECT_TRUE(newer.CanDownload());
}

TEST(UpdateWindowModel, DownloadOpensOnlyAfterTheBackupQuestionAllowsIt)
{
    UpdateCheckResult result;
    result.outcome = UpdateOutcome::Newer;
    result.release = {"8.1.0", L"", "", "https://example.org/8.1.deb"};
    const CUpdateWindowModel model(result, "8.0.0");
    struct Case {
        UIAnswer answer;
        bool exported;
        bool opened;
    };
    // Yes opens the download only if the export succeeded. No opens it without one, hence
    // `exported` is false there, and Cancel opens nothing even though an export would succeed.
    for (const Case& c : {Case{UIAnswer::Yes, true, true}, Case{UIAnswer::Yes, false, false},
                          Case{UIAnswer::No, false, true}, Case{UIAnswer::Cancel, true, false}}) {
        CScopedRecordingUI ui;
        ui->answers = {c.answer};
        std::wstring opened;
        // The comma expression stores the address and then returns true as the callback's answer,
        // so `opened` stays empty unless the callback ran.
        EXPECT_EQ(model.GoToDownload([&] { return c.exported; },
                                     [&](std::wstring_view address) { return opened = address, true; }),
                  c.opened);
        EXPECT_EQ(opened, c.opened ? L"https://example.org/8.1.deb" : L"");
        // One question is asked in each case, also when the export fails afterwards.
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0].args[1], L"Backup and Upgrade");
    }
}

} // namespace
