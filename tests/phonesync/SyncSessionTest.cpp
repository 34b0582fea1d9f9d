/*
 * Tests what a phone sync keeps while it runs: the stored sync mode, the session with its private
 * folder, the list that finds a session by address, and the list of observers that hear about
 * events. Notifications are queued on a fake dispatch loop, so a test has to call RunPending()
 * before it looks at what an observer received. Sync threads are played by plain std::thread
 * objects, joined before their results are checked. The last test covers the reading of record ids
 * from text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "phonesync/PhoneSessionController.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncEvents.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/WiFiSync.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeDispatchLoop.h"

namespace {

// The preferences come from a singleton, so a stored mode would outlive its test; TearDown()
// writes 2 to both settings, and the next test does not see what this one left. The flag picks the
// setting: true is the Wi-Fi mode, false the default that a reset copies from.
class SyncSettingsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_prefs->SetSyncMode(false, 2);
        m_prefs->SetSyncMode(true, 2);
    }

    std::shared_ptr<CINIAppPrefs> m_prefs = CAppPrefMgr::GetInstance()->GetPrefs();
};

TEST_F(SyncSettingsTest, ModesReadAsStoredAndOddValuesAsSynchronize)
{
    auto& settings = CSyncSettings::GetInstance();
    // The three modes 0, 1 and 2 come back unchanged, while a value outside them, such as 3 or -7,
    // is read as 2.
    const struct {
        int stored;
        int read;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 2}, {3, 2}, {-7, 2}};
    for (const auto& c : cases) {
        m_prefs->SetSyncMode(true, c.stored);
        EXPECT_EQ(settings.GetWiFiSyncMode(), c.read) << c.stored;
    }
}

TEST_F(SyncSettingsTest, ResetPutsTheDefaultBackAsTheNextMode)
{
    auto& settings = CSyncSettings::GetInstance();
    // Default and Wi-Fi mode must differ here, 0 against 1, and neither is the fallback 2. A reset
    // that did nothing would leave 1, and one that wrote the fallback would leave 2.
    m_prefs->SetSyncMode(false, 0);
    settings.SetWiFiSyncMode(1);
    EXPECT_EQ(m_prefs->GetSyncMode(true), 1);
    settings.ResetWiFiSyncMode();
    EXPECT_EQ(m_prefs->GetSyncMode(true), 0);
    EXPECT_EQ(GetWiFiSyncMode(), 0);
}

TEST_F(SyncSettingsTest, ASessionKeepsTheModeItStartedWith)
{
    auto& settings = CSyncSettings::GetInstance();
    settings.SetWiFiSyncMode(0);
    // The overload that takes a session answers for that session, not for the current setting:
    // after the change from 0 to 1 the first one still reads 0, and one made afterwards reads 1.
    CSyncSession first("192.0.2.1");
    EXPECT_EQ(GetWiFiSyncMode(first), 0);
    settings.SetWiFiSyncMode(1); // the settings page during the sync
    EXPECT_EQ(GetWiFiSyncMode(first), 0);
    CSyncSession second("192.0.2.2");
    EXPECT_EQ(GetWiFiSyncMode(second), 1);
}

TEST(SyncSessionTest, PathsLieInAPrivateFolderThatGoesWithTheSession)
{
    // Declared outside the block because the path has to outlive the session, whose destructor
    // removes the folder.
    std::filesystem::path folder;
    {
        CSyncSession session("192.0.2.3");
        EXPECT_TRUE(session.GetDbPath().empty());
        EXPECT_TRUE(session.GetAttachmentsDir().empty());
        // This call gives the session its database path. Before it GetDbPath() is empty,
        // afterwards it returns the same path, so the two empty checks above must come first.
        const auto db = session.GetPhoneDbPath();
        ASSERT_FALSE(db.empty());
        EXPECT_EQ(db.filename(), "TarnwickDataBase.db");
        EXPECT_EQ(session.GetDbPath(), db);
        EXPECT_EQ(session.GetTempAttachmentsDir().filename(), "TempAttachments");
        EXPECT_EQ(session.MakeBackupDir().filename(), "TWKBackup");
        folder = db.parent_path();
        EXPECT_EQ(session.GetAttachmentsDir().parent_path(), folder);
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        // The mask leaves the permission bits: the owner may do everything, group and others
        // nothing.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_NE(CSyncSession("192.0.2.3").GetPhoneDbPath().parent_path(), folder); // one folder per session
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(SyncSessionTest, KeepsAtMostFortyBytesOfTheCheckValue)
{
    CSyncSession session("192.0.2.4");
    std::vector<std::uint8_t> value(64, 0xab);
    // One byte short of forty does not count as full. The second call offers 64 bytes, of which 40
    // are kept, and replaces the 39 stored before.
    session.SetDeviceInfo(value.data(), 39);
    EXPECT_FALSE(session.HasFullCheckValue());
    session.SetDeviceInfo(value.data(), value.size());
    EXPECT_EQ(session.GetCheckValue().size(), 40u);
    EXPECT_TRUE(session.HasFullCheckValue());
}

TEST(SyncSessionListTest, AnAddressKeepsItsSessionUntilItEnded)
{
    CSyncSessionList list;
    const auto first = list.FindOrCreate("192.0.2.5");
    first->SetState(kSessionComparing);
    EXPECT_EQ(list.FindOrCreate("192.0.2.5"), first);
    EXPECT_EQ(list.Find("192.0.2.5"), first);
    // This address begins with the listed one, so a comparison by prefix would wrongly find it.
    EXPECT_EQ(list.Find("192.0.2.50"), nullptr);
    EXPECT_NE(first->GetId(), list.FindOrCreate("192.0.2.6")->GetId());

    first->SetState(kSessionEnded);
    const auto next = list.FindOrCreate("192.0.2.5");
    EXPECT_NE(next, first);
    EXPECT_EQ(list.Count(), 2u);
    list.Remove(*next);
    EXPECT_EQ(list.Find("192.0.2.5"), nullptr);
    EXPECT_EQ(list.Count(), 1u);

    // A session a connection holds is its own until the connection lets go.
    const auto held = list.FindOrCreate("192.0.2.7", 11);
    // Socket 11 still holds the first session, so a connection on socket 12 gets another one for
    // the same address. Once the first is released with -1, the call for socket 13 receives it
    // again, as the second is still held.
    const auto second = list.FindOrCreate("192.0.2.7", 12);
    EXPECT_NE(held, second);
    EXPECT_EQ(held->GetSocket(), 11);
    EXPECT_EQ(second->GetSocket(), 12);
    held->SetSocket(-1);
    EXPECT_EQ(list.FindOrCreate("192.0.2.7", 13), held);
}

TEST(SyncSessionListTest, ConcurrentListenersShareOneSessionPerAddress)
{
    // Eight threads ask for two addresses, four threads for each. Looking up and inserting must be
    // one step under the lock, or two threads could both miss the address and add it twice.
    CSyncSessionList list;
    // Sized before the threads start: each writes its own element and the vector never
    // reallocates, so it needs no lock.
    std::vector<std::shared_ptr<CSyncSession>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            seen[i] = list.FindOrCreate("192.0.2." + std::to_string(i % 2));
            list.Find("192.0.2.9");
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(list.Count(), 2u);
    // The first two elements stand for the even and the odd address, so the comparison starts at
    // 2; element 5, for example, must equal element 1.
    for (std::size_t i = 2; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i % 2]);
}

// Records what reaches it, on which thread.
class CThreadRecordingObserver final : public ISyncObserver {
public:
    void OnSyncEvent(const SyncEvent& event) override
    {
        // Once false the flag stays false, so a single delivery on a wrong thread is still seen at
        // the end. Without a loop the thread is not checked.
        onWindowThread = onWindowThread && (loop == nullptr || loop->IsWindowThread());
        events.push_back(event);
    }

    CFakeDispatchLoop* loop = nullptr;
    bool onWindowThread = true;
    std::vector<SyncEvent> events;
};

TEST(SyncWindowListTest, NullAndRepeatedObserversAreNotListedAndUnknownOnesNotRemoved)
{
    // A repeated observer would otherwise hear each event twice. Removal goes by the object's
    // address, so one that was never added changes nothing.
    CSyncWindowList list;
    auto observer = std::make_shared<CThreadRecordingObserver>();
    list.Add(nullptr);
    list.Add(observer);
    list.Add(observer);
    EXPECT_EQ(list.Count(), 1u);
    CThreadRecordingObserver stranger;
    list.Remove(&stranger);
    list.Remove(nullptr);
    EXPECT_EQ(list.Count(), 1u);
    list.Remove(observer.get());
    EXPECT_EQ(list.Count(), 0u);
}

TEST(SyncWindowListTest, EventsCarryValuesToEveryObserverOnTheWindowThread)
{
    CScopedFakeDispatcher dispatcher;
    CSyncWindowList list;
    auto a = std::make_shared<CThreadRecordingObserver>();
    auto b = std::make_shared<CThreadRecordingObserver>();
    a->loop = &dispatcher.Loop();
    list.Add(a);
    list.Add(b);
    int sessionId = 0;
    std::thread syncThread([&] {
        CSyncSession session("192.0.2.11");
        sessionId = session.GetId();
        list.NotifyOpened(session);
        list.NotifyState(&session, kSessionReceiving);
        list.NotifyDeviceInfo(session);
        list.NotifySessionStarted(session);
        // Two additions around one update give the counts {1, 2, 0} expected below: updates come
        // first, additions second.
        session.CountAdded();
        session.CountUpdated();
        session.CountAdded();
        list.NotifySessionEnded(session, true);
        EXPECT_EQ(session.GetState(), kSessionReceiving);
    }); // the session is gone before any event is handled
    syncThread.join();
    // The sync thread has finished, yet nothing was delivered: events wait in the queue until the
    // loop runs.
    EXPECT_TRUE(a->events.empty());
    dispatcher.Loop().RunPending();

    ASSERT_EQ(a->events.size(), 5u);
    EXPECT_TRUE(a->onWindowThread);
    const SyncEvent::Kind kinds[] = {SyncEvent::Kind::Opened, SyncEvent::Kind::State, SyncEvent::Kind::DeviceInfo,
                                     SyncEvent::Kind::Started, SyncEvent::Kind::Ended};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(a->events[i].kind, kinds[i]);
        EXPECT_EQ(a->events[i].session, sessionId);
    }
    EXPECT_EQ(a->events[1].state, kSessionReceiving);
    EXPECT_TRUE(a->events[4].success);
    EXPECT_EQ(a->events[4].counts, (SyncCounts{1, 2, 0}));
    EXPECT_EQ(b->events.size(), 5u);
}

TEST(SyncWindowListTest, AnObserverRemovedOrGoneBeforeDeliveryHearsNothing)
{
    CScopedFakeDispatcher dispatcher;
    CSyncWindowList list;
    auto removed = std::make_shared<CThreadRecordingObserver>();
    auto gone = std::make_shared<CThreadRecordingObserver>();
    list.Add(removed);
    list.Add(gone);
    CSyncSession session("192.0.2.12");
    list.NotifySessionEnded(session, false);
    list.Remove(removed.get());
    gone.reset();
    // One event for two observers makes two queued calls. Removing an observer does not take its
    // call out of the queue; the call still runs and counts, but delivers nothing.
    EXPECT_EQ(dispatcher.Loop().RunPending(), 2);
    EXPECT_TRUE(removed->events.empty());

    // With nobody listed nothing is posted at all.
    list.NotifyState(nullptr, kSessionCompleted);
    EXPECT_EQ(dispatcher.Loop().QueuedCount(), 0u);
}

TEST(SyncWindowListTest, ConcurrentSubscribersAndASyncThreadShareTheListUnderItsLock)
{
    CScopedFakeDispatcher dispatcher;
    CTestSyncController controller(PhoneFamily::Android);
    // Subscribed before either thread starts, so it must receive all 200 events, however often the
    // list changes meanwhile.
    auto steady = std::make_shared<CThreadRecordingObserver>();
    controller.AddWindow(steady);
    std::atomic<bool> done{false};
    std::thread syncThread([&] {
        CSyncSession session("192.0.2.13");
        for (int i = 0; i < 200; ++i)
            controller.Windows().NotifyState(&session, kSessionComparing);
        // Set after the last notification, which keeps the other thread adding and removing
        // observers while events are being sent; it is atomic because both threads use it.
        done = true;
    });
    std::thread progressWindowThread([&] {
        while (!done) {
            auto passing = std::make_shared<CThreadRecordingObserver>();
            controller.AddWindow(passing);
            controller.RemoveWindow(passing.get());
        }
    });
    syncThread.join();
    progressWindowThread.join();
    dispatcher.Loop().RunPending();
    EXPECT_EQ(steady->events.size(), 200u);
    EXPECT_EQ(controller.Windows().Count(), 1u);
}

TEST(PhoneSyncEventsTest, ControllerEventsReachTheWiFiSyncHandlers)
{
    CScopedFakeDispatcher dispatcher;
    CPhoneSyncEvents events;
    std::vector<std::pair<int, bool>> ended;
    int started = 0;
    events.SetHandlers({[&](int session) { started = session; },
                        [&](int session, bool success) { ended.emplace_back(session, success); }});
    CTestSyncController controller(PhoneFamily::iPhone);
    // The handlers are fed by an ordinary observer in the controller's list, so they too run from
    // RunPending(). The state event sent first must not add an entry to `ended`.
    controller.AddWindow(events.Observer());
    CSyncSession session("192.0.2.14");
    controller.Windows().NotifyState(&session, kSessionReceiving);
    controller.Windows().NotifySessionStarted(session);
    controller.Windows().NotifySessionEnded(session, true);
    dispatcher.Loop().RunPending();
    EXPECT_EQ(started, session.GetId());
    EXPECT_EQ(ended, (std::vector<std::pair<int, bool>>{{session.GetId(), true}}));
}

TEST(LocalRecordsTableTest, DuidsReadAsNumbersWhateverTheirSpelling)
{
    // Accepted numbers run from -2147483648 to 4294967295, and those above 2147483647 wrap to the
    // negative number with the same 32 bits. One step beyond either end gives no value, as do
    // empty text and trailing characters.
    const struct {
        const char* text;
        std::optional<std::int32_t> duid;
    } cases[] = {
        {"5", 5},
        {" 05 ", 5},
        {"+5", 5},
        {"-7", -7},
        {"4294967295", -1}, // the same 32 bits written unsigned
        {"2147483648", INT32_MIN},
        {"-2147483648", INT32_MIN},
        {"4294967296", std::nullopt},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {"5x", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLocalRecordDuid(c.text), c.duid);
    }
}

} // namespace
