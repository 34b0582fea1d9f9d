/*
 * Runs CIniFile on real files below m_folder and checks both what is read back and what lies on
 * the disk. A write replaces the file by a rename, so the tests use inode numbers, permissions and
 * the folder's entries to tell a replaced file from an untouched one. Failures() gives the
 * reported failures, which the tests count and search. Other programs are played by changing the
 * file directly, and rival writers by threads that each have a CIniFile of their own on one path.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "PrefsTestSupport.h"
#include "platform/IniFile.h"
#include "support/FakeTime.h"
#include "support/FileText.h"

namespace fs = std::filesystem;

namespace {

class IniFileTest : public PrefsTestBase {};

// Gives back all that the script prints, with error output mixed in, so a Python error shows up in
// the caller's comparison. The script and the path stand in single quotes on the command line, so
// neither may contain one. If the command cannot be started, the result is empty.
std::string RunPython(const std::string& script, const fs::path& file)
{
    const std::string command = Python3() + " -c '" + script + "' '" + file.string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        // A pass reads at most 255 characters; longer lines are joined piece by piece.
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

} // namespace

TEST_F(IniFileTest, FirstWriteCreatesAPrivateFileButNoFolder)
{
    const auto path = m_folder / "Preferences.ini";
    CIniFile file(path);
    // Reading a file that does not exist gives the default and must not create the file.
    EXPECT_EQ(file.GetInt("Preferences", "key05", 4), 4);
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(file.WriteString("Preferences", "key05", L"3"));
    EXPECT_EQ(ReadFile(path), "[Preferences]\nkey05=3\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves the permission bits alone; 0600 lets the owner read and write and nobody
    // else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(file.GetInt("Preferences", "key05", 4), 3);

    // A file made readable by others is private again after the next write.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    ASSERT_TRUE(file.WriteString("Preferences", "key06", L"1"));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Here the folder itself is missing: the write fails instead of creating it.
    CIniFile nowhere(m_folder / "missing" / "Preferences.ini");
    EXPECT_FALSE(nowhere.WriteString("Preferences", "key05", L"3"));
    EXPECT_FALSE(fs::exists(m_folder / "missing"));
    // Only the failed write is reported; the read at the top, when there was no file yet, is not a
    // failure.
    ASSERT_EQ(Failures().size(), 1u);
    EXPECT_NE(Failures()[0].find("missing/Preferences.ini"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(m_folder) || fs::directory_iterator(m_folder)->path() == path);
}

TEST_F(IniFileTest, AWriteThatChangesNothingLeavesTheFileAlone)
{
    const auto path = m_folder / "Preferences.ini";
    CIniFile file(path);
    const std::uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(file.WriteString("Preferences", "key65", L"2"));
    ASSERT_TRUE(file.WriteStruct("Preferences", "key33", bytes));
    const auto inode = [&path] {
        struct stat st {};
        // This is EXPECT because ASSERT would return without a value, which a lambda with a result
        // cannot do.
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_ino;
    };
    const auto written = inode();

    // Every write replaces the file by a rename, so the same inode means no write.
    ASSERT_TRUE(file.WriteString("Preferences", "key65", L"2"));
    ASSERT_TRUE(file.WriteStruct("Preferences", "key33", bytes));
    EXPECT_EQ(inode(), written);
    ASSERT_TRUE(file.WriteString("Preferences", "key65", L"3"));
    // The new file exists beside the old one until the rename, so the two cannot have the same
    // inode number.
    EXPECT_NE(inode(), written);
    EXPECT_EQ(file.GetInt("Preferences", "key65", 0), 3);
}

TEST_F(IniFileTest, AFailedWriteKeepsTheOldFile)
{
    const auto path = m_folder / "Preferences.ini";
    CIniFile file(path);
    ASSERT_TRUE(file.WriteString("Preferences", "key17", L"someone@example.com"));
    const std::string before = ReadFile(path);

    // Files may not grow past a limit that the new file exceeds (the log,
    // which reports the failure, stays below it).
    const auto logSize = fs::exists(CFileLog::GetPath()) ? fs::file_size(CFileLog::GetPath()) : 0;
    // By default this signal ends the process when a write passes the size limit; ignored, it lets
    // the write fail with an error that can be handled.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. With a log of 10000
    // bytes the limit is 14096, while the value written below has 75536 characters.
    small.rlim_cur = logSize + 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is stored and checked later, so that the limit and the signal are restored before
    // a failed check can leave the test.
    const bool written = file.WriteString("Preferences", "key57", std::wstring(logSize + 64 * 1024, L'x'));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(path), before);
    // The object that failed to write still gives the old value as well, so the refused change did
    // not stay in memory.
    EXPECT_EQ(file.GetString("Preferences", "key17", L""), L"someone@example.com");
    ASSERT_EQ(Failures().size(), 1u);
    // The report names the file but must not contain the stored text.
    EXPECT_EQ(Failures()[0].find("someone"), std::string::npos);
    EXPECT_NE(Failures()[0].find("Preferences.ini"), std::string::npos);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_folder))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverReplaced)
{
    // A folder where the file should be.
    const auto folderPath = m_folder / "AFolder.ini";
    fs::create_directory(folderPath);
    CIniFile folderFile(folderPath);
    EXPECT_EQ(folderFile.GetInt("S", "k", 5), 5);
    // Taking an unreadable file for an empty one would replace it with a file that holds only this
    // key.
    EXPECT_FALSE(folderFile.WriteString("S", "k", L"1"));
    EXPECT_TRUE(fs::is_directory(folderPath));

    // A file far too large to be a settings file.
    const auto hugePath = m_folder / "Huge.ini";
    WriteFile(hugePath, "[S]\nk=1\n" + std::string(CIniFile::kMaxFileSize, ';'));
    CIniFile huge(hugePath);
    // The file does hold k=1 near its start, so 5 shows that nothing of it was used.
    EXPECT_EQ(huge.GetInt("S", "k", 5), 5);
    EXPECT_FALSE(huge.WriteString("S", "k", L"2"));
    // The section and key lines before the filler take 8 bytes.
    EXPECT_EQ(fs::file_size(hugePath), CIniFile::kMaxFileSize + 8);
    // Each of the two files was read once and written once, yet there are two reports and not
    // four.
    EXPECT_EQ(Failures().size(), 2u);
}

TEST_F(IniFileTest, ReadsSeeEveryChangeOfTheFile)
{
    const auto path = m_folder / "Preferences.ini";
    CIniFile file(path);
    ASSERT_TRUE(file.WriteString("Preferences", "key05", L"1"));
    // Content is kept only once the file has been left alone for a while:
    // the clock moves on instead of the test waiting.
    const auto realNow =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The time is in nanoseconds, so this is three seconds after the real time.
    CScopedFakeTime later(realNow + 3'000'000'000);
    // Several reads in a row let the later ones come from kept content, which the change below
    // must then make useless.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(file.GetInt("Preferences", "key05", 0), 1);

    // Changed in place by another program: same size, same modification time.
    const auto stamp = fs::last_write_time(path);
    WriteFile(path, "[Preferences]\nkey05=2\n");
    // With its old time put back, the file has the same size and time as before; a check of those
    // two alone would still give 1.
    fs::last_write_time(path, stamp);
    EXPECT_EQ(file.GetInt("Preferences", "key05", 0), 2);

    // Changed twice in a row, without a pause, by another program.
    WriteFile(path, "[Preferences]\nkey05=3\n");
    EXPECT_EQ(file.GetInt("Preferences", "key05", 0), 3);
    WriteFile(path, "[Preferences]\nkey05=4\n");
    EXPECT_EQ(file.GetInt("Preferences", "key05", 0), 4);

    // Our own writes in quick succession.
    for (int value = 5; value < 10; ++value) {
        // The values 5 to 9 have one digit each, so the size of the file never shows that it
        // changed.
        ASSERT_TRUE(file.WriteString("Preferences", "key05", std::to_wstring(value)));
        EXPECT_EQ(file.GetInt("Preferences", "key05", 0), value);
    }

    // Removed: the defaults again.
    fs::remove(path);
    // The last value was 9; getting it here would mean that old content outlived the file.
    EXPECT_EQ(file.GetInt("Preferences", "key05", 0), 0);
}

TEST_F(IniFileTest, ConcurrentWritersLoseNothing)
{
    const auto path = m_folder / "Preferences.ini";
    constexpr int kThreads = 8;
    constexpr int kKeysPerThread = 3;
    constexpr int kRounds = 6;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &path] {
            // The threads share no object, only the path, so it is up to the file handling to keep
            // their changes apart.
            CIniFile file(path);
            for (int round = 0; round < kRounds; ++round) {
                for (int k = 0; k < kKeysPerThread; ++k) {
                    // Each thread has its own range of keys: thread 2 writes key6, key7 and key8.
                    // Together the threads write 24 different keys.
                    const std::string key = "key" + std::to_string(t * kKeysPerThread + k);
                    ASSERT_TRUE(file.WriteString("Preferences", key, std::to_wstring(round * 1000 + t)));
                    // Readers meanwhile always see a whole file.
                    (void)file.GetInt("Preferences", "key0", 0);
                }
            }
        });
    }
    // The final values can be checked only after every thread has finished.
    for (auto& thread : threads)
        thread.join();

    CIniFile file(path);
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysPerThread; ++k) {
            const std::string key = "key" + std::to_string(t * kKeysPerThread + k);
            // Each key must hold its value from the last round, such as 5002 for thread 2. A
            // writer that started from old content would drop another thread's key or bring back
            // an earlier round.
            EXPECT_EQ(file.GetInt("Preferences", key, -1), (kRounds - 1) * 1000 + t) << key;
        }
    }
    // Python's own parser finds one section with every key once.
    const std::string script = "import configparser, sys\n"
                               "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
                               "c.optionxform = str\n"
                               "c.read_file(open(sys.argv[1], encoding=\"utf-8\"))\n"
                               "print(c.sections(), len(c[\"Preferences\"]))";
    // In strict mode the parser raises an error on a repeated section or key, and the error text
    // would then spoil this comparison. The expected output is "['Preferences'] 24".
    EXPECT_EQ(RunPython(script, path), "['Preferences'] " + std::to_string(kThreads * kKeysPerThread) + "\n");
    EXPECT_TRUE(Failures().empty());
}
