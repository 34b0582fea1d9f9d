#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Dispatcher.h"

// A window thread run by hand: posted tasks wait in a queue until the test
// runs them. The thread that made the loop is its window thread.
class CFakeDispatchLoop : public IDispatchLoop {
public:
    void Post(std::function<void()> task) override;
    bool IsWindowThread() const override { return std::this_thread::get_id() == m_windowThread; }
    void Close() override { m_closed = true; }

    // Runs the queued tasks, including those they post, on the calling
    // thread; returns how many ran.
    int RunPending();
    // Waits until `count` tasks are queued (posted by other threads); false
    // when that does not happen within a generous guard time.
    bool WaitForQueued(std::size_t count);
    std::size_t QueuedCount() const;
    // A window thread's turn while workers run: runs what is queued, then
    // waits a moment for the next post. Returns how many ran.
    int RunPendingOrWait();
    bool WasClosed() const { return m_closed; }

private:
    const std::thread::id m_windowThread = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_queue;
    bool m_closed = false;
};

// Installs a dispatcher over a fake loop for one test and puts back the one
// it replaced.
class CScopedFakeDispatcher {
public:
    CScopedFakeDispatcher();
    ~CScopedFakeDispatcher();
    CScopedFakeDispatcher(const CScopedFakeDispatcher&) = delete;
    CScopedFakeDispatcher& operator=(const CScopedFakeDispatcher&) = delete;

    CFakeDispatchLoop& Loop() { return *m_loop; }
    CDispatcher& Dispatcher() { return *m_dispatcher; }

private:
    std::shared_ptr<CFakeDispatchLoop> m_loop;
    std::shared_ptr<CDispatcher> m_dispatcher;
    std::shared_ptr<CDispatcher> m_old;
};
