/*
 * Runs wx events by hand, so a test can wait while the window thread keeps working.
 */
#include "support/ui/EventPump.h"

#include <wx/app.h>
#include <wx/utils.h>

void PumpPending()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard)
{
    // The real steady clock: tests may fake the program's clock.
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        PumpPending();
        // Sleeps only while still waiting, so a met condition returns without delay.
        if (!condition())
            wxMilliSleep(1);
    }
    return true;
}
