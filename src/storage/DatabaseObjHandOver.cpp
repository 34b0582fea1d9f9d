// Workers change the file; the window thread, which owns the lists in
// memory, applies their changes in the order they were committed.

#include <fstream>
#include <string>

#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "storage/DatabaseObj.h"


namespace {

bool WindowThreadGone()
{
    const auto dispatcher = GetDispatcher();
    return dispatcher && dispatcher->IsClosed();
}

// SQLite counts every committed change in the header's bytes 24 to 27
// (rollback journal): a commit since a read shows as another count.
std::string FileChangeCounter(const std::filesystem::path& path)
{
    std::string counter(4, '\0');
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(24) || !in.read(counter.data(), 4))
        return {};
    return counter;
}

} // namespace

bool CDatabaseObj::OnOwnerThread() const
{
    if (!m_windowOwned.load(std::memory_order_acquire))
        return true;
    const auto dispatcher = GetDispatcher();
    return !dispatcher || dispatcher->IsWindowThread();
}

void CDatabaseObj::HandOver(std::function<void()> change)
{
    if (OnOwnerThread()) {
        ApplyHandedOverLocked();
        change();
        return;
    }
    {
        std::lock_guard queueLock(m_handOver->mutex);
        m_handOver->vault = this;
        m_handOver->changes.push_back(std::move(change));
    }
    const auto dispatcher = GetDispatcher();
    const std::weak_ptr<CDatabaseObj> weak = weak_from_this();
    const bool shared = !weak.expired();
    dispatcher->Post([queue = m_handOver, weak, shared] {
        if (shared) {
            if (const auto vault = weak.lock())
                vault->ApplyHandedOver();
            return;
        }
        CDatabaseObj* vault = nullptr;
        {
            std::lock_guard queueLock(queue->mutex);
            vault = queue->vault;
        }
        if (vault != nullptr)
            vault->ApplyHandedOver();
    });
}

void CDatabaseObj::ApplyHandedOver()
{
    auto lock = Lock();
    ApplyHandedOverLocked();
}

void CDatabaseObj::ApplyHandedOverLocked()
{
    // A change that reloads applies no later one itself.
    if (m_applyingHandOver)
        return;
    m_applyingHandOver = true;
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard queueLock(m_handOver->mutex);
            if (m_handOver->changes.empty())
                break;
            change = std::move(m_handOver->changes.front());
            m_handOver->changes.pop_front();
        }
        change();
    }
    m_applyingHandOver = false;
    m_handOver->applied.notify_all();
}

void CDatabaseObj::DropHandedOver()
{
    {
        std::lock_guard queueLock(m_handOver->mutex);
        m_handOver->changes.clear();
    }
    m_handOver->applied.notify_all();
}

bool CDatabaseObj::HasHandedOver() const
{
    std::lock_guard queueLock(m_handOver->mutex);
    return !m_handOver->changes.empty();
}

std::unique_lock<std::recursive_mutex> CDatabaseObj::LockToWrite()
{
    auto lock = LockApplied();
    ++m_writes;
    return lock;
}

std::unique_lock<std::recursive_mutex> CDatabaseObj::LockApplied()
{
    auto lock = Lock();
    if (OnOwnerThread())
        ApplyHandedOverLocked();
    return lock;
}

std::unique_lock<std::recursive_mutex> CDatabaseObj::LockCurrent()
{
    if (OnOwnerThread())
        return LockApplied();
    for (;;) {
        auto lock = Lock();
        if (!HasHandedOver() || Releasing())
            return lock;
        lock.unlock();
        std::unique_lock queueLock(m_handOver->mutex);
        // A window thread that ended applies nothing more: the caller's
        // writes are refused then (see ApplySyncBatch).
        while (!m_handOver->changes.empty() && !WindowThreadGone() && !Releasing())
            m_handOver->applied.wait_for(queueLock, std::chrono::milliseconds(50));
        if (!m_handOver->changes.empty())
            return Lock();
    }
}

bool CDatabaseObj::ChangeWholeCopy(const std::function<bool(CDatabaseObj& copy)>& change,
                                   const std::function<void()>& beforeAgain)
{
    const bool restore = RestoreStepHere();
    if (OnOwnerThread() && !restore) {
        auto lock = LockToWrite();
        return !Refused("Changing the whole vault") && change(*this);
    }
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        if (Refused("Changing the whole vault"))
            return false;
        // The copy reads the file, not these lists: this vault's lock is
        // taken only by the copy's save, after the copy's own.
        CDatabaseObj copy(m_path);
        copy.SetMutexTimeout(m_mutexTimeout);
        {
            std::lock_guard passwordLock(m_passwordMutex);
            copy.m_password = m_password;
        }
        // Read before the load: a commit in between makes the save refuse,
        // never the other way round.
        const std::string readCounter = FileChangeCounter(m_path);
        if (copy.Load() != kLoadOk) {
            LogPrintf("Changing the whole vault: the file could not be read; nothing changed");
            return false;
        }
        // A restore's marks live in the copy alone until its one save.
        if (restore)
            copy.MarkListsDeleted();
        // The change runs without this vault's lock: it may wait for the
        // window thread (progress, questions), which may want the lock.
        bool handedOver = false;
        bool changedMeanwhile = false;
        copy.m_wholeSave = std::make_unique<WholeSaveHook>(WholeSaveHook{
            [this] { return LockCurrent(); },
            [this, readCounter, &changedMeanwhile] {
                changedMeanwhile = readCounter.empty() || FileChangeCounter(m_path) != readCounter;
                return !changedMeanwhile;
            },
            [this, &handedOver] {
                handedOver = true;
                HandOverReload();
            }});
        if (change(copy) && handedOver) {
            // The restore has landed: later whole changes of the step (a
            // removal of duplicates) start from what it saved.
            std::lock_guard stepLock(m_stepMutex);
            if (restore && m_step)
                m_step->restore = false;
            return true;
        }
        if (!changedMeanwhile || attempt == kAttempts)
            return false;
        // Another writer committed while the copy was changed: the change is
        // made again on what the file holds now, never dropped.
        LogPrintf("Changing the whole vault: the file changed meanwhile; changing it again (%d)", attempt + 1);
        if (beforeAgain)
            beforeAgain();
    }
}

CLongStep& CLongStep::operator=(CLongStep&& other) noexcept
{
    if (this != &other) {
        End();
        m_vault = std::exchange(other.m_vault, nullptr);
    }
    return *this;
}

void CLongStep::End()
{
    if (m_vault != nullptr)
        std::exchange(m_vault, nullptr)->EndLongStep();
}

CLongStep CDatabaseObj::BeginLongStep(std::string what, bool restore)
{
    std::lock_guard stepLock(m_stepMutex);
    if (m_step) {
        LogPrintf("The vault: %s not started while %s runs", what.c_str(), m_step->what.c_str());
        return {};
    }
    m_step = LongStepState{std::move(what), std::this_thread::get_id(), restore};
    return CLongStep(this);
}

void CDatabaseObj::EndLongStep()
{
    std::lock_guard stepLock(m_stepMutex);
    m_step.reset();
}

std::string CDatabaseObj::LongStepElsewhere() const
{
    std::lock_guard stepLock(m_stepMutex);
    return m_step && m_step->thread != std::this_thread::get_id() ? m_step->what : std::string();
}

bool CDatabaseObj::RestoreStepHere() const
{
    std::lock_guard stepLock(m_stepMutex);
    return m_step && m_step->restore && m_step->thread == std::this_thread::get_id();
}

void CDatabaseObj::HandOverReload()
{
    HandOver([this] {
        if (LoadAndApplySort() != kLoadOk)
            LogPrintf("The vault could not be read again after a change of the whole vault");
    });
}

void CDatabaseObj::ChangeFileUnderneath(const std::filesystem::path& path, const std::function<bool()>& change)
{
    auto lock = Lock();
    // Earlier hand-overs need not land first: they are in the file already,
    // and the reload that follows drops them.
    if (change() && path == m_path && !Refused("Reading the vault again"))
        HandOverReload();
}
