/*
 * Tests how a cloud backup reply is parsed and stored, and how dates convert. The parser is tried
 * first on plain text, then through CAppUtility on the reply held in the preferences, and then the
 * storage itself is checked: its file, its permissions and the older key it falls back to. The
 * storage tests share one preferences object, so each stores what it needs before it reads. The
 * last two tests cover OLE dates and the shift from UTC to local time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "prefs/AppPrefMgr.h"
#include "platform/IniFile.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "utility/CloudBackupList.h"
#include "support/FakeTime.h"

namespace {

using Texts = std::vector<std::string>;

// One reply and what parsing must give. Rows for refused replies stop after read, so their
// expected lists and locked id are empty: a refusal has to leave nothing behind, not even the part
// read before the error.
struct Case {
    const char* what;
    std::string json;
    bool read;
    Texts fileIds = {};
    Texts times = {};
    Texts recordCounts = {};
    std::string locked = {};
};

// Member "1" stands before "0" on purpose. The expected order f-1, f-2 comes out only when members
// are looked up by number; reading them as they stand would give f-2 first.
const std::string kTwoBackups = R"({"bkupList": {"backups": "2", "lastBackupTime": "1706700000",
    "lockedFileId": "f-2",
    "1": {"fid": "f-2", "ts": "2024-01-31 12:00:00", "recs": "12"},
    "0": {"fid": "f-1", "ts": "2024-01-30 08:00:00", "recs": "10"}}})";

} // namespace

TEST(CloudBackupList, ReadsTheReplyOrRefusesItWhole)
{
    // The rows fix these rules. The count is read from leading digits after blanks, so " 1 of 1"
    // gives 1, and 0 or -2 gives an empty list that needs no other member. With a count of 1 or
    // more, lastBackupTime, lockedFileId and each member from "0" to count - 1 must be there: a
    // count of 2 with members "0" and "5" fails at "1". Extra members are ignored. Numbers are
    // taken as their text, so 99 becomes "99".
    const std::vector<Case> cases = {
        {"two backups, in index order",
         kTwoBackups,
         true,
         {"f-1", "f-2"},
         {"2024-01-30 08:00:00", "2024-01-31 12:00:00"},
         {"10", "12"},
         "f-2"},
        {"numbers as JSON numbers",
         R"({"bkupList": {"backups": 1, "lastBackupTime": 17, "lockedFileId": 0,
             "0": {"fid": 99, "ts": 1706700000, "recs": 3}}})",
         true,
         {"99"},
         {"1706700000"},
         {"3"},
         "0"},
        {"count from the leading digits",
         R"({"bkupList": {"backups": " 1 of 1", "lastBackupTime": "",
             "lockedFileId": "", "0": {"fid": "a", "ts": "b", "recs": "c"}}})",
         true,
         {"a"},
         {"b"},
         {"c"},
         ""},
        {"no backups", R"({"bkupList": {"backups": "0"}})", true, {}, {}, {}, ""},
        {"negative count", R"({"bkupList": {"backups": "-2"}})", true, {}, {}, {}, ""},
        {"a count below the members reads that many",
         R"({"bkupList": {"backups": "1", "lastBackupTime": "t",
             "lockedFileId": "x", "0": {"fid": "a", "ts": "b", "recs": "c"}, "1": {"fid": "d", "ts": "e", "recs": "f"}}})",
         true,
         {"a"},
         {"b"},
         {"c"},
         "x"},
        {"a count beyond the members", R"({"bkupList": {"backups": "1000000000", "lastBackupTime": "t",
             "lockedFileId": "x", "0": {"fid": "a", "ts": "b", "recs": "c"}}})",
         false},
        {"text beyond ASCII elsewhere in the reply",
         R"({"note": "Sauvegard)"
         "\xC3\xA9"
         R"(e", "bkupList": {"backups": "1", "lastBackupTime": "t", "lockedFileId": "l",
             "0": {"fid": "f", "ts": "t", "recs": "1"}}})",
         true,
         {"f"},
         {"t"},
         {"1"},
         "l"},
        {"empty", "", false},
        {"not JSON", "bkupList", false},
        {"cut short", kTwoBackups.substr(0, kTwoBackups.size() / 2), false},
        {"text after the object", kTwoBackups + " x", false},
        {"an array", "[]", false},
        {"no bkupList", R"({"backups": "1"})", false},
        {"bkupList not an object", R"({"bkupList": 5})", false},
        {"no count", R"({"bkupList": {"lastBackupTime": "t"}})", false},
        {"no last backup time", R"({"bkupList": {"backups": "1", "lockedFileId": "l",
             "0": {"fid": "f", "ts": "t", "recs": "1"}}})",
         false},
        {"no locked file", R"({"bkupList": {"backups": "1", "lastBackupTime": "t",
             "0": {"fid": "f", "ts": "t", "recs": "1"}}})",
         false},
        {"a numbered member missing", R"({"bkupList": {"backups": "2", "lastBackupTime": "t", "lockedFileId": "l",
             "0": {"fid": "f", "ts": "t", "recs": "1"}, "5": {"fid": "f", "ts": "t", "recs": "1"}}})",
         false},
        {"a member without its count", R"({"bkupList": {"backups": "1", "lastBackupTime": "t", "lockedFileId": "l",
             "0": {"fid": "f", "ts": "t"}}})",
         false},
        {"an object where a value belongs", R"({"bkupList": {"backups": "1", "lastBackupTime": "t",
             "lockedFileId": "l", "0": {"fid": {"x": "y"}, "ts": "t", "recs": "1"}}})",
         false},
        {"nested deeper than any reply", std::string(100000, '[') + std::string(100000, ']'), false},
        {"deep nesting inside the count",
         R"({"bkupList": {"backups": )" + std::string(5000, '[') + std::string(5000, ']') + "}}", false},
        {"bytes that are no UTF-8", "{\"bkupList\": {\"backups\": \"\xFF\"}}", false},
    };
    for (const Case& c : cases) {
        CloudBackupList list;
        // Old contents show that the parser replaces or clears its output and does not append to
        // it.
        list.fileIds = {"stale"};
        list.lockedFileId = "stale";
        EXPECT_EQ(ParseCloudBackupListText(c.json, list), c.read) << c.what;
        EXPECT_EQ(list.fileIds, c.fileIds) << c.what;
        EXPECT_EQ(list.times, c.times) << c.what;
        EXPECT_EQ(list.recordCounts, c.recordCounts) << c.what;
        EXPECT_EQ(list.lockedFileId, c.locked) << c.what;
    }
}

// Reads through the preferences, where the reply is wide text while the parsed lists hold UTF-8.
TEST(CloudBackupList, ReadsTheStoredReply)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const auto& utility = CAppUtility::GetInstance();
    Texts fileIds{"stale"}, times, counts;
    std::string locked = "stale";

    // An empty cache counts as a failed read and must still clear what the caller passed in.
    prefs->SetBackupListCache(L"");
    EXPECT_FALSE(utility.ParseCloudBackupList(fileIds, times, counts, locked));
    EXPECT_TRUE(fileIds.empty());
    EXPECT_TRUE(locked.empty());

    prefs->SetBackupListCache(LR"({"bkupList": {"backups": "1", "lastBackupTime": "t", "lockedFileId": "l",
        "0": {"fid": "Sauvegarde-é", "ts": "t", "recs": "4"}}})");
    ASSERT_TRUE(utility.ParseCloudBackupList(fileIds, times, counts, locked));
    // The single wide character é has to arrive as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(fileIds, Texts{"Sauvegarde-\xC3\xA9"});
    EXPECT_EQ(counts, Texts{"4"});
    EXPECT_EQ(locked, "l");
}

// Replies of every length are kept whole in a file of their own beside the
// preferences: a hundred backups, far past what a profile value holds.
TEST(CloudBackupList, AReplyOfAHundredBackupsIsKeptWhole)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const auto& utility = CAppUtility::GetInstance();
    const auto file = prefs->GetBackupListCachePath();
    EXPECT_EQ(file.parent_path(), prefs->GetFilePath().parent_path());

    // The header is closed only after the loop, so each member can start with its own comma.
    std::wstring reply = LR"({"bkupList": {"backups": "100", "lastBackupTime": "1706700000", "lockedFileId": "f-7")";
    for (int i = 0; i < 100; ++i) {
        reply += L", \"" + std::to_wstring(i) + L"\": {\"fid\": \"backup-file-" + std::to_wstring(i) +
                 L"\", \"ts\": \"2024-01-30 08:00:00\", \"recs\": \"" + std::to_wstring(1000 + i) + L"\"}";
    }
    reply += L"}}";
    // Guards the test's own premise: 4095 * 1.5 is 6142.5 characters, and a hundred members of
    // more than 70 characters each pass 7000. A shorter member text could make the reply too small
    // to prove anything.
    ASSERT_GT(reply.size(), 4095u * 1.5);
    prefs->SetBackupListCache(reply);
    EXPECT_EQ(prefs->GetBackupListCache(), reply);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Read and write for the owner only; the mask drops the file type bits that st_mode also
    // holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Texts fileIds, times, counts;
    std::string locked;
    ASSERT_TRUE(utility.ParseCloudBackupList(fileIds, times, counts, locked));
    ASSERT_EQ(fileIds.size(), 100u);
    EXPECT_EQ(fileIds[99], "backup-file-99");
    // The loop wrote 1000 + i, so the last member, 99, carries 1099. Checking the last one shows
    // that the end of the reply survived.
    EXPECT_EQ(counts[99], "1099");
    EXPECT_EQ(locked, "f-7");

    // An empty reply removes the file.
    prefs->SetBackupListCache(L"");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(prefs->GetBackupListCache(), L"");
}

// A reply an earlier version kept in the preferences file is read until a
// new one is stored, which empties the old place: the backup list and the
// dashboard alike.
TEST(CloudBackupList, TheOldPlaceServesUntilAReplyIsStored)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // Pairs an old preferences key with the getter and setter that now serve it, so both caches go
    // through the same steps.
    struct Cache {
        const char* key;
        std::function<std::wstring()> get;
        std::function<void(const std::wstring&)> set;
    };
    const Cache caches[] = {
        {"key58", [&] { return prefs->GetBackupListCache(); },
         [&](const std::wstring& v) { prefs->SetBackupListCache(v); }},
        {"key57", [&] { return prefs->GetDashboardCache(); },
         [&](const std::wstring& v) { prefs->SetDashboardCache(v); }},
    };
    for (const auto& cache : caches) {
        SCOPED_TRACE(cache.key);
        // Clears any newer reply first, as one left by another test would be returned in place of
        // the old key's value.
        cache.set(L"");
        CIniFile ini(prefs->GetFilePath());
        // Written straight to the file, past the preferences object, as the setter would store the
        // reply in the new place.
        ASSERT_TRUE(ini.WriteString(CINIAppPrefs::GetSection(), cache.key, L"{\"old\": 1}"));
        EXPECT_EQ(cache.get(), L"{\"old\": 1}");

        cache.set(L"{\"new\": 2}");
        EXPECT_EQ(cache.get(), L"{\"new\": 2}");
        // The default L"unset" differs from the expected text, so a match means the key was read
        // as empty and not that the default came back.
        EXPECT_EQ(ini.GetString(CINIAppPrefs::GetSection(), cache.key, L"unset", 100), L"");
        // Clearing the new reply must not bring the old one back.
        cache.set(L"");
        EXPECT_EQ(cache.get(), L"");
    }
}

// An OLE date counts days from 30 December 1899, with the time of day as the fraction. Each valid
// row is converted to calendar fields and back.
TEST(OleDate, CalendarFieldsBothWays)
{
    struct Case {
        double value;
        SYSTEMTIME time; // year, month, day of week, day, hour, minute, second
    };
    // For negative values the fraction still counts forward from midnight: -1.25 is one day back,
    // 29 December, plus 0.25 of a day, so 06:00 and not 18:00 the day before. The last two rows
    // are the ends of the range, 1 January 100 and the last second of 9999. Day of week 0 is
    // Sunday, so the 6 in the first row is a Saturday.
    const std::vector<Case> cases = {
        {0.0, {1899, 12, 6, 30, 0, 0, 0, 0}},    {2.5, {1900, 1, 1, 1, 12, 0, 0, 0}},
        {-1.25, {1899, 12, 5, 29, 6, 0, 0, 0}},  {45322.5, {2024, 1, 3, 31, 12, 0, 0, 0}},
        {-657434.0, {100, 1, 5, 1, 0, 0, 0, 0}}, {2958465.0 + 86399.0 / 86400, {9999, 12, 5, 31, 23, 59, 59, 0}},
    };
    for (const Case& c : cases) {
        SYSTEMTIME time;
        ASSERT_TRUE(OleDateToSystemTime(OleDate{c.value, true}, time)) << c.value;
        EXPECT_EQ(time, c.time) << c.value;
        const OleDate back = OleDateFromSystemTime(c.time);
        EXPECT_TRUE(back.valid);
        // A billionth of a day is about 86 microseconds, room for rounding but far less than the
        // one second the fields can tell apart.
        EXPECT_NEAR(back.value, c.value, 1e-9);
    }
    SYSTEMTIME unused;
    // One day beyond either end is refused, as is NaN, which would slip through a check that only
    // asks whether the value is too small or too large.
    for (const OleDate bad : {OleDate::Invalid(), OleDate{-657435.0, true}, OleDate{2958466.0, true},
                              OleDate{std::numeric_limits<double>::quiet_NaN(), true}})
        EXPECT_FALSE(OleDateToSystemTime(bad, unused)) << bad.value;
    // 2023 is no leap year, so 29 February must be refused and not rolled over to 1 March.
    EXPECT_FALSE(OleDateFromSystemTime(SYSTEMTIME{2023, 2, 0, 29, 0, 0, 0, 0}).valid);
}

TEST(UtcToLocalTime, FollowsTheZoneRulesOfThatDate)
{
    // Sets the zone for this test's scope, so the results do not depend on the machine's own.
    CScopedTzEnv berlin("Europe/Berlin");
    const auto& utility = CAppUtility::GetInstance();
    struct Case {
        SYSTEMTIME utc;
        SYSTEMTIME local;
    };
    // January is one hour ahead of UTC and July two. The December row crosses into a new day,
    // month and year. July 1960 is one hour ahead only, as Germany had no summer time that year;
    // applying today's rules to old dates would give 14:00.
    const std::vector<Case> cases = {
        {{2024, 1, 0, 15, 12, 0, 0, 0}, {2024, 1, 0, 15, 13, 0, 0, 0}},
        {{2024, 7, 0, 15, 12, 0, 0, 0}, {2024, 7, 0, 15, 14, 0, 0, 0}},
        {{2024, 12, 0, 31, 23, 30, 0, 0}, {2025, 1, 0, 1, 0, 30, 0, 0}},
        {{1960, 7, 0, 1, 12, 0, 0, 0}, {1960, 7, 0, 1, 13, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const OleDate local = utility.UtcToLocalTime(OleDateFromSystemTime(c.utc));
        SYSTEMTIME time;
        ASSERT_TRUE(OleDateToSystemTime(local, time));
        // The conversion fills in the day of week, while the table leaves it 0, so it is cleared
        // before the whole structs are compared.
        time.wDayOfWeek = 0;
        EXPECT_EQ(time, c.local) << c.utc.wYear << "-" << c.utc.wMonth;
    }
    EXPECT_FALSE(utility.UtcToLocalTime(OleDate::Invalid()).valid);
    // The last valid hour moves past the last valid year.
    EXPECT_FALSE(utility.UtcToLocalTime(OleDateFromSystemTime({9999, 12, 0, 31, 23, 30, 0, 0})).valid);
}
