#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/ModalStack.h"

namespace {

class ModalStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        modals.SetHandlers(
            [this](CModalStack::Dialog dialog) { events.push_back("end " + Name(dialog)); },
            [this](std::function<void()> work) { posted.push_back(std::move(work)); });
    }
    std::string Name(CModalStack::Dialog dialog) const { return dialog == &outer ? "outer" : "inner"; }
    void RunPosted()
    {
        auto work = std::move(posted);
        posted.clear();
        for (auto& w : work)
            w();
    }

    CModalStack modals;
    int outer = 0;
    int inner = 0;
    std::vector<std::string> events;
    std::vector<std::function<void()>> posted;
};

TEST_F(ModalStackTest, WithNoDialogOpenTheWorkRunsAtOnce)
{
    bool ran = false;
    modals.EndAll([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(modals.IsEnding());
}

TEST_F(ModalStackTest, EndsInnermostFirstRefusesNewOnesAndRunsTheWorkAfterTheLastReturned)
{
    ASSERT_TRUE(modals.Enter(&outer));
    ASSERT_TRUE(modals.Enter(&inner));
    modals.EndAll([&] { events.push_back("lock"); });
    // A second request (a close) waits with the first.
    modals.EndAll([&] { events.push_back("close"); });
    EXPECT_EQ(events, (std::vector<std::string>{"end inner"}));
    EXPECT_TRUE(modals.IsEnding());

    // The inner one returns; only now the outer is asked. A dialog its
    // caller opens next is refused.
    modals.Exit(&inner);
    EXPECT_EQ(events, (std::vector<std::string>{"end inner", "end outer"}));
    int next = 0;
    EXPECT_FALSE(modals.Enter(&next));
    EXPECT_TRUE(modals.IsOpen(&outer));
    EXPECT_FALSE(modals.IsOpen(&inner));

    // The last returns: the work waits for the event loop, not the caller.
    modals.Exit(&outer);
    EXPECT_FALSE(modals.AnyOpen());
    EXPECT_EQ(events.size(), 2u);
    EXPECT_FALSE(modals.Enter(&next));
    ASSERT_EQ(posted.size(), 1u);
    RunPosted();
    EXPECT_EQ(events, (std::vector<std::string>{"end inner", "end outer", "lock", "close"}));
    EXPECT_FALSE(modals.IsEnding());

    // The lock's own sheet opens.
    EXPECT_TRUE(modals.Enter(&next));
    modals.Exit(&next);
    EXPECT_TRUE(posted.empty());
}

TEST_F(ModalStackTest, WorkAskedForWhileTheEndingIsPostedRunsWithIt)
{
    ASSERT_TRUE(modals.Enter(&outer));
    modals.EndAll([&] { events.push_back("lock"); });
    modals.Exit(&outer);
    modals.EndAll([&] { events.push_back("close"); });
    // Asked nobody to end again, and posted nothing more.
    EXPECT_EQ(events, (std::vector<std::string>{"end outer"}));
    ASSERT_EQ(posted.size(), 1u);
    RunPosted();
    EXPECT_EQ(events, (std::vector<std::string>{"end outer", "lock", "close"}));
}

} // namespace
