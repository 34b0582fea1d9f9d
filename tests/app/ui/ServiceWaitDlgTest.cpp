#include <gtest/gtest.h>

#include <future>

#include "security/ServiceWait.h"
#include "app/ui/ServiceWaitDlg.h"
#include "session/SessionState.h"
#include "support/ui/ModalRecorder.h"

namespace {

class ServiceWaitDlgTest : public ::testing::Test {
protected:
    ServiceWaitDlgTest() { InstallServiceWaitWindow(0); }
    ~ServiceWaitDlgTest() override
    {
        SetServiceWaitWindow(nullptr);
        CSessionState::GetInstance().continuedOffline = 0;
    }
    CModalRecorder person;
};

} // namespace

// A request that has not answered shows the window; its "Continue Offline"
// ends the wait at once while the request is still out.
TEST_F(ServiceWaitDlgTest, ThreadOfAnUnansweredRequestOffersToGoOnOffline)
{
    person.answers.push_back({wxID_CANCEL, {}});
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const LoginResult result = WaitForService([released] {
        released.wait();
        return LoginResult{1, true};
    });
    EXPECT_EQ(result, (LoginResult{-1, false}));
    ASSERT_EQ(person.shown.size(), 1u);
    EXPECT_EQ(person.shown[0].kind, L"CServiceWaitDlg");
    EXPECT_EQ(CSessionState::GetInstance().continuedOffline.load(), 1);
    release.set_value();
}

// An answer that comes in time shows nothing and is the result.
TEST_F(ServiceWaitDlgTest, ThreadThatAnswersAtOnceShowsNoWindow)
{
    InstallServiceWaitWindow(5000);
    const LoginResult result = WaitForService([] { return LoginResult{13, true}; });
    EXPECT_EQ(result, (LoginResult{13, true}));
    EXPECT_TRUE(person.shown.empty());
    EXPECT_EQ(CSessionState::GetInstance().continuedOffline.load(), 0);
}
