/*
 * Runs a cloud request on a detached thread while the installed window keeps the caller waiting,
 * or directly on the caller's thread when no window is installed. The answer comes back through a
 * shared, locked state that outlives whichever side leaves first.
 */
#include "security/ServiceWait.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "session/SessionState.h"
#include "platform/FileLog.h"
#include "platform/SecureMemory.h"

namespace {

std::mutex& WindowMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Access only with WindowMutex held.
ServiceWaitWindow& WindowSlot()
{
    static ServiceWaitWindow window;
    return window;
}

std::atomic<int> g_runningRequests{0};

// What the request's thread and the waiting thread share; the thread keeps
// it alive when nobody waits any more.
struct WaitState {
    std::mutex mutex;
    std::optional<LoginResult> result;
};

} // namespace

void SetServiceWaitWindow(ServiceWaitWindow window)
{
    std::lock_guard lock(WindowMutex());
    WindowSlot() = std::move(window);
}

LoginResult WaitForService(std::function<LoginResult()> request)
{
    ServiceWaitWindow window;
    {
        std::lock_guard lock(WindowMutex());
        // Copied out so that the lock is not held while the window runs.
        window = WindowSlot();
    }
    if (!window)
        return request();
    auto state = std::make_shared<WaitState>();
    // Counted before the thread starts, so a request is never running uncounted.
    ++g_runningRequests;
    std::thread([state, request = std::move(request)] {
        const LoginResult result = request();
        {
            std::lock_guard lock(state->mutex);
            state->result = result;
        }
        --g_runningRequests;
    }).detach();
    const auto finished = [state] {
        std::lock_guard lock(state->mutex);
        return state->result.has_value();
    };
    // Asking once more keeps an answer that arrived just as the person chose to go on offline.
    if (window(finished) || finished()) {
        std::lock_guard lock(state->mutex);
        return *state->result;
    }
    LogPrintf("The cloud service did not answer; the person went on offline");
    CSessionState::GetInstance().continuedOffline = 1;
    return {-1, false};
}

int RunningServiceRequests()
{
    return g_runningRequests.load();
}

void CheckUserWaiting()
{
    (void)WaitForService([] {
        // Locals of the request itself, since its thread may outlive the caller.
        bool resetPassword = false;
        int syncMethod = 0;
        return GetCloudClient()->CheckUser(resetPassword, syncMethod);
    });
}

LoginResult LoginWaiting(std::string_view entry)
{
    // The view may end with the caller; the shared copy lives as long as the request holds it.
    auto secret = std::make_shared<CSecretText>(entry);
    return WaitForService([secret] { return GetCloudClient()->Login(secret->View()); });
}
