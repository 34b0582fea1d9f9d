/*
 * Tests the program's log file: the format of a line, entries that stay whole when threads write
 * together, silence when writing fails, and the change to a new file at the size limit. The tests
 * share the one file at CFileLog::GetPath(), which may already hold entries. Those that count
 * lines therefore take LogSize first and read only what was added since through NewLines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <thread>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/FileLog.h"
#include "platform/KnownFolders.h"

namespace fs = std::filesystem;

namespace {

// The lines the log gained since `before` bytes.
std::vector<std::string> NewLines(std::size_t before)
{
    // The file must not have been rolled over since the size was taken: substr throws if it is now
    // shorter than before.
    const auto content = ReadTextFile(CFileLog::GetPath()).substr(before);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = content.find('\n'); end != std::string::npos; end = content.find('\n', start)) {
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    // start lies just past the last line end, so it equals the size only if nothing follows. For
    // "a\nb" it would be 2 against 3.
    EXPECT_EQ(start, content.size()) << "the last entry has no line end";
    return lines;
}

std::size_t LogSize()
{
    std::error_code error;
    const auto size = fs::file_size(CFileLog::GetPath(), error);
    // A log that does not exist yet counts as empty, so the first entry ever written is found too.
    return error ? 0 : static_cast<std::size_t>(size);
}

} // namespace

TEST(FileLog, LineFormatIsLocalTimeOffsetAndText)
{
    // 2021-03-04 13:03:27 UTC.
    const std::time_t when = 1614863007;
    // In a POSIX zone string the sign counts westwards: "CET-1" is one hour ahead of UTC, and
    // "NST+3:30" is behind it, so 13:03:27 becomes 09:33:27.
    const struct {
        const char* zone;
        const char* expected;
    } cases[] = {
        {"UTC0", "13:03:27 +0000 - text"},
        {"CET-1", "14:03:27 +0100 - text"},
        {"NST+3:30", "09:33:27 -0330 - text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const CScopedEnv zone("TZ", c.zone);
        // The C library takes up the changed TZ variable here.
        tzset();
        EXPECT_EQ(FormatLogLine("text", when), c.expected);
    }
    // Reads TZ again now that the scoped values are gone, so the last zone does not linger.
    tzset();
    // The text is never read as a format.
    EXPECT_EQ(FormatLogLine("%s %n %%", when).substr(14), " - %s %n %%");
}

TEST(FileLog, EntriesGoToDocumentsAndEachEndsItsLine)
{
    fs::path documents;
    ASSERT_TRUE(GetDocumentsFolder(documents));
    EXPECT_EQ(CFileLog::GetPath(), documents / "TarnwickVault.log");

    const auto before = LogSize();
    LogPrintf("------------- OnCheckUserCompleted STARTED %ld---------", 1L);
    CFileLog::Write("first without line end");
    CFileLog::Write("second with line end\n");
    // Write takes finished text, so the percent signs must reach the file untouched; only
    // LogPrintf formats.
    CFileLog::Write("%s %n data is not a format");
    LogPrintf("%s", "");

    const auto lines = NewLines(before);
    ASSERT_EQ(lines.size(), 5u);
    const std::regex prefix(R"(^\d\d:\d\d:\d\d [+-]\d{4} - )");
    const char* texts[] = {"------------- OnCheckUserCompleted STARTED 1---------", "first without line end",
                           "second with line end", "%s %n data is not a format", ""};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(std::regex_search(lines[i], prefix));
        // The prefix has 17 characters: 8 for the time, a blank, 5 for the offset and 3 for " - ".
        // An empty entry still gets its prefix and a line.
        EXPECT_EQ(lines[i].substr(17), texts[i]);
    }

    struct stat info;
    ASSERT_EQ(stat(CFileLog::GetPath().c_str(), &info), 0);
    // Only the owner may read or write the log; any bit for group or others fails the test.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileLog, EntriesOfThreadsStayWhole)
{
    const auto before = LogSize();
    constexpr int kThreads = 8;
    constexpr int kEntries = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                LogPrintf("thread %d entry %d %s", t, i, std::string(200, char('a' + t)).c_str());
        });
    for (auto& thread : threads)
        thread.join();

    const auto lines = NewLines(before);
    ASSERT_EQ(lines.size(), std::size_t(kThreads * kEntries));
    // The letter is captured once and repeated 199 times, which makes the 200 written. A piece of
    // another thread's entry inside the line would break the run.
    const std::regex whole(R"(^\d\d:\d\d:\d\d [+-]\d{4} - thread (\d) entry \d+ ([a-h])\2{199}$)");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

TEST(FileLog, UnwritableLogLosesTheEntrySilently)
{
    const auto path = CFileLog::GetPath();
    LogPrintf("make sure it exists");
    const auto content = ReadTextFile(path);
    fs::rename(path, path.native() + ".aside");
    // Opening a folder for writing fails for every user, root included, which removing write
    // permission would not ensure.
    fs::create_directory(path); // a folder where the file should be
    CFileLog::Write("lost");
    LogPrintf("lost %d", 2);
    // Removes only an empty folder, so it also shows that nothing was put inside.
    fs::remove(path);
    fs::rename(path.native() + ".aside", path);
    EXPECT_EQ(ReadTextFile(path), content);
}

TEST(FileLog, PastTheLimitTheLogBecomesThePreviousOneAndANewOneBegins)
{
    const std::string filler(1000, 'x');
    CFileLog::Write("first entry");
    std::size_t written = 0;
    // Only the filler is counted, so the real bytes, with prefix and number, pass twice the limit
    // for certain.
    for (int i = 0; written <= 2 * kLogFileLimit; ++i) { // two rollovers
        CFileLog::Write("entry " + std::to_string(i) + " " + filler);
        written += filler.size();
    }
    CFileLog::Write("newest entry");

    const auto previous = CFileLog::GetPath().parent_path() / kPreviousLogFileName;
    ASSERT_TRUE(fs::exists(previous));
    // The file is moved aside before an entry would take it past the limit, so even the finished
    // one stays within it.
    EXPECT_LE(fs::file_size(previous), kLogFileLimit);
    EXPECT_LT(LogSize(), kLogFileLimit);
    const auto current = ReadTextFile(CFileLog::GetPath());
    EXPECT_NE(current.find("newest entry"), std::string::npos);
    // The previous file ends with a whole entry; the oldest entries are gone.
    const auto old = ReadTextFile(previous);
    // The second rollover replaced the first previous file, and the oldest entries went with it.
    EXPECT_EQ(old.find("first entry"), std::string::npos);
    EXPECT_EQ(old.back(), '\n');
    EXPECT_EQ(current.find("first entry"), std::string::npos);
    EXPECT_EQ((fs::status(previous).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
}
