#pragma once

#include <functional>
#include <mutex>
#include <utility>

// One process-wide listener that a component tells and a higher layer
// installs (or removes) at any time. The call runs on a copy taken under
// the slot's lock and outside it, so that a listener may install another
// and one being replaced still finishes the call it is in.
template <typename Signature>
class CListenerSlot;

template <typename... Args>
class CListenerSlot<void(Args...)> {
public:
    using Listener = std::function<void(Args...)>;

    void Set(Listener listener)
    {
        std::lock_guard lock(m_mutex);
        m_listener.swap(listener);
        // The old listener is released after the lock is dropped.
    }

    void Tell(Args... args) const
    {
        Listener listener;
        {
            std::lock_guard lock(m_mutex);
            listener = m_listener;
        }
        if (listener)
            listener(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex m_mutex;
    Listener m_listener;
};
