/*
 * Queues posted tasks and runs them only when a test asks, so the test decides when window-thread
 * work happens. Post may come from any thread and wakes the waiting methods; running takes tasks
 * in posting order. The scoped class puts a dispatcher over such a loop.
 */
#include "support/FakeDispatchLoop.h"

#include <chrono>

void CFakeDispatchLoop::Post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_posted.notify_all();
}

int CFakeDispatchLoop::RunPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return ran;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so a task can itself call Post; the loop then picks up the new
        // task in the same run.
        task();
        ++ran;
    }
}

bool CFakeDispatchLoop::WaitForQueued(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    // Only a guard against a hang; no test relies on the time.
    return m_posted.wait_for(lock, std::chrono::seconds(30), [&] { return m_queue.size() >= count; });
}

int CFakeDispatchLoop::RunPendingOrWait()
{
    const int ran = RunPending();
    if (ran == 0) {
        std::unique_lock lock(m_mutex);
        // A worker that ends posts nothing: the caller looks again soon.
        m_posted.wait_for(lock, std::chrono::milliseconds(5), [&] { return !m_queue.empty(); });
    }
    // Still 0 when a task arrived during the wait; the next call runs it.
    return ran;
}

std::size_t CFakeDispatchLoop::QueuedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

CScopedFakeDispatcher::CScopedFakeDispatcher()
    : m_loop(std::make_shared<CFakeDispatchLoop>()), m_dispatcher(std::make_shared<CDispatcher>(m_loop)),
      m_old(GetDispatcher())
{
    InstallDispatcher(m_dispatcher);
}

CScopedFakeDispatcher::~CScopedFakeDispatcher()
{
    // The dispatcher is closed before the earlier one returns, while it is still the installed
    // one.
    m_dispatcher->Close();
    InstallDispatcher(m_old);
}
