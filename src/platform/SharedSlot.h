#pragma once

#include <memory>
#include <mutex>

// A process-wide shared object that readers take as a snapshot and a writer
// replaces whole, so no reader sees it half changed.
template <typename T>
class CSharedSlot {
public:
    explicit CSharedSlot(std::shared_ptr<T> initial) : m_value(std::move(initial)) {}

    std::shared_ptr<T> Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void Set(std::shared_ptr<T> value)
    {
        std::lock_guard lock(m_mutex);
        m_value.swap(value);
        // The old value is released after the lock is dropped.
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_value;
};
