// Workers change the file; the window thread, which owns the lists in
// memory, applies their changes in the order they were committed.

#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "storage/DatabaseMutex.h"
#include "storage/DatabaseObj.h"


namespace {

bool WindowThreadGone()
{
    const auto dispatcher = GetDispatcher();
    return dispatcher && dispatcher->IsClosed();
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
    auto lock = Lock();
    if (OnOwnerThread())
        ApplyHandedOverLocked();
    return lock;
}

std::unique_lock<std::recursive_mutex> CDatabaseObj::LockCurrent()
{
    if (OnOwnerThread())
        return LockToWrite();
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

bool CDatabaseObj::ChangeWholeCopy(const std::function<bool(CDatabaseObj& copy)>& change)
{
    auto lock = LockCurrent();
    if (Refused("Changing the whole vault"))
        return false;
    if (OnOwnerThread())
        return change(*this);
    if (HasHandedOver()) {
        LogPrintf("Changing the whole vault: memory is behind the file; nothing changed");
        return false;
    }
    // No other writer of the file (a phone sync's whole save) comes between
    // the read and the save.
    CDatabaseMutexScope mutex(m_path, m_mutexTimeout);
    if (!mutex.Held()) {
        LogPrintf("Changing the whole vault: the database is locked by another program; nothing changed");
        return false;
    }
    CDatabaseObj copy(m_path);
    copy.SetMutexTimeout(m_mutexTimeout);
    {
        std::lock_guard passwordLock(m_passwordMutex);
        copy.m_password = m_password;
    }
    if (copy.Load() != kLoadOk) {
        LogPrintf("Changing the whole vault: the file could not be read; nothing changed");
        return false;
    }
    if (!change(copy))
        return false;
    HandOver([this] {
        if (LoadAndApplySort() != kLoadOk)
            LogPrintf("The vault could not be read again after a change of the whole vault");
    });
    return true;
}
