#include "app/IdleLock.h"

#include <algorithm>
#include <utility>

#include "platform/Clock.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"

namespace {

// Input reads the preferences file again after a change in this process, or
// after this long (an edit of the file from outside).
constexpr std::int64_t kSettingsReadIntervalMs = 1000;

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
    if (const long ms = GetProgramSettings()->idleLockMs; ms > 0)
        return ms;
    return std::int64_t{CAppPrefMgr::GetInstance()->GetPrefs()->GetAutoLockMinutes()} * 60000;
}

void CIdleLockController::ReadSettings(std::int64_t now)
{
    m_enabled = AutoLockEnabled();
    m_periodMs = m_enabled ? IdlePeriodMs() : 0;
    m_settingsReadMs = now;
    m_settingsChangeCount = CINIAppPrefs::AutoLockChangeCount();
}

void CIdleLockController::Arm(std::int64_t milliseconds, std::int64_t now)
{
    const int ms = static_cast<int>(std::clamp<std::int64_t>(milliseconds, 1, INT32_MAX));
    m_timer.Start(ms);
    m_armedMs = ms;
    m_armedAtMs = now;
}

void CIdleLockController::Kill()
{
    if (m_armedMs != 0)
        m_timer.Stop();
    m_armedMs = 0;
}

void CIdleLockController::ResetIdleTimer()
{
    const std::int64_t now = SteadyMs();
    m_lastInputMs = now;
    if (m_locked)
        return;
    if (!m_settingsReadMs || now - *m_settingsReadMs >= kSettingsReadIntervalMs ||
        m_settingsChangeCount != CINIAppPrefs::AutoLockChangeCount())
        ReadSettings(now);
    if (!m_enabled || m_periodMs <= 0) {
        Kill();
        return;
    }
    // A timer armed with a longer period than the one set now would lock late.
    if (m_armedMs == 0 || m_armedAtMs + m_armedMs > now + m_periodMs)
        Arm(m_periodMs, now);
}

int CIdleLockController::PostponeIdleLock()
{
    Kill();
    if (m_locked || !AutoLockEnabled())
        return 0;
    Arm(kIdlePostponeMs, SteadyMs());
    return kIdleTimerId;
}

bool CIdleLockController::OnTimer()
{
    // The timer runs once per arming.
    m_armedMs = 0;
    const std::int64_t now = SteadyMs();
    ReadSettings(now);
    if (m_locked || !m_enabled || m_periodMs <= 0)
        return false;
    const std::int64_t idle = now - m_lastInputMs;
    if (idle < m_periodMs) {
        Arm(m_periodMs - idle, now);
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
    else
        // The unlock is input: a person who unlocks and walks away without
        // touching the window is locked out again one period later.
        ResetIdleTimer();
}
