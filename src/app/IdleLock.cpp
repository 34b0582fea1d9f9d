#include "app/IdleLock.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "platform/prefs/AppPrefMgr.h"

namespace {

std::int64_t SteadyMs()
{
    return GetClock()->SteadyNanoseconds() / 1'000'000;
}

} // namespace

CIdleLockController::CIdleLockController(IIdleTimer& timer, std::function<bool()> isBusy)
    : m_timer(timer), m_isBusy(std::move(isBusy))
{
}

bool CIdleLockController::AutoLockEnabled()
{
    return CAppPrefMgr::GetInstance()->GetPrefs()->GetAutoLockEnabled();
}

std::int64_t CIdleLockController::IdlePeriodMs()
{
    return std::int64_t{CAppPrefMgr::GetInstance()->GetPrefs()->GetAutoLockMinutes()} * 60000;
}

void CIdleLockController::Arm(int milliseconds)
{
    m_timer.Start(milliseconds);
    m_armedMs = milliseconds;
}

void CIdleLockController::Kill()
{
    if (m_armedMs != 0)
        m_timer.Stop();
    m_armedMs = 0;
}

void CIdleLockController::ResetIdleTimer()
{
    m_lastInputMs = SteadyMs();
    if (m_locked || m_armedMs != 0)
        return;
    if (!AutoLockEnabled())
        return;
    const std::int64_t period = IdlePeriodMs();
    if (period > 0)
        Arm(static_cast<int>(std::min<std::int64_t>(period, INT32_MAX)));
}

int CIdleLockController::PostponeIdleLock()
{
    Kill();
    if (m_locked || !AutoLockEnabled())
        return 0;
    Arm(kIdlePostponeMs);
    return kIdleTimerId;
}

bool CIdleLockController::OnTimer()
{
    // The timer runs once per arming.
    m_armedMs = 0;
    if (m_locked || !AutoLockEnabled())
        return false;
    const std::int64_t period = IdlePeriodMs();
    if (period <= 0)
        return false;
    const std::int64_t idle = SteadyMs() - m_lastInputMs;
    if (idle < period) {
        Arm(static_cast<int>(std::min<std::int64_t>(period - idle, INT32_MAX)));
        return false;
    }
    if (m_isBusy && m_isBusy()) {
        (void)PostponeIdleLock();
        return false;
    }
    return true;
}

void CIdleLockController::SetLocked(bool locked)
{
    m_locked = locked;
    if (locked)
        Kill();
}
