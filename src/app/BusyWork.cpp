/*
 * Keeps a running count per kind, and any count above zero means busy.
 */
#include "app/BusyWork.h"

#include <algorithm>

void CBusyWork::Set(BusyKind kind, bool busy)
{
    // The kind's value is the index, so a new kind needs a larger array.
    int& running = m_running[static_cast<std::size_t>(kind)];
    if (busy)
        ++running;
    else if (running > 0)
        --running;
}

bool CBusyWork::Any() const
{
    return std::any_of(m_running.begin(), m_running.end(), [](int running) { return running > 0; });
}
