// The listeners and the vault's merge around whole syncs: sessions dropped
// once run, a stop that does not wait for a silent app, a connection that
// says nothing, and how long an app waits for or holds the merge.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "phonesync/PhoneSessionFixture.h"
#include "phonesync/SyncNet.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/WP7SyncController.h"
#include "phonesync/WiFiSyncManager.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"

namespace {

namespace fs = std::filesystem;

TEST_F(PhoneSessionTest, TheListenerDropsEverySessionItRan)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    SyncNetSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.timeouts = {std::chrono::milliseconds(5000), std::chrono::milliseconds(60000)};
    settings.afterSession = std::chrono::milliseconds(0);
    CSyncListener listener(m_android, settings);
    ASSERT_TRUE(listener.Start(0));
    // A refused version, then a whole sync, from the same address.
    const struct {
        const char* version;
        const char* lastLine;
    } cases[] = {{"8.4", "closed"}, {"8.3.2", "ended"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string transcript = RunPhone(listener.Port(), Script(true, c.version, PhoneDb(true, true, m_check)));
        EXPECT_TRUE(transcript.ends_with("\n" + std::string(c.lastLine) + "\n")) << transcript;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (CSyncSessionList::GetInstance().Find("127.0.0.1") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(CSyncSessionList::GetInstance().Find("127.0.0.1"), nullptr);
    }
    EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(PhoneSessionTest, StoppingTheServersDoesNotWaitForASilentAppHoldingTheMerge)
{
    // An Android app goes silent in the middle of its sync while an iPhone's
    // sync runs beside it. The stop must end both at once, not when the
    // silent app times out.
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    SyncNetSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.iPhonePort = settings.androidPort = settings.wp7Port = 0;
    settings.iPhoneDiscoveryPort = settings.androidDiscoveryPort = settings.wp7DiscoveryPort = 0;
    settings.timeouts = {std::chrono::seconds(20), std::chrono::seconds(60)};
    WP7Sync::CWP7SyncController wp7{WP7Sync::WP7SyncHost{}};
    CWiFiSyncManager manager(m_iPhone, m_android, wp7, settings);
    manager.StartServers();
    const auto waitFor = [&](SyncEvent::Kind kind, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (m_controllerObserver->Count(kind) < count && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(m_dispatchMutex);
                m_dispatcher.Loop().RunPending();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_controllerObserver->Count(kind) >= count;
    };

    Json androidScript = Script(true, "8.3.2", PhoneDb(true, true, std::vector<std::uint8_t>(40, 7)));
    androidScript["silent_on"] = "SendNewAndModifiedAttachments";
    const fs::path silentMark = m_vaultPath.parent_path() / "android-is-silent";
    fs::remove(silentMark);
    androidScript["silent_mark"] = silentMark.string();
    std::string androidTranscript, iPhoneTranscript;
    std::thread android([&] { androidTranscript = RunPhone(manager.ListenerPort(1), androidScript); });
    ASSERT_TRUE(waitFor(SyncEvent::Kind::Started, 1)); // the Android merge is taken
    std::thread iPhone([&] {
        iPhoneTranscript = RunPhone(manager.ListenerPort(0), Script(false, "OK", PhoneDb(false, false, m_check)));
    });
    EXPECT_TRUE(waitFor(SyncEvent::Kind::DeviceInfo, 2)); // the iPhone's database is in
    // A guard only: the app goes silent as soon as the desktop asks for its files.
    const auto silentBy = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!fs::exists(silentMark) && std::chrono::steady_clock::now() < silentBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(silentMark));

    const auto stopping = std::chrono::steady_clock::now();
    manager.StopServers();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10)); // not the 20 s time-out
    android.join();
    iPhone.join();
    EXPECT_NE(androidTranscript.find("\nsilent\n"), std::string::npos) << androidTranscript;
    EXPECT_EQ(m_before, Snapshot());
}

// Runs every posted task at once, on the thread that posts it.
class CImmediateLoop final : public IDispatchLoop {
public:
    void Post(std::function<void()> task) override { task(); }
    bool IsWindowThread() const override { return true; }
};

TEST_F(PhoneSessionTest, AFinishingSessionKeepsItsConnectionUntilItHasEnded)
{
    // While the end is being told, the session must not look free to another
    // connection from the same address: no socket and not yet ended.
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    const auto before = GetDispatcher();
    InstallDispatcher(std::make_shared<CDispatcher>(std::make_shared<CImmediateLoop>()));
    struct CEndWatcher final : ISyncObserver {
        void OnSyncEvent(const SyncEvent& event) override
        {
            if (event.kind != SyncEvent::Kind::Ended)
                return;
            const auto session = CSyncSessionList::GetInstance().Find("127.0.0.1");
            free = session && session->GetSocket() == -1 && session->GetState() != kSessionEnded;
            ended = true;
        }
        std::atomic<bool> ended{false};
        std::atomic<bool> free{false};
    };
    const auto watcher = std::make_shared<CEndWatcher>();
    m_iPhone.AddWindow(watcher);
    SyncNetSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.timeouts = {std::chrono::milliseconds(5000), std::chrono::milliseconds(60000)};
    settings.afterSession = std::chrono::milliseconds(0);
    {
        CSyncListener listener(m_iPhone, settings);
        ASSERT_TRUE(listener.Start(0));
        const std::string transcript = RunPhone(listener.Port(), Script(false, "OK", PhoneDb(false, false, m_check)));
        EXPECT_TRUE(transcript.ends_with("\nended\n")) << transcript;
        EXPECT_TRUE(listener.Stop());
    }
    m_iPhone.RemoveWindow(watcher.get());
    InstallDispatcher(before);
    EXPECT_TRUE(watcher->ended);
    EXPECT_FALSE(watcher->free);
}

TEST_F(PhoneSessionTest, ASilentConnectionFreesTheListenerAfterTheFirstReplysDeadline)
{
    // The phone says nothing after the connection: every platform hangs up
    // once the first reply's short deadline passed, long before the I/O
    // time-out, and starts nothing.
    WP7Sync::CWP7SyncController wp7{WP7Sync::WP7SyncHost{}};
    CSyncController* controllers[] = {&m_iPhone, &m_android, &wp7};
    const auto logText = [] {
        std::ifstream file(CFileLog::GetPath());
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    for (auto* controller : controllers) {
        SCOPED_TRACE(int(controller->GetFamily()));
        const std::size_t logged = logText().size();
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        CSyncSession session("127.0.0.1");
        session.SetSocket(pair[0]);
        SyncTimeouts timeouts{std::chrono::seconds(60), std::chrono::seconds(120)};
        timeouts.firstReply = std::chrono::milliseconds(50);
        SetThreadSyncLimits(timeouts);
        controller->HandleConnection(session);
        ClearThreadSyncLimits();
        EXPECT_EQ(session.GetState(), kSessionEnded);
        // The log tells the silence as it was, not as a version mismatch.
        const std::string told = logText().substr(logged);
        EXPECT_NE(told.find("said nothing"), std::string::npos) << told;
        EXPECT_EQ(told.find("version"), std::string::npos) << told;
        ::close(pair[0]);
        ::close(pair[1]);
    }
    m_dispatcher.Loop().RunPending();
    EXPECT_EQ(m_controllerObserver->Count(SyncEvent::Kind::Opened), 0u);
    EXPECT_EQ(m_before, Snapshot());
}

// An app that proved its password goes silent while it holds the vault's
// merge. Another app waits for the merge only as long as its setting says;
// the silent one keeps it only as long as its own setting says, well before
// its I/O time-out, and the merge is free again after.
TEST_F(PhoneSessionTest, AnAppWaitsForAnotherAppsMergeLockOnlySoLong)
{
    RunStalled(std::chrono::milliseconds(100), std::chrono::seconds(60), [&](CWiFiSyncManager& manager) {
        const std::string waiting = RunPhone(manager.ListenerPort(1), Script(true, "8.3.2", PhoneDb(true, true, m_check)));
        EXPECT_NE(waiting.find("\nD SyncFailed\n"), std::string::npos) << waiting;
        EXPECT_NE(waiting.find("\nD 00000005\n"), std::string::npos) << waiting;
        EXPECT_EQ(m_before, Snapshot());
    });
}

TEST_F(PhoneSessionTest, AStalledAppKeepsTheMergeLockOnlySoLong)
{
    // The hold spans the silent app's own merge, up to the word it goes
    // silent at. The next app syncs through listeners of its own, whose hold
    // no loaded machine reaches: the one of the stalled app would bound its
    // whole merge too.
    RunStalled(std::chrono::seconds(60), std::chrono::seconds(3), [&](CWiFiSyncManager&) {
        EXPECT_TRUE(WaitForEvents(SyncEvent::Kind::Ended, 1));
        EXPECT_EQ(m_before, Snapshot());
        WP7Sync::CWP7SyncController wp7{WP7Sync::WP7SyncHost{}};
        CWiFiSyncManager next(m_iPhone, m_android, wp7, MergeSettings(std::chrono::seconds(60), std::chrono::minutes(2)));
        next.StartServers();
        const std::string transcript =
            RunPhone(next.ListenerPort(1), Script(true, "8.3.2", PhoneDb(true, true, m_check)));
        next.StopServers();
        EXPECT_TRUE(transcript.ends_with("\nended\n")) << transcript;
        EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2}));
    });
}

} // namespace
