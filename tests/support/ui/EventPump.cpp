#include "support/ui/EventPump.h"

#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>

void PumpPending()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr)
        return;
    while (loop->Pending())
        loop->Dispatch();
    if (wxTheApp != nullptr)
        wxTheApp->ProcessPendingEvents();
    loop->ProcessIdle();
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard)
{
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        PumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
