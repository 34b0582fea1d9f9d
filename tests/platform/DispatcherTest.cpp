/*
 * Checks how work handed to CDispatcher by worker threads runs on the window thread and how its
 * result gets back. The test thread plays the window thread: queued work runs only when it calls
 * RunPending on the fake loop. Tests with a waiting worker first call WaitForQueued, so that the
 * order of events does not hang on thread timing. The last test uses the default dispatcher, which
 * has no loop behind it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Dispatcher.h"
#include "support/FakeDispatchLoop.h"

namespace {

class DispatcherTest : public ::testing::Test {
protected:
    // Declared before the dispatcher, which is built from it: members are initialized in the order
    // of their declaration.
    std::shared_ptr<CFakeDispatchLoop> loop = std::make_shared<CFakeDispatchLoop>();
    CDispatcher dispatcher{loop};
};

TEST_F(DispatcherTest, PostsOfEachThreadRunInTheirOrderOnTheWindowThread)
{
    constexpr int kPerThread = 200;
    std::vector<std::pair<int, int>> ran; // (worker, sequence), touched on the window thread only
    std::vector<std::thread::id> threads;
    auto worker = [&](int id) {
        // The tasks run after this loop has ended, so id and i are captured by value; a reference
        // to i would dangle.
        for (int i = 0; i < kPerThread; ++i)
            dispatcher.Post([&, id, i] {
                ran.emplace_back(id, i);
                threads.push_back(std::this_thread::get_id());
            });
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ran.empty()); // nothing runs before the window thread takes it

    EXPECT_EQ(loop->RunPending(), 2 * kPerThread);
    // Holds the sequence number due next from each worker. The two workers may mix in any way, but
    // each one's own numbers must come without a gap or a swap.
    int next[2] = {0, 0};
    for (const auto& [id, i] : ran)
        EXPECT_EQ(i, next[id]++);
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
    for (const auto& id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(DispatcherTest, InvokeAndWaitOnTheWindowThreadRunsInline)
{
    // Queuing here would hang, since the thread that waits is the one that would have to run the
    // task. A callable with a result gives an optional, one without gives a bool.
    const auto value = dispatcher.InvokeAndWait([] { return 7; });
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 7);
    bool ran = false;
    EXPECT_TRUE(dispatcher.InvokeAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(loop->QueuedCount(), 0u);
}

TEST_F(DispatcherTest, AWorkerGetsTheAnswerComputedOnTheWindowThread)
{
    auto answer = std::async(std::launch::async,
                             [&] { return dispatcher.InvokeAndWait([] { return std::this_thread::get_id(); }); });
    // Without this wait RunPending could find an empty queue, and answer.get() would then block
    // for good.
    ASSERT_TRUE(loop->WaitForQueued(1));
    EXPECT_EQ(loop->RunPending(), 1);
    const auto ranOn = answer.get();
    ASSERT_TRUE(ranOn.has_value());
    EXPECT_EQ(*ranOn, std::this_thread::get_id());
}

TEST_F(DispatcherTest, AnExceptionReachesTheWaitingWorker)
{
    auto answer = std::async(std::launch::async, [&] {
        return dispatcher.InvokeAndWait([]() -> int { throw std::runtime_error("refused"); });
    });
    ASSERT_TRUE(loop->WaitForQueued(1));
    loop->RunPending(); // the window thread itself is not hurt
    // The future rethrows what InvokeAndWait threw in the worker, so the exception has crossed
    // from the window thread.
    EXPECT_THROW(answer.get(), std::runtime_error);
    EXPECT_THROW(dispatcher.InvokeAndWait([] { throw std::logic_error("inline"); }), std::logic_error);
}

TEST_F(DispatcherTest, CloseReleasesWaitersAndDropsWhatIsQueued)
{
    std::atomic<bool> ranLate{false};
    dispatcher.Post([&] { ranLate = true; });
    auto waiting = std::async(std::launch::async, [&] { return dispatcher.InvokeAndWait([&] { ranLate = true; }); });
    // Both the post and the waiting call must be queued before Close; otherwise the worker might
    // arrive late and test the path further down instead.
    ASSERT_TRUE(loop->WaitForQueued(2));

    dispatcher.Close();
    EXPECT_FALSE(waiting.get()); // returns without the window thread running anything
    EXPECT_TRUE(loop->WasClosed());

    // Later posts and waits are dropped at once, from a worker and inline.
    dispatcher.Post([&] { ranLate = true; });
    auto late = std::async(std::launch::async, [&] { return dispatcher.InvokeAndWait([] { return 1; }); });
    EXPECT_FALSE(late.get().has_value());
    EXPECT_FALSE(dispatcher.InvokeAndWait([] { return 1; }).has_value());

    // Gives dropped tasks their chance to run, so that the flag proves they are gone and not
    // merely delayed.
    loop->RunPending();
    EXPECT_FALSE(ranLate);
}

TEST_F(DispatcherTest, ATaskAlreadyRunningIsWaitedForThroughClose)
{
    // The window thread closes the dispatcher from inside the task a worker
    // waits for (shutdown from a dialog): the worker still gets its answer.
    auto answer = std::async(std::launch::async, [&] {
        return dispatcher.InvokeAndWait([&] {
            dispatcher.Close();
            return 5;
        });
    });
    ASSERT_TRUE(loop->WaitForQueued(1));
    loop->RunPending();
    // Close releases waiters whose task has not started, but this one had, so the result must be 5
    // and not empty.
    const auto value = answer.get();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 5);
}

TEST(DefaultDispatcherTest, WithoutAWindowLoopWorkRunsAtOnce)
{
    int ran = 0;
    // The task has run by the time Post returns, so the plain counter can be read straight away.
    GetDispatcher()->Post([&] { ++ran; });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(GetDispatcher()->InvokeAndWait([] { return 3; }).value_or(0), 3);
}

} // namespace
