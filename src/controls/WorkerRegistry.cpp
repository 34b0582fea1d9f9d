/*
 * Runs background work on threads kept in a list, at most one unfinished worker per kind except
 * Other. Each thread marks its own entry done under m_mutex as its last step and signals
 * m_changed; the waits watch for that mark, and ReapLocked later joins and removes the entry.
 * Stopping is cooperative: a worker ends only when its work returns, so one that ignores its stop
 * token outlasts the timeout.
 */
#include "controls/WorkerRegistry.h"

#include <algorithm>
#include <vector>

#include "platform/Dispatcher.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

CWorkerRegistry::~CWorkerRegistry()
{
    // The entries are moved out so that the threads are joined without the mutex, which each
    // worker still needs to mark itself done; joining under the lock would deadlock. Swapping
    // lists keeps the entries' addresses, so the workers' pointers stay good.
    std::list<Entry> entries;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        entries.swap(m_entries);
    }
    for (auto& entry : entries)
        entry.thread.request_stop();
    // jthread joins on destruction
}

// The lock is held until the thread is stored in its entry. Even work that returns at once has to
// wait for it before setting done, so no entry is reaped half built.
bool CWorkerRegistry::Start(WorkerKind kind, std::function<void(std::stop_token)> work)
{
    std::lock_guard lock(m_mutex);
    ReapLocked();
    if (m_closed)
        return false;
    if (kind != WorkerKind::Other &&
        std::any_of(m_entries.begin(), m_entries.end(), [kind](const Entry& e) { return e.kind == kind && !e.done; }))
        return false;
    Entry& entry = m_entries.emplace_back();
    entry.kind = kind;
    Entry* self = &entry; // std::list keeps the address until the entry is reaped
    entry.thread = std::jthread([this, self, work = std::move(work)](std::stop_token stop) {
        try {
            work(stop);
        } catch (...) {
            // a worker reports its own failures; nothing may escape the thread
        }
        std::lock_guard done(m_mutex);
        self->done = true;
        m_changed.notify_all();
    });
    return true;
}

void CWorkerRegistry::ReapLocked()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->done) {
            it->thread.join(); // the thread only returns from here on
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

bool CWorkerRegistry::IsRunning(WorkerKind kind) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [kind](const Entry& e) { return e.kind == kind && !e.done; });
}

bool CWorkerRegistry::IsAnyRunning() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.done; });
}

// Expects the lock held and returns with it held. Off the window thread it simply sleeps on
// m_changed. The window thread wakes every 5 ms at the latest to apply what has been handed over
// to the open database, so that this does not stand still while it waits.
bool CWorkerRegistry::WaitLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout, bool bounded,
                                 const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!GetDispatcher()->IsWindowThread()) {
        if (bounded)
            return m_changed.wait_until(lock, deadline, done);
        m_changed.wait(lock, done);
        return true;
    }
    constexpr std::chrono::milliseconds kSlice{5};
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (bounded && now >= deadline)
            return false;
        // Released while the changes are applied, so that workers can mark themselves done and
        // other threads can use the registry meanwhile.
        lock.unlock();
        if (const auto vault = PeekCurrentDatabase(); vault && vault->HasHandedOver())
            vault->ApplyHandedOver();
        lock.lock();
        (void)m_changed.wait_until(lock, bounded ? std::min(now + kSlice, deadline) : now + kSlice, done);
    }
    return true;
}

// Asks every match to stop before waiting, so they wind down side by side under one shared
// timeout. After a timeout the unfinished entries stay listed, and their kind still counts as
// running.
bool CWorkerRegistry::StopMatching(bool all, WorkerKind kind, std::chrono::milliseconds timeout,
                                   bool refuseLaterStarts)
{
    std::unique_lock lock(m_mutex);
    if (refuseLaterStarts)
        m_closed = true;
    const auto matches = [&](const Entry& e) { return all || e.kind == kind; };
    for (auto& entry : m_entries)
        if (matches(entry))
            entry.thread.request_stop();
    const bool ended = WaitLocked(lock, timeout, true, [&] {
        return std::none_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return matches(e) && !e.done; });
    });
    ReapLocked();
    return ended;
}

bool CWorkerRegistry::Stop(WorkerKind kind, std::chrono::milliseconds timeout)
{
    return StopMatching(false, kind, timeout, false);
}

bool CWorkerRegistry::StopAll(std::chrono::milliseconds timeout, bool refuseLaterStarts)
{
    // The kind is ignored here, because all is true.
    return StopMatching(true, WorkerKind::Other, timeout, refuseLaterStarts);
}

// Requests no stop and has no time limit. A worker must not call it for its own kind: its entry is
// not done until its work returns.
void CWorkerRegistry::Wait(WorkerKind kind)
{
    std::unique_lock lock(m_mutex);
    (void)WaitLocked(lock, {}, false, [&] {
        return std::none_of(m_entries.begin(), m_entries.end(),
                            [&](const Entry& e) { return e.kind == kind && !e.done; });
    });
    ReapLocked();
}

CWorkerRegistry& GetWorkerRegistry()
{
    // shared so the IBackgroundWork slot and the callers see one object; it
    // lives until the program ends, and the close stops it first.
    static const std::shared_ptr<CWorkerRegistry> registry = [] {
        auto made = std::make_shared<CWorkerRegistry>();
        InstallBackgroundWork(made);
        return made;
    }();
    return *registry;
}
