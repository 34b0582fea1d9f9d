/*
 * Grants the process's single merge turn through one mutex-guarded flag: Take waits until it is
 * clear and sets it, Release clears it and wakes one waiter.
 */
#include "phonesync/VaultMergeTurn.h"

#include <condition_variable>
#include <mutex>

namespace {

struct MergeTurnState {
    std::mutex mutex;
    std::condition_variable freed;
    bool taken = false;
};

MergeTurnState& TurnState()
{
    static MergeTurnState state;
    return state;
}

} // namespace

CVaultMergeTurn& CVaultMergeTurn::operator=(CVaultMergeTurn&& other) noexcept
{
    if (this != &other) {
        // Overwriting a held turn without this would leave `taken` set for good.
        Release();
        m_held = other.m_held;
        other.m_held = false;
    }
    return *this;
}

CVaultMergeTurn CVaultMergeTurn::Take(std::chrono::milliseconds wait)
{
    auto& state = TurnState();
    CVaultMergeTurn turn;
    std::unique_lock lock(state.mutex);
    if (state.freed.wait_for(lock, wait, [&] { return !state.taken; })) {
        state.taken = true;
        turn.m_held = true;
    }
    return turn;
}

void CVaultMergeTurn::Release()
{
    if (!m_held)
        return;
    // Cleared first, so a second Release, as from the destructor, cannot free another holder's
    // turn.
    m_held = false;
    auto& state = TurnState();
    {
        std::lock_guard lock(state.mutex);
        state.taken = false;
    }
    state.freed.notify_one();
}
