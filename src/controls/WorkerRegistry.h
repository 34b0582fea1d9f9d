#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "controls/BackgroundWork.h"

// The kinds of work the main window runs off its thread. At most one worker of
// a kind runs at a time.
enum class WorkerKind {
    SignIn,
    CloudSync,
    SendChanges,
    CheckUser,
    Dedupe,
    Import,
    Backup,
    MailUpload,
    UpdateCheck,
    Other, // any number may run at once
};

// Owns every worker thread of the application, so that the close can stop and
// join them all. A worker gets a stop token and must not touch windows: it
// posts its result through the dispatcher.
class CWorkerRegistry final : public IBackgroundWork {
public:
    CWorkerRegistry() = default;
    ~CWorkerRegistry() override; // requests stop and joins every worker
    CWorkerRegistry(const CWorkerRegistry&) = delete;
    CWorkerRegistry& operator=(const CWorkerRegistry&) = delete;

    // Starts `work` on a new thread; false (and nothing started) when a worker
    // of the same kind still runs, or after StopAll.
    bool Start(WorkerKind kind, std::function<void(std::stop_token)> work);
    bool IsRunning(WorkerKind kind) const;
    bool IsAnyRunning() const;

    // Asks the workers of `kind` (or all) to stop and waits at most `timeout`
    // for them; true when none runs any more. StopAll also refuses later starts.
    bool Stop(WorkerKind kind, std::chrono::milliseconds timeout);
    bool StopAll(std::chrono::milliseconds timeout, bool refuseLaterStarts = true);
    // Blocks until no worker of `kind` runs (tests, the close after a refusal).
    void Wait(WorkerKind kind);

    // IBackgroundWork
    bool IsImportRunning() const override { return IsRunning(WorkerKind::Import); }
    bool StopCloudSync(std::chrono::milliseconds timeout) override { return Stop(WorkerKind::CloudSync, timeout); }
    // The window closes; the program may open another (tests do), so later
    // starts stay allowed.
    bool StopAllWork(std::chrono::milliseconds timeout) override { return StopAll(timeout, false); }

private:
    // Waits on m_changed until `done` or the deadline (none: no deadline).
    // On the window thread the wait applies what workers handed over to
    // the vault meanwhile: a worker may wait for that before it can end.
    bool WaitLocked(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout, bool bounded,
                    const std::function<bool()>& done);
    struct Entry {
        WorkerKind kind;
        bool done = false;
        std::jthread thread;
    };
    bool StopMatching(bool all, WorkerKind kind, std::chrono::milliseconds timeout, bool refuseLaterStarts);
    void ReapLocked(); // joins finished threads; m_mutex held

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Entry> m_entries;
    bool m_closed = false;
};

// The application's registry, installed as its IBackgroundWork on first use.
CWorkerRegistry& GetWorkerRegistry();
