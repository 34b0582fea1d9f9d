#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// How work reaches the window thread. The window library binds this to the
// application's event queue; tests use a queue they run by hand.
class IDispatchLoop {
public:
    virtual ~IDispatchLoop() = default;
    // Queues `task` to run on the window thread after everything queued
    // before it. Called from any thread.
    virtual void Post(std::function<void()> task) = 0;
    virtual bool IsWindowThread() const = 0;
    // Shutdown: nothing more will be posted.
    virtual void Close() {}
};

// Hands work from any thread to the window thread. Workers never touch a
// window: they post a closure that finds its window when it runs, or wait
// for an answer from the window thread. After Close (shutdown) posts are
// dropped and waits return empty at once, so no worker hangs on a window
// thread that is gone.
class CDispatcher {
public:
    explicit CDispatcher(std::shared_ptr<IDispatchLoop> loop);
    ~CDispatcher();
    CDispatcher(const CDispatcher&) = delete;
    CDispatcher& operator=(const CDispatcher&) = delete;

    // Runs `task` later on the window thread; tasks posted by one thread run
    // in the order they were posted. Dropped after Close.
    void Post(std::function<void()> task);

    // Runs `fn` on the window thread and waits for it: its result, or
    // nothing when the dispatcher closed before it ran. On the window thread
    // it runs at once. An exception thrown by `fn` reaches the caller. A
    // `fn` returning void gives true when it ran.
    template <typename F> auto InvokeAndWait(F&& fn);

    // Drops what is queued and not yet started and releases every waiter; a
    // task already running is waited for.
    void Close();
    bool IsClosed() const;
    bool IsWindowThread() const;

private:
    struct Shared;
    // False when the task was dropped; rethrows what the task threw.
    bool RunAndWait(const std::function<void()>& task);

    std::shared_ptr<Shared> m_shared;
};

template <typename F> auto CDispatcher::InvokeAndWait(F&& fn)
{
    using Result = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<Result>) {
        return RunAndWait([&fn] { fn(); });
    } else {
        std::optional<Result> result;
        // `result` outlives the task: RunAndWait returns only once the task
        // finished or can no longer start.
        if (!RunAndWait([&fn, &result] { result.emplace(fn()); }))
            return std::optional<Result>{};
        return result;
    }
}

// The process-wide dispatcher. Until the window library installs one, every
// thread counts as the window thread and posts run at once.
void InstallDispatcher(std::shared_ptr<CDispatcher> dispatcher);
std::shared_ptr<CDispatcher> GetDispatcher();
