/*
 * Passes closures to the window thread through an IDispatchLoop and lets other threads wait for
 * them to finish. Each queued closure holds the Shared block, so it can still check for closing
 * after the CDispatcher itself has been destroyed. One mutex guards the closed flag and the state
 * of every waiting call, and neither the loop nor a task is called while it is held. A
 * process-wide slot hands out the current dispatcher, with an inline one as the default.
 */
#include "platform/Dispatcher.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/SharedSlot.h"

struct CDispatcher::Shared {
    std::shared_ptr<IDispatchLoop> loop;
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
};

namespace {

// A call goes from Queued to Running to Done, or from Queued to Dropped. Changes are made under
// the Shared mutex, so the waiter and the window thread agree on whether the task may still start.
enum class CallState { Queued, Running, Done, Dropped };

struct Call {
    CallState state = CallState::Queued;
    std::exception_ptr error;
};

// Without a window loop there is no other thread to hand work to.
class CInlineLoop final : public IDispatchLoop {
public:
    void Post(std::function<void()> task) override { task(); }
    bool IsWindowThread() const override { return true; }
};

} // namespace

CDispatcher::CDispatcher(std::shared_ptr<IDispatchLoop> loop) : m_shared(std::make_shared<Shared>())
{
    m_shared->loop = std::move(loop);
}

CDispatcher::~CDispatcher()
{
    Close();
}

void CDispatcher::Post(std::function<void()> task)
{
    // An empty function is refused here because calling it later would throw on the window thread.
    if (IsClosed() || !task)
        return;
    // The loop is called outside our lock: an inline loop runs the task at
    // once, and the task may post again.
    m_shared->loop->Post([shared = m_shared, task = std::move(task)] {
        {
            // Checked again when the task's turn comes, since Close may have run while it was
            // queued.
            std::lock_guard lock(shared->mutex);
            if (shared->closed)
                return;
        }
        task();
    });
}

bool CDispatcher::RunAndWait(const std::function<void()>& task)
{
    if (IsClosed())
        return false;
    // Queuing here and then waiting would block the very thread that has to run the task.
    if (IsWindowThread()) {
        task();
        return true;
    }
    auto call = std::make_shared<Call>();
    // The task is referenced, not copied: this frame waits until it has run
    // or can no longer start.
    m_shared->loop->Post([shared = m_shared, call, &task] {
        {
            std::lock_guard lock(shared->mutex);
            // After the waiter has given up, `task` refers to a frame that is gone, so the state
            // must be tested before the task is touched.
            if (shared->closed || call->state != CallState::Queued) {
                call->state = CallState::Dropped;
                return;
            }
            call->state = CallState::Running;
        }
        try {
            task();
        } catch (...) {
            // Stored before the state becomes Done, so the waiter finds it complete and the
            // exception does not pass through the loop.
            call->error = std::current_exception();
        }
        {
            std::lock_guard lock(shared->mutex);
            call->state = CallState::Done;
        }
        shared->changed.notify_all();
    });

    std::unique_lock lock(m_shared->mutex);
    // Closing ends the wait only for a task that has not started. A running one still uses the
    // caller's frame and has to finish first.
    m_shared->changed.wait(lock, [&] {
        return call->state == CallState::Done || call->state == CallState::Dropped ||
               (m_shared->closed && call->state == CallState::Queued);
    });
    if (call->state != CallState::Done) {
        call->state = CallState::Dropped;
        return false;
    }
    lock.unlock();
    if (call->error)
        std::rethrow_exception(call->error);
    return true;
}

void CDispatcher::Close()
{
    {
        // Only the first call gets past this block, so the loop is closed once by this dispatcher.
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->closed)
            return;
        m_shared->closed = true;
    }
    m_shared->changed.notify_all();
    m_shared->loop->Close();
}

bool CDispatcher::IsClosed() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->closed;
}

bool CDispatcher::IsWindowThread() const
{
    return m_shared->loop->IsWindowThread();
}

namespace {

CSharedSlot<CDispatcher>& DispatcherSlot()
{
    static CSharedSlot<CDispatcher> slot(std::make_shared<CDispatcher>(std::make_shared<CInlineLoop>()));
    return slot;
}

} // namespace

void InstallDispatcher(std::shared_ptr<CDispatcher> dispatcher)
{
    if (!dispatcher)
        dispatcher = std::make_shared<CDispatcher>(std::make_shared<CInlineLoop>());
    DispatcherSlot().Set(std::move(dispatcher));
}

std::shared_ptr<CDispatcher> GetDispatcher()
{
    return DispatcherSlot().Get();
}
