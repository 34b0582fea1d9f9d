#pragma once

#include <functional>
#include <mutex>

#include "platform/Dispatcher.h"

// Binds the dispatcher to the application's event queue: a posted task runs
// as a queued call of the application object on the main thread.
class CWxDispatchLoop final : public IDispatchLoop {
public:
    void Post(std::function<void()> task) override;
    bool IsWindowThread() const override;
    // After this nothing reaches the application object, which may be gone.
    void Close() override;

private:
    std::mutex m_mutex;
    bool m_closed = false;
};
