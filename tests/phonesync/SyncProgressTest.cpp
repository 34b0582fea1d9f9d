#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "phonesync/PhoneControllers.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncController.h"
#include "phonesync/SyncProgressModel.h"
#include "phonesync/SyncSession.h"
#include "phonesync/WiFiSyncManager.h"
#include "support/FakeDispatchLoop.h"
#include "support/LoopbackPhone.h"

namespace {

TEST(SyncProgressModelTest, EachStateShowsItsTextAndOthersKeepTheLastOne)
{
    const std::wstring tooOld =
        L"In order to sync with this version, you need to update the handheld version to 6.2 or later.";
    struct Case {
        std::int32_t state;
        std::optional<std::wstring> text; // none: the text stays
    };
    const std::vector<Case> cases = {
        {1, L"Starting Sync..."},
        {2, L"Getting data from handheld"},
        {3, std::nullopt},
        {4, L"Comparing data with desktop"},
        {5, L"Writing updated data to desktop"},
        {6, L"Writing updated data to handheld"},
        {7, L"Writing updated data to handheld"},
        {8, L"Sync aborted due to unknown reason"},
        {9, L"Sync aborted due to password mismatch"},
        {10, L"Sync completed"},
        {11, L"Sync completed"},
        {12, L"Finishing..."},
        {13, L"Sync canceled"},
        {14, tooOld},
        {0, std::nullopt},
        {15, std::nullopt},
        {-1, std::nullopt},
        {1297, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncStateText(c.state), c.text) << c.state;
        // Through a window: a state without a text keeps the one before.
        SyncProgressModel model(5);
        SyncEvent event;
        event.session = 5;
        event.state = 4;
        (void)model.Apply(event);
        event.state = c.state;
        const auto change = model.Apply(event);
        EXPECT_EQ(model.Text(), c.text.value_or(L"Comparing data with desktop")) << c.state;
        EXPECT_EQ(change.text, c.text.has_value() && c.state != 4) << c.state;
        // Aborted, mismatch, cancelled, too old: the sync only ends after these.
        const bool failure = c.state == 8 || c.state == 9 || c.state == 13 || c.state == 14;
        EXPECT_EQ(change.failed, failure) << c.state;
        EXPECT_FALSE(model.Apply(event).failed) << "told once: " << c.state;
    }
}

TEST(SyncProgressLayoutTest, TextThatNeedsMoreLinesPushesTheBarAndTheBottomDown)
{
    const SyncProgressLayout drawn{32, 54, 96};
    struct Case {
        int needed;
        SyncProgressLayout fitted;
    };
    const std::vector<Case> cases = {
        {0, drawn},            // no text
        {16, drawn},           // one line of two never shrinks the window
        {32, drawn},           // exactly the drawn height
        {33, {33, 55, 97}},    // a pixel over
        {80, {80, 102, 144}},  // five lines
    };
    for (const Case& c : cases) {
        const SyncProgressLayout fitted = FitSyncProgressText(drawn, c.needed);
        EXPECT_EQ(fitted.textHeight, c.fitted.textHeight) << c.needed;
        EXPECT_EQ(fitted.gaugeTop, c.fitted.gaugeTop) << c.needed;
        EXPECT_EQ(fitted.clientHeight, c.fitted.clientHeight) << c.needed;
    }
}

// A window as the router makes it; everything it is told is kept in `log`.
struct FakeWindow {
    int session = 0;
    std::wstring text;
    std::wstring title;
    bool closed = false;
    int closes = 0;
    int failures = 0;
    bool madeOnWindowThread = false;
};

class CFakeView final : public ISyncProgressView {
public:
    explicit CFakeView(std::shared_ptr<FakeWindow> window) : m_window(std::move(window)) {}
    void ShowText(const std::wstring& text) override
    {
        EXPECT_FALSE(m_window->closed);
        m_window->text = text;
    }
    void ShowTitle(const std::wstring& title) override
    {
        EXPECT_FALSE(m_window->closed);
        m_window->title = title;
    }
    void ShowFailure() override
    {
        EXPECT_FALSE(m_window->closed);
        ++m_window->failures;
    }
    void Close() override
    {
        m_window->closed = true;
        ++m_window->closes;
    }

private:
    std::shared_ptr<FakeWindow> m_window;
};

// Three platforms' controllers, as the manager holds them, and the progress
// windows subscribed to all three; events go through the dispatcher.
class SyncProgressWindowsTest : public ::testing::Test {
protected:
    SyncProgressWindowsTest()
    {
        for (CTestSyncController* controller : {&iphone, &android, &wp7})
            controller->AddWindow(windows);
    }

    // The window made for `session`, if any.
    std::shared_ptr<FakeWindow> WindowOf(int session) const
    {
        for (const auto& window : made)
            if (window->session == session)
                return window;
        return nullptr;
    }

    CScopedFakeDispatcher dispatcher;
    std::vector<std::shared_ptr<FakeWindow>> made;
    std::shared_ptr<CSyncProgressWindows> windows =
        std::make_shared<CSyncProgressWindows>([this](const SyncProgressModel& model) {
            auto window = std::make_shared<FakeWindow>();
            window->session = model.Session();
            window->text = model.Text();
            window->title = model.Title();
            window->madeOnWindowThread = dispatcher.Loop().IsWindowThread();
            made.push_back(window);
            return std::make_unique<CFakeView>(window);
        });
    CTestSyncController iphone{PhoneFamily::iPhone}, android{PhoneFamily::Android}, wp7{PhoneFamily::WindowsPhone};
};

TEST_F(SyncProgressWindowsTest, ThreeSyncsAtOnceGiveThreeWindowsEachFollowingItsOwnSync)
{
    CSyncSession a("10.0.0.1"), b("10.0.0.2"), c("10.0.0.3");
    // Each platform's listener thread runs its own sync, interleaved here
    // step by step: the windows must not mix them up.
    std::thread([&] {
        iphone.Windows().NotifyOpened(a);
        android.Windows().NotifyOpened(b);
        iphone.Windows().NotifyState(&a, kSessionReceiving);
        wp7.Windows().NotifyOpened(c);
        android.Windows().NotifyState(&b, kSessionReceiving);
        iphone.Windows().NotifyDeviceInfo(a);
        iphone.Windows().NotifyState(&a, kSessionComparing);
        wp7.Windows().NotifyState(&c, kSessionReceiving);
        android.Windows().NotifyState(&b, kSessionPasswordMismatch);
        wp7.Windows().NotifyDeviceInfo(c);
        wp7.Windows().NotifyState(&c, kSessionWritingPhone);
    }).join();
    EXPECT_TRUE(made.empty()); // nothing is made on the sync threads
    dispatcher.Loop().RunPending();

    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(windows->OpenCount(), 3u);
    for (const auto& window : made)
        EXPECT_TRUE(window->madeOnWindowThread);
    const auto wa = WindowOf(a.GetId()), wb = WindowOf(b.GetId()), wc = WindowOf(c.GetId());
    ASSERT_TRUE(wa && wb && wc);
    EXPECT_EQ(wa->text, L"Comparing data with desktop");
    EXPECT_EQ(wa->title, L"Synchronizing with device");
    EXPECT_EQ(wb->text, L"Sync aborted due to password mismatch");
    EXPECT_EQ(wb->title, L"Sync progress"); // its phone never told about itself
    EXPECT_EQ(wc->text, L"Writing updated data to handheld");

    // The mismatch ends; the others go on. The mismatch text stayed until then.
    android.Windows().NotifyState(&b, kSessionReadFailed);
    dispatcher.Loop().RunPending();
    EXPECT_EQ(wb->text, L"Sync aborted due to password mismatch");
    EXPECT_EQ(wb->failures, 1);
    EXPECT_EQ(wa->failures + wc->failures, 0);
    EXPECT_FALSE(wb->closed);
    android.Windows().NotifySessionEnded(b, false);
    iphone.Windows().NotifyState(&a, kSessionCompleted);
    dispatcher.Loop().RunPending();
    EXPECT_TRUE(wb->closed);
    EXPECT_FALSE(wa->closed);
    EXPECT_FALSE(wc->closed);
    EXPECT_EQ(wa->text, L"Sync completed");
    EXPECT_EQ(windows->OpenCount(), 2u);

    iphone.Windows().NotifySessionEnded(a, true);
    wp7.Windows().NotifySessionEnded(c, true);
    dispatcher.Loop().RunPending();
    EXPECT_EQ(windows->OpenCount(), 0u);
    for (const auto& window : made)
        EXPECT_EQ(window->closes, 1);
}

TEST_F(SyncProgressWindowsTest, LateOrUnopenedEventsFindNoWindow)
{
    CSyncSession a("10.0.0.1"), never("10.0.0.9");
    iphone.Windows().NotifyOpened(a);
    iphone.Windows().NotifyState(&a, kSessionDatabaseTooOld);
    dispatcher.Loop().RunPending();
    ASSERT_EQ(made.size(), 1u);
    // The pause before the end: the text stays.
    EXPECT_EQ(made[0]->text,
              L"In order to sync with this version, you need to update the handheld version to 6.2 or later.");
    EXPECT_FALSE(made[0]->closed);

    iphone.Windows().NotifySessionEnded(a, false);
    // Late: after the end, as a slow sync thread might still send them.
    iphone.Windows().NotifyState(&a, kSessionCompleted);
    iphone.Windows().NotifyDeviceInfo(a);
    iphone.Windows().NotifySessionEnded(a, false);
    // A sync that never opened a window.
    iphone.Windows().NotifyState(&never, kSessionReceiving);
    iphone.Windows().NotifySessionEnded(never, true);
    dispatcher.Loop().RunPending();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->closes, 1);
    EXPECT_EQ(made[0]->title, L"Sync progress");

    // Shutdown closes what is still open, once.
    CSyncSession b("10.0.0.2");
    android.Windows().NotifyOpened(b);
    dispatcher.Loop().RunPending();
    windows->CloseAll();
    windows->CloseAll();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->closes, 1);
}

// The program's sync: each platform's listener serves a phone through that
// platform's controller, which speaks first.
TEST(ProgramWiFiSyncThreadTest, StartsStopsAndServesEachPlatform)
{
    CScopedFakeDispatcher dispatcher;
    const auto sync = MakeProgramWiFiSync(nullptr, {}, LoopbackSyncNet());
    EXPECT_FALSE(sync->IsRunning());
    sync->StartServers();
    ASSERT_TRUE(sync->IsRunning());
    auto* manager = dynamic_cast<CWiFiSyncManager*>(sync.get());
    ASSERT_NE(manager, nullptr);
    const char* first[] = {"ReceiveDesktopVersion", "Tarnwickv8.3.2db9", "Tarnwickv6.2db9"};
    for (std::size_t platform = 0; platform < 3; ++platform) {
        const int phone = ConnectLoopbackPhone(manager->ListenerPort(platform));
        ASSERT_GE(phone, 0);
        const std::string expected = first[platform];
        std::string said(expected.size(), '\0');
        EXPECT_EQ(::recv(phone, said.data(), said.size(), MSG_WAITALL), static_cast<ssize_t>(said.size()));
        EXPECT_EQ(said, expected) << platform;
        ::close(phone);
    }
    sync->StopServers();
    EXPECT_FALSE(sync->IsRunning());
}

} // namespace
