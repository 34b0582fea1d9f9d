#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "LocalCloudServer.h"
#include "security/ServiceWait.h"
#include "security/SetupWizard.h"
#include "cloud/CloudService.h"
#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/FailedAttempts.h"
#include "security/UnlockAttempt.h"
#include "storage/CurrentDatabase.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

using nlohmann::json;

namespace {

// Start-up and unlock against a service that takes the connection and never
// answers; the reply time-out is short.
class ServiceWaitTest : public CloudServerTest {
protected:
    void SetUp() override
    {
        std::string reason;
        ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
        CAppPrefMgr::GetInstance()->GetPrefs()->SetOfflineMode(0);
        CFailedAttempts::GetInstance().Reset();
        InstallCloudClient(CCloudClient::GetShared());
        settings.Change([](ProgramSettings& s) { s.jsonTimeoutMs = 400; });
        for (const char* endpoint : {"checkUser.php", "login.php"})
            server.Script(endpoint, json{{"mode", "stall"}, {"seconds", 3}, {"body", R"({"auth":1})"}});
        SetServiceWaitWindow([this](const std::function<bool()>& finished) {
            ++offers;
            stillWaiting = stillWaiting && !finished();
            return false; // the person goes on offline
        });
    }
    void TearDown() override
    {
        // The requests the person left behind end at their time-out.
        for (int turn = 0; turn < 200 && RunningServiceRequests() > 0; ++turn)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(RunningServiceRequests(), 0);
        SetServiceWaitWindow(nullptr);
        InstallCloudClient(nullptr);
        CSessionState::GetInstance().continuedOffline = 0;
        CFailedAttempts::GetInstance().Reset();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }
    UnlockOutcome Unlock()
    {
        UnlockOutcome result;
        CUnlockAttempt(CUnlockAttempt::ProgramServices(0, false))
            .Run(UnlockPage::Text, Utf8ToWide(kFixturePassword), 0x52,
                 [&](const UnlockOutcome& outcome) { result = outcome; });
        return result;
    }
    int Requests(const char* endpoint) const
    {
        int count = 0;
        for (const auto& request : server.Requests())
            count += request["endpoint"] == endpoint;
        return count;
    }

    CScopedFakeTime time;
    CScopedRecordingUI ui;
    int offers = 0;
    bool stillWaiting = true;
};

} // namespace

// The offer comes while the request still runs; going on offline at the
// start-up's check spares the unlock the wait, and the vault's own check
// opens it. A later unlock asks the service again and offers again.
TEST_F(ServiceWaitTest, ThreadOfASilentServiceOffersToGoOnOffline)
{
    CheckUserWaiting();
    EXPECT_EQ(offers, 1);
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(CSessionState::GetInstance().continuedOffline.load(), 1);

    const UnlockOutcome unlocked = Unlock();
    EXPECT_TRUE(unlocked.success);
    EXPECT_EQ(offers, 1);
    EXPECT_EQ(Requests("login.php"), 0);

    CSessionState::GetInstance().continuedOffline = 0;
    CFailedAttempts::GetInstance().Reset();
    const UnlockOutcome again = Unlock();
    EXPECT_TRUE(again.success);
    EXPECT_EQ(offers, 2);
    EXPECT_TRUE(stillWaiting);
    EXPECT_TRUE(ui->messages.empty());
}

// The set-up's e-mail step asks the same silent service through the wait
// window, not on the window thread; going on offline there leads to the
// step's own choices (try again, or without the cloud), and the unlock that
// may follow still asks the service.
TEST_F(ServiceWaitTest, TheEmailStepWaitsForASilentServiceInTheWaitWindow)
{
    SetupWizard::Services services;
    services.prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    services.cloud = CCloudClient::GetShared();
    services.isInternetConnected = [] { return true; };
    EXPECT_EQ(SetupWizard::SubmitEmail(services, L"ann@example.org"), SetupWizard::StepResult::Unreachable);
    EXPECT_EQ(offers, 1);
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(CSessionState::GetInstance().continuedOffline.load(), 0);
}
