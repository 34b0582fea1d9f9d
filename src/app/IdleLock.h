#pragma once

#include <cstdint>
#include <functional>

// The main window's idle timer as the window arms it: one timer, id 1000,
// that fires once per Start.
class IIdleTimer {
public:
    virtual ~IIdleTimer() = default;
    virtual void Start(int milliseconds) = 0;
    virtual void Stop() = 0;
};

inline constexpr int kIdleTimerId = 1000;
inline constexpr int kIdlePostponeMs = 10000;

// Decides when the main window locks itself after a time without input.
// Input only notes its time: the timer is armed from the preferences when
// none runs, and when it fires before the idle period has passed since the
// last input it is armed again for the rest. So no preferences are read per
// mouse move. Window thread only.
class CIdleLockController {
public:
    // `isBusy`: a phone sync, an import or a duplicate removal runs.
    CIdleLockController(IIdleTimer& timer, std::function<bool()> isBusy);

    // Input (or the end of start-up): notes the time; arms the timer when
    // none runs, unlocked and with auto-lock on.
    void ResetIdleTimer();
    // Re-arms for 10 s; kIdleTimerId, or 0 when locked or auto-lock is off.
    int PostponeIdleLock();
    // The timer fired: true when the window must lock now.
    [[nodiscard]] bool OnTimer();

    // Locking kills the timer; after the unlock it starts with the next input.
    void SetLocked(bool locked);
    bool IsLocked() const { return m_locked; }
    // The period armed last, 0 while no timer runs.
    int ArmedMilliseconds() const { return m_armedMs; }

    // Auto-lock on (key09, always on below a key14 limit of 999) and its
    // period (key10 held to key14) in milliseconds.
    static bool AutoLockEnabled();
    static std::int64_t IdlePeriodMs();

private:
    void Arm(int milliseconds);
    void Kill();

    IIdleTimer& m_timer;
    std::function<bool()> m_isBusy;
    std::int64_t m_lastInputMs = 0;
    int m_armedMs = 0;
    bool m_locked = false;
};
