#include "VaultFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/FileLog.h"
#include "storage/DatabaseMutex.h"
#include "support/LockingProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string LogTail(std::uintmax_t from)
{
    std::ifstream in(CFileLog::GetPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().substr(std::min<std::size_t>(from, text.str().size()));
}

std::uintmax_t LogSize()
{
    std::error_code error;
    const auto size = fs::file_size(CFileLog::GetPath(), error);
    return error ? 0 : size;
}

} // namespace

// Two processes with different environments still meet at the same lock:
// it lies beside the vault file, reached directly or through a link.
TEST_F(VaultTest, TheLockIsTheVaultsWhateverTheEnvironment)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
    }
    EXPECT_EQ(CDatabaseMutex::LockFileFor(VaultPath()).parent_path(), fs::canonical(folder));
    const fs::path link = folder / "link.tdb";
    fs::create_symlink(VaultPath(), link);
    EXPECT_EQ(CDatabaseMutex::LockFileFor(link), CDatabaseMutex::LockFileFor(VaultPath()));

    {
        // The lock file as a process with other temporary, runtime and home
        // folders finds it; the other process then only takes it.
        const fs::path elsewhere = folder / "elsewhere";
        fs::create_directories(elsewhere);
        std::vector<std::pair<const char*, std::string>> saved;
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value != nullptr ? value : "");
            setenv(name, elsewhere.c_str(), 1);
        }
        const fs::path lockFile = CDatabaseMutex::LockFileFor(link);
        for (const auto& [name, value] : saved)
            value.empty() ? unsetenv(name) : setenv(name, value.c_str(), 1);
        CLockingProcess other({lockFile});
        ASSERT_TRUE(other.Held());
        CDatabaseObj db(VaultPath());
        db.SetMutexTimeout(100ms);
        EXPECT_EQ(db.Load(), CDatabaseObj::kLoadLockTimeout);
        EXPECT_FALSE(db.SaveAll());
    }
    CDatabaseObj db(VaultPath());
    EXPECT_EQ(db.Load(), CDatabaseObj::kLoadOk);
}

// A lock file that cannot be opened is a failure with its reason, never a
// lock that silently keeps nobody out.
TEST_F(VaultTest, ALockFileThatCannotBeOpenedFailsTheLoadAndTheSave)
{
    {
        CDatabaseObj db(VaultPath());
        Fill(db);
        ASSERT_TRUE(db.SaveAll());
    }
    const std::string before = FileBytes();
    const fs::path lockFile = CDatabaseMutex::LockFileFor(VaultPath());
    for (const bool asFolder : {true, false}) {
        SCOPED_TRACE(asFolder ? "a folder" : "a dangling link");
        fs::remove_all(lockFile);
        if (asFolder)
            fs::create_directory(lockFile);
        else
            fs::create_symlink(folder / "nowhere", lockFile);
        const auto logStart = LogSize();

        EXPECT_FALSE(CDatabaseMutex::Acquire(VaultPath(), 50ms));
        CDatabaseObj db(VaultPath());
        db.SetMutexTimeout(50ms);
        EXPECT_EQ(db.Load(), CDatabaseObj::kLoadLockTimeout);
        EXPECT_FALSE(db.SaveAll());
        EXPECT_NE(LogTail(logStart).find("lock file cannot be opened: " + lockFile.string()), std::string::npos);
    }
    EXPECT_EQ(FileBytes(), before);
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// The owning thread may take the lock again, also for another vault (whose
// file it then locks too); other threads wait, and the lock orders them.
TEST_F(VaultTest, TheLockIsRecursiveForItsThreadAndExcludesOthers)
{
    const fs::path second = folder / "second" / "TarnwickDatabase.tdb";
    fs::create_directories(second.parent_path());
    ASSERT_TRUE(CDatabaseMutex::Acquire(VaultPath()));
    ASSERT_TRUE(CDatabaseMutex::Acquire(VaultPath(), 0ms));
    ASSERT_TRUE(CDatabaseMutex::Acquire(second, 0ms));
    {
        CLockingProcess other({CDatabaseMutex::LockFileFor(second)});
        EXPECT_FALSE(other.Held()); // the nested acquisition locked that file
    }
    std::thread([&] { EXPECT_FALSE(CDatabaseMutex::Acquire(VaultPath(), 20ms)); }).join();
    CDatabaseMutex::Release();
    CDatabaseMutex::Release();
    std::thread([&] { EXPECT_FALSE(CDatabaseMutex::Acquire(second, 20ms)); }).join();
    CDatabaseMutex::Release();

    // Unsynchronised counting is safe only if the lock orders the threads.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                ASSERT_TRUE(CDatabaseMutex::Acquire(t % 2 ? VaultPath() : second));
                ASSERT_TRUE(CDatabaseMutex::Acquire(VaultPath()));
                ++counter;
                CDatabaseMutex::Release();
                CDatabaseMutex::Release();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 200);
}
