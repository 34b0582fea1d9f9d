#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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

// Decides when the main window locks itself after a time without input:
// one idle period (as set now) after the last input. Input notes its time
// and re-arms a timer that would fire later than that; a timer that fires
// before the period has passed since the last input is armed again for the
// rest. Input reads the preferences again only after they changed (or a
// second after the last read), so a mouse move reads no file. Window
// thread only.
class CIdleLockController {
public:
    // `isBusy`: a phone sync, an import or a duplicate removal runs.
    CIdleLockController(IIdleTimer& timer, std::function<bool()> isBusy);

    // Input (or the end of start-up): notes the time; unlocked and with
    // auto-lock on, the timer fires one period from now at the latest.
    void ResetIdleTimer();
    // Re-arms for 10 s; kIdleTimerId, or 0 when locked or auto-lock is off.
    int PostponeIdleLock();
    // The timer fired: true when the window must lock now.
    [[nodiscard]] bool OnTimer();

    // Locking kills the timer; the unlock counts as input and arms it.
    void SetLocked(bool locked);
    bool IsLocked() const { return m_locked; }
    // The period armed last, 0 while no timer runs.
    int ArmedMilliseconds() const { return m_armedMs; }

    // Auto-lock on (key09, always on below a key14 limit of 999) and its
    // period (key10 held to key14) in milliseconds; the program settings'
    // idle time in milliseconds, when set, stands for the minutes.
    static bool AutoLockEnabled();
    static std::int64_t IdlePeriodMs();

private:
    void Arm(std::int64_t milliseconds, std::int64_t now);
    void Kill();
    void ReadSettings(std::int64_t now);

    IIdleTimer& m_timer;
    std::function<bool()> m_isBusy;
    std::int64_t m_lastInputMs = 0;
    int m_armedMs = 0;
    std::int64_t m_armedAtMs = 0;
    bool m_locked = false;
    // The settings as read last, and when.
    bool m_enabled = false;
    std::int64_t m_periodMs = 0;
    std::optional<std::int64_t> m_settingsReadMs;
    std::uint64_t m_settingsChangeCount = 0;
};
