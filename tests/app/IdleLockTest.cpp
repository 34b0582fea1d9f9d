#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/IdleLock.h"
#include "platform/IniFile.h"
#include "platform/prefs/AppPrefMgr.h"
#include "support/FakeTime.h"

namespace {

using namespace std::chrono_literals;

class CFakeTimer final : public IIdleTimer {
public:
    void Start(int milliseconds) override
    {
        starts.push_back(milliseconds);
        running = true;
    }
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
        CIniFile file(prefs->GetFilePath());
        ASSERT_TRUE(file.WriteString(CINIAppPrefs::GetSection(), "key14", minutes));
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
    EXPECT_TRUE(Fire());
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
    busy = false;
    EXPECT_TRUE(Fire());
}

TEST_F(IdleLockTest, LockedOrDisabledArmsNothing)
{
    idle.SetLocked(true);
    idle.ResetIdleTimer();
    EXPECT_EQ(idle.PostponeIdleLock(), 0);
    EXPECT_TRUE(timer.starts.empty());
    EXPECT_FALSE(idle.OnTimer());

    // After the unlock the next input arms it again.
    idle.SetLocked(false);
    idle.ResetIdleTimer();
    EXPECT_EQ(timer.starts.size(), 1u);

    // Switched off while armed: the timer fires, nothing locks or re-arms.
    prefs->SetAutoLockEnabled(false);
    EXPECT_FALSE(Fire());
    idle.ResetIdleTimer();
    EXPECT_EQ(idle.PostponeIdleLock(), 0);
    EXPECT_EQ(timer.starts.size(), 1u);
}

} // namespace
