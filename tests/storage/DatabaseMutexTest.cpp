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

// A process of its own that holds the vault's lock until killed. It runs with
// other temporary, runtime and home folders than this one.
class OtherProcessHolder {
public:
    explicit OtherProcessHolder(const fs::path& vault, const fs::path& otherPlaces)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        m_pid = fork();
        if (m_pid == 0) {
            fs::create_directories(otherPlaces);
            for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "HOME", "XDG_CONFIG_HOME"})
                setenv(name, otherPlaces.c_str(), 1);
            // The forked copy of this process's in-process lock says nothing
            // here: the file lock is taken directly.
            const int fd = open(CDatabaseMutex::LockFileFor(vault).c_str(), O_RDWR | O_CREAT, 0600);
            const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            (void)!write(ready[1], held ? "y" : "n", 1);
            pause();
            _exit(0);
        }
        char answer = 0;
        EXPECT_EQ(read(ready[0], &answer, 1), 1);
        m_held = answer == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~OtherProcessHolder()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    bool Held() const { return m_held; }

private:
    pid_t m_pid = -1;
    bool m_held = false;
};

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
        OtherProcessHolder other(link, folder / "elsewhere");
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
        OtherProcessHolder other(second, folder / "elsewhere");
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
