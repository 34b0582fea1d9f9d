/*
 * Checks the registry that runs background workers by kind, with real threads. A worker is started
 * under a kind, told to stop through its stop token, and waited for. Workers held back by a
 * promise stay running for as long as a test needs, which makes the checks independent of thread
 * timing.
 */
#include "controls/WorkerRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace std::chrono_literals;

namespace {

// A worker that runs until it is told to stop.
std::function<void(std::stop_token)> UntilStopped(std::atomic<int>& started)
{
    // The counter is captured by reference and must outlive the worker.
    return [&started](std::stop_token stop) {
        ++started;
        while (!stop.stop_requested())
            std::this_thread::sleep_for(1ms);
    };
}

} // namespace

TEST(WorkerRegistryThreads, OneWorkerPerKindUntilItEnds)
{
    CWorkerRegistry registry;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The shared future is copied into the worker, which cannot end before the promise is set. The
    // second start therefore surely meets a running worker and is refused; its body would report a
    // failure if it ran.
    EXPECT_TRUE(registry.Start(WorkerKind::CloudSync, [released](std::stop_token) { released.wait(); }));
    EXPECT_FALSE(registry.Start(WorkerKind::CloudSync, [](std::stop_token) { ADD_FAILURE(); }));
    EXPECT_TRUE(registry.IsRunning(WorkerKind::CloudSync));
    EXPECT_FALSE(registry.IsRunning(WorkerKind::Import));

    release.set_value();
    registry.Wait(WorkerKind::CloudSync);
    EXPECT_FALSE(registry.IsRunning(WorkerKind::CloudSync));
    std::atomic<bool> ran{false};
    EXPECT_TRUE(registry.Start(WorkerKind::CloudSync, [&ran](std::stop_token) { ran = true; }));
    // The flag is read only after this wait, when the worker has ended.
    registry.Wait(WorkerKind::CloudSync);
    EXPECT_TRUE(ran);
}

TEST(WorkerRegistryThreads, StopAllStopsJoinsAndRefusesLaterStarts)
{
    CWorkerRegistry registry;
    std::atomic<int> started{0};
    ASSERT_TRUE(registry.Start(WorkerKind::SignIn, UntilStopped(started)));
    ASSERT_TRUE(registry.Start(WorkerKind::Other, UntilStopped(started)));
    // Unlike CloudSync above, the kind Other accepts a second worker while the first is running.
    ASSERT_TRUE(registry.Start(WorkerKind::Other, UntilStopped(started)));

    EXPECT_TRUE(registry.StopAll(10s));
    EXPECT_FALSE(registry.IsAnyRunning());
    EXPECT_FALSE(registry.Start(WorkerKind::Backup, [](std::stop_token) { ADD_FAILURE(); }));
}

TEST(WorkerRegistryThreads, TheWindowsCloseStopsEveryWorkerButAllowsLaterStarts)
{
    CWorkerRegistry registry;
    std::atomic<int> started{0};
    ASSERT_TRUE(registry.Start(WorkerKind::SendChanges, UntilStopped(started)));
    ASSERT_TRUE(registry.Start(WorkerKind::Dedupe, UntilStopped(started)));
    // Called through the interface: StopAllWork ends the workers as StopAll does, but leaves the
    // registry open for new ones.
    IBackgroundWork& work = registry;
    EXPECT_TRUE(work.StopAllWork(10s));
    EXPECT_FALSE(registry.IsAnyRunning());
    EXPECT_TRUE(registry.Start(WorkerKind::SendChanges, [](std::stop_token) {}));
    registry.Wait(WorkerKind::SendChanges);
}

TEST(WorkerRegistryThreads, StopOfOneKindLeavesTheOthersAndReportsATimeout)
{
    CWorkerRegistry registry;
    std::atomic<int> started{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    ASSERT_TRUE(registry.Start(WorkerKind::Import, UntilStopped(started)));
    // ignores its stop token: the stop must give up at the deadline
    ASSERT_TRUE(registry.Start(WorkerKind::CloudSync, [released](std::stop_token) { released.wait(); }));

    EXPECT_FALSE(registry.StopCloudSync(20ms));
    EXPECT_TRUE(registry.IsImportRunning());
    // Lets the stubborn worker end, so that the second stop can succeed well inside its 10
    // seconds.
    release.set_value();
    EXPECT_TRUE(registry.StopCloudSync(10s));
    EXPECT_TRUE(registry.Stop(WorkerKind::Import, 10s));
    EXPECT_FALSE(registry.IsAnyRunning());
}

TEST(WorkerRegistryThreads, AThrowingWorkerEndsQuietly)
{
    CWorkerRegistry registry;
    // An exception that leaves a thread's function ends the whole process, so the registry has to
    // catch it and still mark the worker as ended.
    ASSERT_TRUE(registry.Start(WorkerKind::Dedupe, [](std::stop_token) { throw std::runtime_error("x"); }));
    registry.Wait(WorkerKind::Dedupe);
    EXPECT_FALSE(registry.IsRunning(WorkerKind::Dedupe));
}
