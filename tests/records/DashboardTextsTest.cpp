/*
 * Checks the functions that turn a statistics reply into graph data and counts, and password
 * counts and backup lists into display text. The parser reports its outcome as a state, so the
 * tests look at the state before the values. The functions are called directly, without a vault or
 * a model. Backup dates depend on the process-wide time locale and time zone, which scoped objects
 * set for one test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "utility/CloudBackupList.h"
#include "records/DashboardStats.h"
#include "records/DashboardTexts.h"
#include "support/FakeTime.h"

namespace {

using State = DashboardStatsState;

TEST(DashboardStats, MonthsComeOldestFirstWithTheirAbbreviations)
{
    // The reply names July first and the result has June first; the values move with their labels,
    // so 9 belongs to June.
    const DashboardStats stats =
        ParseDashboardStats(R"({"c":"2","t":"17","r":"40","h":{"2014-07":"12","2014-06":"9"}})");
    ASSERT_EQ(stats.state, State::Read);
    EXPECT_EQ(stats.labels, (std::vector<std::string>{"Jun", "Jul"}));
    EXPECT_EQ(stats.values, (std::vector<int>{9, 12}));
    EXPECT_EQ(stats.categories, 2);
    EXPECT_EQ(stats.types, 17);
    EXPECT_EQ(stats.records, 40);
}

TEST(DashboardStats, NumbersAsTextsOrAsJsonNumbers)
{
    // The three replies carry the same data: as texts, as numbers, and mixed with the members
    // reordered and an extra one that is ignored.
    for (const char* reply : {R"({"c":"2","t":"17","r":"40","h":{"2014-12":"-3","2015-01":"0"}})",
                              R"({"c":2,"t":17,"r":40,"h":{"2014-12":-3,"2015-01":0}})",
                              R"({"intStatus":1,"h":{"2014-12":-3,"2015-01":"0"},"r":"40","t":17,"c":2})"}) {
        SCOPED_TRACE(reply);
        const DashboardStats stats = ParseDashboardStats(reply);
        ASSERT_EQ(stats.state, State::Read);
        // January 2015 comes before December 2014, the reverse of their order in the reply.
        // Sorting by full date would break this case.
        EXPECT_EQ(stats.labels, (std::vector<std::string>{"Jan", "Dec"}));
        EXPECT_EQ(stats.values, (std::vector<int>{0, -3}));
        EXPECT_EQ(stats.records, 40);
    }
}

TEST(DashboardStats, MonthsWithoutValuesOrOutOfRange)
{
    const DashboardStats none = ParseDashboardStats(R"({"c":"1","t":"1","r":"0","h":{}})");
    // An empty month object is still a readable reply; a missing one is not, as the cases of the
    // next test show.
    ASSERT_EQ(none.state, State::Read);
    EXPECT_TRUE(none.values.empty());
    const DashboardStats odd = ParseDashboardStats(R"({"c":"1","t":"1","r":"0","h":{"2014-13":"4","2014":"5"}})");
    ASSERT_EQ(odd.state, State::Read);
    // Neither key gives a month from 1 to 12, but both entries stay, with an empty label.
    EXPECT_EQ(odd.labels, (std::vector<std::string>{"", ""}));
}

TEST(DashboardStats, UnreadableRepliesNeverThrow)
{
    const std::string good = R"({"c":"2","t":"17","r":"40","h":{"2014-07":"12","2014-06":"9"}})";
    std::string longReply = R"({"c":"2","t":"17","r":"40","h":{)";
    // Builds 40 different keys: month 1 gives 2010-2, 11 gives 2010-12, 12 gives 2011-1 and 40
    // gives 2013-5. The entry added after the loop has no trailing comma, which keeps the JSON
    // valid.
    for (int month = 1; month <= 40; ++month)
        longReply += "\"20" + std::to_string(10 + month / 12) + "-" + std::to_string(1 + month % 12) + "\":\"7\",";
    longReply += R"("2009-01":"1"}})";
    // The whole reply must be readable, so that the shortened one below fails because of the cut
    // alone.
    ASSERT_EQ(ParseDashboardStats(longReply).state, State::Read);
    // Besides broken JSON, the cases cover a missing member, a wrong container, and numbers with
    // trailing letters, a leading space, a fraction or a value too large for a 32-bit int. The
    // last text is one character over the size limit.
    const std::string cases[] = {
        "not json",
        good.substr(0, good.size() - 1),
        longReply.substr(0, 259), // cut as the profile cut it
        R"({"t":"17","r":"40","h":{}})",
        R"({"c":"2","r":"40","h":{}})",
        R"({"c":"2","t":"17","h":{}})",
        R"({"c":"2","t":"17","r":"40"})",
        R"({"c":"2","t":"17","r":"40","h":[1,2]})",
        R"({"c":"two","t":"17","r":"40","h":{}})",
        R"({"c":"2","t":"17","r":"40","h":{"2014-07":"12a"}})",
        R"({"c":"2","t":"17","r":"40","h":{"2014-07":1.5}})",
        R"({"c":"2","t":"17","r":"40","h":{"2014-07":true}})",
        R"({"c":"2","t":"17","r":"40","h":{"2014-07":" 12"}})",
        R"({"c":"2","t":"17","r":"40","h":{"2014-07":"99999999999"}})",
        R"({"c":"2","t":"17","r":"40","h":{"2014-07":{"v":1}}})",
        R"(["c","t","r","h"])",
        "{\"c\":\"\xff\",\"t\":\"1\",\"r\":\"1\",\"h\":{}}",
        std::string(100, '[') + std::string(100, ']'),
        std::string(kMaxDashboardReply + 1, ' '),
    };
    for (const std::string& reply : cases) {
        // Shortened, as the longest case would flood the output.
        SCOPED_TRACE(reply.substr(0, 80));
        EXPECT_EQ(ParseDashboardStats(reply).state, State::Unreadable);
    }
    EXPECT_EQ(ParseDashboardStats("").state, State::Empty);
}

TEST(DashboardTexts, HealthRowsAndRings)
{
    struct Case {
        int count;
        int webLogins;
        const wchar_t* text;
        int percent;
    };
    // The percentage is rounded down, 100 / 3 giving 33, and a total of zero gives 0 instead of a
    // division by zero.
    const Case cases[] = {
        {12, 40, L"12 out of 40 Web Logins", 30},
        {1, 3, L"1 out of 3 Web Logins", 33},
        {0, 0, L"0 out of 0 Web Logins", 0},
        {29, 100, L"29 out of 100 Web Logins", 29}, // a floating-point quotient gives 28
        {3, 3, L"3 out of 3 Web Logins", 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HealthRowText(c.count, c.webLogins), c.text);
        EXPECT_EQ(HealthPercent(c.count, c.webLogins), c.percent) << c.count << " of " << c.webLogins;
    }
}

// The C library's time names for the test, then the ones it replaced.
class ScopedTimeLocale {
public:
    // A null name queries the locale without changing it. The result is copied because a later
    // setlocale call may overwrite the returned text.
    explicit ScopedTimeLocale(const char* name) : m_old(std::setlocale(LC_TIME, nullptr))
    {
        std::setlocale(LC_TIME, name);
    }
    ~ScopedTimeLocale() { std::setlocale(LC_TIME, m_old.c_str()); }

private:
    std::string m_old;
};

TEST(DashboardTexts, BackupLinesInLocalTimeWithTheMaster)
{
    const ScopedTimeLocale locale("C");
    const CScopedTzEnv zone("Europe/Berlin");
    CloudBackupList list;
    // The lists run in parallel: index 0 of each describes one backup. The locked identifier
    // matches index 1, so the second line gets the Master suffix.
    list.fileIds = {"f-2", "f-1"};
    list.times = {"2024-01-31 23:30:00", "2024-06-30 22:30:00"};
    list.recordCounts = {"12", "10"};
    list.lockedFileId = "f-1";
    const BackupBlockText block = MakeBackupBlockText(list);
    // Both times are read as UTC: 23:30 plus one hour and 22:30 plus two both become 00:30 on the
    // first of the next month.
    EXPECT_EQ(block.heading, L"Last 2 Backups");
    // Past midnight in Berlin: in winter an hour ahead, in summer two.
    EXPECT_EQ(block.lines, L"February 01, 2024  :  12 records\n"
                           L"July 01, 2024  :  10 records - Master\n");
}

TEST(DashboardTexts, NoBackupsAndTimesThatAreNoDates)
{
    const BackupBlockText none = MakeBackupBlockText(CloudBackupList{});
    EXPECT_EQ(none.heading, L"No Backups");
    EXPECT_EQ(none.lines, L"Backups will be taken automatically by the server on weekly basis.");
    CloudBackupList list;
    list.fileIds = {""};
    // A text that cannot be read as a time appears in the line unchanged.
    list.times = {"soon"};
    list.recordCounts = {"3"};
    // No master identifier: no line is the master's.
    EXPECT_EQ(MakeBackupBlockText(list).lines, L"soon  :  3 records\n");
}

} // namespace
