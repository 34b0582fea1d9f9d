/*
 * Tests the stored list of share ids, which keeps 32-bit ids one per line in a text file and a
 * copy in memory. The cases drive a list object through Add, Remove, Contains and Clear, then
 * compare the file's exact bytes with what that object, or a new one on the same path, reports.
 * The list reads its file at first use, so log offsets are taken before that use and the log is
 * searched after it. Most cases work in a scratch folder, but the last uses the process-wide
 * instances and erases the program's local data folder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cloudsync/StoredShares.h"
#include "platform/FileLog.h"
#include "prefs/AppPrefMgr.h"
#include "support/FileSizeLimit.h"
#include "support/FileText.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const fs::path& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is in the file when
    // the function returns. Binary mode keeps "\n" and "\r\n" as given.
    std::ofstream(path, std::ios::binary) << text;
}

std::uintmax_t LogSize()
{
    std::error_code error;
    // The error_code overload does not throw when there is no log yet; the 0 returned then makes
    // LogSince take the log from its start.
    const auto size = fs::file_size(CFileLog::GetPath(), error);
    return error ? 0 : size;
}

std::string LogSince(std::uintmax_t from)
{
    const std::string text = ReadWholeFile(CFileLog::GetPath());
    // substr throws when the start is past the end, so an offset beyond a log that has become
    // shorter is clamped and gives an empty string.
    return text.substr(std::min<std::size_t>(from, text.size()));
}

class StoredSharesTest : public ::testing::Test {
protected:
    CScratchFolder scratch;
    // Built from scratch, so it must stay declared after it: members are initialised in
    // declaration order.
    const fs::path file = scratch / kStoredSharesFileName;
};

TEST_F(StoredSharesTest, TheListSurvivesARestart)
{
    // Made before the file: it reads the file at its first use.
    CStoredShares later(file);
    {
        CStoredShares shares(file);
        shares.Add(17);
        shares.Add(-3);
        shares.Add(17);
        shares.Add(40);
        shares.Remove(-3);
        // Read while shares is still alive, so the changes must reach the file without waiting for
        // the destructor. The second 17 adds no line, and the order of adding is kept.
        EXPECT_EQ(ReadWholeFile(file), "17\n40\n");
    }
    CStoredShares restarted(file);
    EXPECT_TRUE(restarted.Contains(17));
    EXPECT_TRUE(restarted.Contains(40));
    EXPECT_FALSE(restarted.Contains(-3));
    EXPECT_TRUE(later.Contains(40));

    // With nothing left there is no file.
    restarted.Remove(17);
    restarted.Remove(40);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(CStoredShares(file).Contains(17));
}

TEST(StoredShareIds, DamagedLinesAreSkippedAndTheRestKept)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // ids is the expected result in file order without repeats; whole turns false once a line is
    // neither blank nor an id in range. "17\nabc\n40\n" thus gives {17, 40} and false, while
    // 2147483648, one above kMax, gives nothing.
    const struct {
        std::string text;
        std::vector<std::int32_t> ids;
        bool whole;
    } cases[] = {
        {"", {}, true},
        {"17\n40\n", {17, 40}, true},
        {"17\n40", {17, 40}, true},
        {"\n\n 17 \r\n\t40\t\n\n", {17, 40}, true},
        {"17\n17\n", {17}, true},
        {"-5\n2147483647\n-2147483648\n", {-5, kMax, kMin}, true},
        {"17\nabc\n40\n", {17, 40}, false},
        {"2147483648\n-2147483649\n", {}, false},
        {"+5\n0x10\n5a\n1 2\n1.5\n-\n", {}, false},
        {std::string("17\0\n40", 6), {40}, false},
        {"\xff\xfe\n1\xff\n", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with a leftover 99, so a parser that appended to the vector instead of replacing
        // its content would fail every case.
        std::vector<std::int32_t> ids{99};
        EXPECT_EQ(ParseStoredShareIds(c.text, ids), c.whole);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(StoredSharesTest, ADamagedOrUnreadableFileCountsAsEmptyAndIsLogged)
{
    {
        WriteText(file, "17\nnot an id\n40\n");
        const auto logStart = LogSize();
        CStoredShares shares(file);
        EXPECT_TRUE(shares.Contains(17));
        EXPECT_TRUE(shares.Contains(40));
        EXPECT_NE(LogSince(logStart).find("no reference id"), std::string::npos);
        shares.Add(5);
        // The change rewrites the file from the ids that were kept, so the damaged line is gone.
        EXPECT_EQ(ReadWholeFile(file), "17\n40\n5\n");
        fs::remove(file);
    }
    // Unreadable: kept aside, not written over at the next change.
    const auto tooLong = [this] { WriteText(file, std::string(kMaxStoredSharesFileSize + 1, '7')); };
    const auto folder = [this] { fs::create_directory(file); };
    for (const auto& make : {std::function<void()>(tooLong), std::function<void()>(folder)}) {
        make();
        fs::path aside = file;
        // += extends the file name itself; / would name an entry below it.
        aside += ".unreadable";
        const auto logStart = LogSize();
        CStoredShares shares(file);
        EXPECT_FALSE(shares.Contains(7));
        EXPECT_NE(LogSince(logStart).find("cannot be read"), std::string::npos);
        EXPECT_TRUE(fs::exists(aside));
        shares.Add(5);
        EXPECT_TRUE(CStoredShares(file).Contains(5));
        // remove_all, because in the second round the path set aside is a folder. Both paths must
        // be free before the next round.
        fs::remove_all(aside);
        fs::remove(file);
    }
}

TEST_F(StoredSharesTest, AFailedWriteKeepsTheFileWholeAndMemoryTheChange)
{
    CStoredShares shares(file);
    shares.Add(1);
    {
        // Room for the old list only, as on a full disk.
        const CScopedFileSizeLimit limit(4);
        // The new list "1\n123456\n" takes 9 bytes, and "123456\n" after the removal takes 7. Both
        // exceed the limit of 4, so neither write can finish, while the old "1\n" takes 2.
        shares.Add(123456);
        shares.Remove(1);
        EXPECT_TRUE(shares.Contains(123456));
        EXPECT_FALSE(shares.Contains(1));
        EXPECT_EQ(ReadWholeFile(file), "1\n");
    }
    // No temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
    // The next use writes what memory holds.
    EXPECT_TRUE(shares.Contains(123456));
    // The limit ended with its block, and the only call since was Contains: a lookup also retries
    // a write that failed earlier.
    EXPECT_EQ(ReadWholeFile(file), "123456\n");
}

TEST_F(StoredSharesTest, ClearRemovesTheFile)
{
    CStoredShares shares(file);
    shares.Add(17);
    shares.Clear();
    EXPECT_FALSE(shares.Contains(17));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(CStoredShares(file).Contains(17));
}

// Logout, Reset and the failed-attempt limit all erase through
// DeleteLocalData; the program's list must not outlive its file.
TEST(ProgramStoredShares, ErasingTheLocalDataForgetsThem)
{
    const auto manager = CAppPrefMgr::GetInstance();
    const fs::path file = manager->GetAppDataFolder() / kStoredSharesFileName;
    auto& shares = CStoredShares::GetInstance();
    shares.Add(77);
    // Without a file here, the check for its absence at the end would prove nothing.
    ASSERT_TRUE(fs::exists(file));

    EXPECT_TRUE(manager->DeleteLocalData().empty());
    CFileLog::Reopen(); // the erase closed this process's log
    manager->CreateFolders();
    // Asked of the same instance that added 77, so its memory must have been dropped too. The file
    // is checked afterwards because a lookup can write the list, which would bring the file back.
    EXPECT_FALSE(shares.Contains(77));
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
