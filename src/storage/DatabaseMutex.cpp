#include "storage/DatabaseMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileLog.h"

namespace {

// One acquisition of the owning thread: the lock file it locked, or -1 when
// an outer acquisition already holds that file.
struct Held {
    std::filesystem::path lockFile;
    int fd = -1;
};

// A recursive lock with a time-out built from a plain mutex and a condition
// variable, which the thread sanitizer understands (it does not see the timed
// lock of std::recursive_timed_mutex).
struct LockState {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner; // guarded by mutex
    // Touched only by the owning thread.
    std::vector<Held> held;
};

LockState& MutexState()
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

bool TakeInProcess(LockState& state, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(state.mutex);
    const auto self = std::this_thread::get_id();
    if (state.owner == self)
        return true;
    if (!state.released.wait_until(lock, deadline, [&] { return state.owner == std::thread::id(); }))
        return false;
    state.owner = self;
    return true;
}

void LeaveInProcess(LockState& state)
{
    {
        std::lock_guard lock(state.mutex);
        state.owner = std::thread::id();
    }
    state.released.notify_one();
}

// Opens and locks the lock file; -1 (after logging why) on failure.
int LockVaultFile(const std::filesystem::path& lockFile, std::chrono::steady_clock::time_point deadline)
{
    const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        CFileLog::Write("The database lock file cannot be opened: " + lockFile.string() + ": " + std::strerror(errno));
        return -1;
    }
    if (!LockFile(fd, deadline)) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK || error == EINTR)
            CFileLog::Write("The database is locked by another program: " + lockFile.string());
        else
            CFileLog::Write("The database lock file cannot be locked: " + lockFile.string() + ": " +
                            std::strerror(error));
        return -1;
    }
    return fd;
}

} // namespace

std::filesystem::path CDatabaseMutex::LockFileFor(const std::filesystem::path& vaultFile)
{
    if (vaultFile.empty() || !vaultFile.has_filename())
        return {};
    // Beside the file itself, whichever link led to it.
    std::error_code error;
    std::filesystem::path lockFile = std::filesystem::weakly_canonical(vaultFile, error);
    if (error)
        lockFile = vaultFile;
    lockFile += ".lock";
    return lockFile;
}

bool CDatabaseMutex::Acquire(const std::filesystem::path& vaultFile, std::chrono::milliseconds timeout)
{
    const auto lockFile = LockFileFor(vaultFile);
    if (lockFile.empty()) {
        LogPrintf("The database lock needs the vault's path");
        return false;
    }
    auto& state = MutexState();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!TakeInProcess(state, deadline)) {
        LogPrintf("The database is in use by another thread");
        return false;
    }
    const bool outerHolds =
        std::any_of(state.held.begin(), state.held.end(), [&](const Held& held) { return held.lockFile == lockFile; });
    int fd = -1;
    if (!outerHolds) {
        fd = LockVaultFile(lockFile, deadline);
        if (fd < 0) {
            if (state.held.empty())
                LeaveInProcess(state);
            return false;
        }
    }
    state.held.push_back({lockFile, fd});
    return true;
}

void CDatabaseMutex::Release()
{
    auto& state = MutexState();
    if (state.held.empty())
        return;
    const int fd = state.held.back().fd;
    state.held.pop_back();
    if (fd >= 0) {
        flock(fd, LOCK_UN);
        close(fd);
    }
    if (state.held.empty())
        LeaveInProcess(state);
}
