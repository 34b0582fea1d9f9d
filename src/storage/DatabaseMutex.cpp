#include "storage/DatabaseMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/FileLog.h"
#include "platform/prefs/AppPrefMgr.h"

namespace {

struct LockState {
    std::recursive_timed_mutex inProcess;
    std::mutex pathMutex;
    std::filesystem::path path;
    // Touched only by the thread that holds inProcess.
    int depth = 0;
    int fd = -1;
};

LockState& State()
{
    static LockState state;
    return state;
}

// Polls the file lock: flock itself cannot wait with a timeout.
bool LockFile(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::filesystem::path CDatabaseMutex::GetLockFilePath()
{
    auto& state = State();
    {
        std::lock_guard lock(state.pathMutex);
        if (!state.path.empty())
            return state.path;
    }
    const auto folder = CAppPrefMgr::GetInstance()->GetTempFolder();
    if (folder.empty())
        return {};
    return folder / (std::string(kDatabaseMutexName) + ".lock");
}

void CDatabaseMutex::SetLockFilePath(std::filesystem::path path)
{
    std::lock_guard lock(State().pathMutex);
    State().path = std::move(path);
}

bool CDatabaseMutex::Acquire(std::chrono::milliseconds timeout)
{
    auto& state = State();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!state.inProcess.try_lock_until(deadline))
        return false;
    if (state.depth == 0) {
        const auto path = GetLockFilePath();
        const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Without a lock file other processes cannot be kept out; this
            // process still is.
            CFileLog::Write("Database lock file unavailable: " + path.string() + ": " + std::strerror(errno));
        } else if (!LockFile(fd, deadline)) {
            close(fd);
            state.inProcess.unlock();
            return false;
        }
        state.fd = fd;
    }
    ++state.depth;
    return true;
}

void CDatabaseMutex::Release()
{
    auto& state = State();
    if (--state.depth == 0 && state.fd >= 0) {
        flock(state.fd, LOCK_UN);
        close(state.fd);
        state.fd = -1;
    }
    state.inProcess.unlock();
}
