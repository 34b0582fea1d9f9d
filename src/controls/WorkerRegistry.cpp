#include "controls/WorkerRegistry.h"

#include <algorithm>
#include <vector>

CWorkerRegistry::~CWorkerRegistry()
{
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
    const bool ended = m_changed.wait_for(lock, timeout, [&] {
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
    return StopMatching(true, WorkerKind::Other, timeout, refuseLaterStarts);
}

void CWorkerRegistry::Wait(WorkerKind kind)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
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
