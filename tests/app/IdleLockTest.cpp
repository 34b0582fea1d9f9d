/*
 * Drives the idle lock controller with a timer and a clock that move only when a test moves them.
 * Input goes in through ResetIdleTimer, which arms the timer; the test advances the clock and
 * calls OnTimer itself, where true means it is time to lock. The period comes from global state,
 * namely the preferences, their file and the program settings, so the fixture and the cases put
 * those values back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/IdleLock.h"
#include "platform/IniFile.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"
#include "support/FakeTime.h"

namespace {

using namespace std::chrono_literals;

// Never fires by itself: it keeps the periods it was armed with, newest last, and the test calls
// OnTimer.
class CFakeTimer final : public IIdleTimer {
public:
    void Start(int milliseconds) override
    {
        starts.push_back(milliseconds);
        startedNs = GetClock()->SteadyNanoseconds();
        running = true;
    }
    // The clock moves to when the timer fires.
    void WaitForIt(CFakeClock& clock) const
    {
        // Counts from the arming, not from now: armed for 60000 ms with 30 s already gone, the
        // clock moves 30 s. The 64-bit factor matters, as 600000 ms in nanoseconds overflows a
        // 32-bit int.
        const std::int64_t due = startedNs + std::int64_t{starts.back()} * 1'000'000;
        clock.Advance(std::chrono::nanoseconds(due - GetClock()->SteadyNanoseconds()));
    }
    std::int64_t startedNs = 0;
    void Stop() override { running = false; }
    std::vector<int> starts;
    bool running = false;
};

class IdleLockTest : public ::testing::Test {
protected:
    void SetUp() override { SetLimit(L"999"); }
    void TearDown() override
    {
        SetLimit(L"999");
        prefs->SetAutoLockEnabled(true);
        prefs->SetAutoLockMinutes(10);
    }
    void SetLimit(const wchar_t* minutes)
    {
        // Written to the file directly, past the preference object, as a change from outside would
        // be.
        CIniFile file(prefs->GetFilePath());
        ASSERT_TRUE(file.WriteString(CINIAppPrefs::GetSection(), "key14", minutes));
    }
    static void SetIdleMs(long ms)
    {
        ProgramSettings settings = *GetProgramSettings();
        settings.idleLockMs = ms;
        SetProgramSettings(settings);
    }
    // The timer fires: the clock moves by what was armed.
    bool Fire()
    {
        EXPECT_TRUE(timer.running);
        time.Clock().Advance(std::chrono::milliseconds(timer.starts.back()));
        timer.running = false;
        return idle.OnTimer();
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // Order matters: the fake time and the timer are built before the controller that uses them
    // and destroyed after it.
    CScopedFakeTime time;
    CFakeTimer timer;
    bool busy = false;
    CIdleLockController idle{timer, [this] { return busy; }};
};

TEST_F(IdleLockTest, LocksAfterTheIdlePeriodHeldToTheLimit)
{
    struct Case {
        const wchar_t* limit;
        bool enabled;
        int expectedMs;
    };
    // The shorter of minutes and limit counts: 3 under 999 gives 3, 3 under 2 gives 2. With auto
    // lock switched off, the limit still locks after 2 minutes.
    for (const Case& c : {Case{L"999", true, 3 * 60000}, Case{L"2", true, 2 * 60000}, Case{L"2", false, 2 * 60000}}) {
        SetLimit(c.limit);
        prefs->SetAutoLockEnabled(c.enabled);
        prefs->SetAutoLockMinutes(3);
        CFakeTimer caseTimer;
        CIdleLockController controller(caseTimer, [] { return false; });
        controller.ResetIdleTimer();
        ASSERT_EQ(caseTimer.starts, std::vector<int>{c.expectedMs});
        time.Clock().Advance(std::chrono::milliseconds(c.expectedMs));
        EXPECT_TRUE(controller.OnTimer());
    }
}

TEST_F(IdleLockTest, InputOnlyNotesItsTimeAndAnEarlyTimerWaitsForTheRest)
{
    prefs->SetAutoLockMinutes(3);
    idle.ResetIdleTimer();
    time.Clock().Advance(60s);
    for (int i = 0; i < 100; ++i)
        idle.ResetIdleTimer(); // the mouse moves: the armed timer stays
    ASSERT_EQ(timer.starts.size(), 1u);
    // It fires 3 min after the first input, 2 min after the last: one more.
    time.Clock().Advance(120s);
    EXPECT_FALSE(idle.OnTimer());
    ASSERT_EQ(timer.starts.size(), 2u);
    EXPECT_EQ(timer.starts.back(), 60000);
    // This moves the clock to 240 s after the first input and 180 s after the last, the full
    // period.
    EXPECT_TRUE(Fire());
}

TEST_F(IdleLockTest, InputArmsThePeriodSetNowSoAShorterOneLocksOnTime)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        std::chrono::milliseconds inputAfter; // since the first input
        int armedAfterInput;                  // the timer's period then
        std::chrono::milliseconds locksAfter; // since the input
    };
    const std::function<void()> oneMinute = [this] { prefs->SetAutoLockMinutes(1); };
    // In the longer case the timer armed for 600 s stays and fires 570 s after the input, so the
    // remaining 630 s are armed and the lock comes at 1200 s. A shorter period re-arms at the
    // input instead.
    const Case cases[] = {
        {"shorter, set in the settings", oneMinute, 30s, 60000, 60s},
        {"shorter, right after the setting", oneMinute, 10ms, 60000, 60s},
        {"longer: the armed timer waits for the rest", [this] { prefs->SetAutoLockMinutes(20); },
         30s, 600000, 20min},
        {"limit lowered in the file from outside, seen a second later",
         [this] { SetLimit(L"2"); }, 2s, 120000, 2min},
        {"idle time of the program settings", [] { SetIdleMs(1500); }, 1s, 1500, 1500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs->SetAutoLockMinutes(10);
        CFakeTimer caseTimer;
        CIdleLockController controller(caseTimer, [] { return false; });
        controller.ResetIdleTimer();
        ASSERT_EQ(caseTimer.starts, std::vector<int>{600000});
        c.change();
        time.Clock().Advance(c.inputAfter);
        controller.ResetIdleTimer();
        EXPECT_EQ(caseTimer.starts.back(), c.armedAfterInput);
        // The timer fires as armed, and again for any rest, until it locks.
        const std::int64_t inputNs = GetClock()->SteadyNanoseconds();
        bool locked = false;
        for (int fired = 0; fired < 3 && !locked; ++fired) {
            caseTimer.WaitForIt(time.Clock());
            locked = controller.OnTimer();
        }
        EXPECT_TRUE(locked);
        EXPECT_EQ(std::chrono::nanoseconds(GetClock()->SteadyNanoseconds() - inputNs), c.locksAfter);
        // Both settings outlive the case: the limit goes back to 999, and an idle time of 0 lets
        // the minutes count again.
        SetLimit(L"999");
        SetIdleMs(0);
    }
}

TEST_F(IdleLockTest, BusyWorkPostponesByTenSecondsUntilItEnds)
{
    prefs->SetAutoLockMinutes(1);
    idle.ResetIdleTimer();
    busy = true;
    EXPECT_FALSE(Fire());
    EXPECT_EQ(timer.starts.back(), kIdlePostponeMs);
    EXPECT_FALSE(Fire());
    EXPECT_EQ(timer.starts.back(), kIdlePostponeMs);
    // The idle minute is long over, so the postponed timer locks when it fires, with no fresh
    // minute after the work.
    busy = false;
    EXPECT_TRUE(Fire());
}

TEST_F(IdleLockTest, AnUnlockWithoutFurtherInputLocksAgainOnePeriodLater)
{
    prefs->SetAutoLockMinutes(1);
    idle.ResetIdleTimer();
    EXPECT_TRUE(Fire());
    idle.SetLocked(true);
    EXPECT_FALSE(timer.running);
    // Long at the unlock sheet; the last input before the lock is long past.
    time.Clock().Advance(5min);
    idle.SetLocked(false);
    ASSERT_TRUE(timer.running);
    time.Clock().Advance(59s);
    // The unlock counts as input: 59 s of 60 are over and the missing second is armed. Measured
    // from the old input, this would already lock.
    EXPECT_FALSE(idle.OnTimer());
    EXPECT_EQ(timer.starts.back(), 1000);
    EXPECT_TRUE(Fire());
}

TEST_F(IdleLockTest, LockedOrDisabledArmsNothing)
{
    idle.SetLocked(true);
    idle.ResetIdleTimer();
    // 0 means that nothing was armed.
    EXPECT_EQ(idle.PostponeIdleLock(), 0);
    EXPECT_TRUE(timer.starts.empty());
    EXPECT_FALSE(idle.OnTimer());

    // The unlock arms it, as input would.
    idle.SetLocked(false);
    EXPECT_EQ(timer.starts.size(), 1u);

    // Switched off while armed: the timer fires, nothing locks or re-arms.
    prefs->SetAutoLockEnabled(false);
    // This needs the limit of 999 from SetUp; a limit of 2 would still lock with the switch off.
    EXPECT_FALSE(Fire());
    idle.ResetIdleTimer();
    EXPECT_EQ(idle.PostponeIdleLock(), 0);
    EXPECT_EQ(timer.starts.size(), 1u);
}

} // namespace
