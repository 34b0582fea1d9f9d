#include "session/SessionState.h"

CSessionState& CSessionState::GetInstance()
{
    // Constructed on first use; a concurrent first use waits for it.
    static CSessionState state;
    return state;
}
