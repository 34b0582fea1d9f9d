/*
 * Sets up a vault with one record, runs scripted phones against it over loopback and gathers what
 * both sides saw. SetUp leaves a reference snapshot, so a test can tell whether a sync touched the
 * vault, its attachments or its icons. Sync hands one accepted connection straight to a
 * controller, while RunStalled goes through a manager with its own listeners. Either way the
 * controllers' events pass through one shared observer, and the fake dispatch loop has to be run
 * before that observer is read.
 */
#include "phonesync/PhoneSessionFixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "items/Record.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/TestPhone.h"
#include "phonesync/WP7SyncController.h"
#include "phonesync/WiFiSyncManager.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/LoopbackPhone.h"

namespace {

namespace fs = std::filesystem;

} // namespace

// Gives "1.tfa=desktop attachment;" for a folder with that one file. A folder that is missing or
// can't be opened gives an empty text, not an exception.
std::string FolderText(const fs::path& folder)
{
    std::vector<std::string> lines;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        lines.push_back(it->path().filename().string() + "=" + ReadBytes(it->path()));
    // Directory order is unspecified; unsorted, two equal folders could give different texts.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines)
        text += line + ";";
    return text;
}

Json OneFile(const char* name)
{
    // The same name and path pairs that Script uses; /dev/null reads as a file of no bytes.
    return Json::array({Json::array({name, "/dev/null"})});
}

const std::vector<int> kSuccessStates{2, 4, 5, 6, 10, 12};

void PhoneSessionTest::SetUp()
{
    m_vaultPath = GetCurrentDatabasePath();
    fs::create_directories(m_vaultPath.parent_path());
    fs::remove(m_vaultPath);
    // What earlier syncs left of their phones goes with the vault.
    fs::remove_all(m_vaultPath.parent_path() / "PhoneRecords");
    fs::remove_all(CAppPrefMgr::GetInstance()->GetFilesFolder());
    fs::remove_all(CAppPrefMgr::GetInstance()->GetIconsFolder());
    {
        CDatabaseObj vault(m_vaultPath);
        vault.SetMasterPassword(kPassword);
        ASSERT_TRUE(vault.StorePasswordCheckValue(kPassword));
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(1);
        record->SetUid(UidOfLetter('R'));
        record->SetModTime(100);
        ASSERT_TRUE(record->SetFieldValue(0, L"desk"));
        vault.AddRecordItem(std::move(record));
        ASSERT_TRUE(vault.SaveAll());
        // PhoneDb writes these bytes into the phone's info row, so a phone given m_check carries
        // the vault's own password check, and one given other bytes does not.
        const Bytes check = vault.GetPasswordCheckValue();
        m_check.assign(check.Data(), check.Data() + check.Length());
    }
    {
        // As at start-up: the program's own load settles the file's layout.
        CDatabaseObj started(m_vaultPath);
        ASSERT_EQ(started.Load(), CDatabaseObj::kLoadOk);
    }
    m_files = CAppPrefMgr::GetInstance()->GetFilesFolder();
    m_icons = CAppPrefMgr::GetInstance()->GetIconsFolder();
    fs::create_directories(m_files);
    fs::create_directories(m_icons);
    std::ofstream(m_files / "1.tfa") << "desktop attachment";
    // Each icon holds its own name, so one overwritten by or swapped with another shows in the
    // snapshot.
    for (const char* name : {"12.png", "012.png", "a.png"})
        std::ofstream(m_icons / name) << name;
    // These lie in the scratch folder, not in m_files or m_icons, so they enter a snapshot only
    // when a sync brings them over.
    std::ofstream(m_folder / "2.tfa") << "phone attachment";
    std::ofstream(m_folder / "7.png") << "phone icon";
    m_vaultBefore.clear();
    // Taken after the load above and after the files are written; any earlier and the fixture's
    // own changes would look like a sync's.
    m_before = Snapshot();
    m_controllerObserver = std::make_shared<CRecordingObserver>();
    m_iPhone.AddWindow(m_controllerObserver);
    m_android.AddWindow(m_controllerObserver);
}

void PhoneSessionTest::TearDown()
{
    // The settings object outlives the test, so a mode a test chose would otherwise carry over to
    // the next.
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    // Events still queued would keep the fake loop alive past the test.
    m_dispatcher.Loop().RunPending();
}

std::string PhoneSessionTest::Snapshot()
{
    const std::string vault = ReadBytes(m_vaultPath);
    // The first call, from SetUp, makes the current vault the reference; later calls compare with
    // it and never renew it.
    if (m_vaultBefore.empty())
        m_vaultBefore = vault;
    return (vault == m_vaultBefore ? "vault as before|" : "vault changed|") + FolderText(m_files) + "|" +
           FolderText(m_icons);
}

fs::path PhoneSessionTest::PhoneDb(bool android, bool withTime, std::vector<std::uint8_t> check, int version,
                                   bool localRecord, int duid)
{
    PhoneDbSpec spec;
    spec.android = android;
    spec.deletedWithTime = withTime;
    spec.Add("DATABASEINFOTABLE", {"Phone", version, RawBlob(check), nullptr, 1.5, "a", "b"});
    RecordRow row;
    // DUID 2 gives 'P', 3 gives 'Q'; 4 gives 'R', the identifier of the vault's own record.
    row.uid = UidToHexString(UidOfLetter(char('P' + duid - 2)));
    row.duid = duid;
    row.values[0] = "phone";
    row.attachmentName = "scan.pdf";
    // Later than the 100 of the vault's record.
    row.modTime = 200;
    spec.Add("RECORDSTABLE", row.ToJson());
    if (localRecord)
        spec.Add("localrectable", {std::to_string(duid)});
    // The atomic counter gives each database, script and output folder its own number, even with
    // two phones running at once.
    const fs::path path = m_folder / ("phone-" + std::to_string(++m_count) + ".db");
    EXPECT_TRUE(MakePhoneDb(path, spec));
    return path;
}

Json PhoneSessionTest::Script(bool android, const std::string& version, const fs::path& db)
{
    return {{"platform", android ? "android" : "iphone"},
            {"version", version},
            {"db", db.string()},
            {"attachments", Json::array({Json::array({"2.tfa", (m_folder / "2.tfa").string()})})},
            {"icons", Json::array({Json::array({"7.png", (m_folder / "7.png").string()})})},
            {"out", (m_folder / ("out-" + std::to_string(++m_count))).string()}};
}

std::string PhoneSessionTest::RunPhone(std::uint16_t port, const Json& script)
{
    const fs::path scriptPath = m_folder / ("script-" + std::to_string(++m_count) + ".json");
    // The stream is a temporary, closed at the end of this statement, so the script is whole on
    // disk before the phone starts.
    std::ofstream(scriptPath) << script.dump();
    // A line break first, so every line of the transcript can be found whole.
    return "\n" + CTestPhone("session " + std::to_string(port) + " " + scriptPath.string()).Transcript();
}

Outcome PhoneSessionTest::Sync(CPhoneSessionController& controller, const Json& script, SyncTimeouts limits)
{
    std::uint16_t port = 0;
    // Listening starts before the phone's thread, so the phone cannot connect too early.
    const int listener = ListenOnLoopback(port);
    EXPECT_GE(listener, 0);
    Outcome outcome;
    std::thread phone([&] { outcome.transcript = RunPhone(port, script); });
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    CSyncSession session("127.0.0.1");
    session.SetSocket(connection);
    // The limits belong to the thread, and HandleConnection runs on this one; they are cleared
    // afterwards so that they don't reach its next sync.
    SetThreadSyncLimits(limits);
    controller.HandleConnection(session);
    ClearThreadSyncLimits();
    ::close(connection);
    // The connection is closed before this join, so a phone still reading doesn't hold it up. The
    // transcript may be read only from here on.
    phone.join();
    {
        // Delivers the events still queued before the observer is read below; the mutex keeps two
        // syncs from running the loop together.
        std::lock_guard lock(m_dispatchMutex);
        m_dispatcher.Loop().RunPending();
    }
    for (const auto& event : m_controllerObserver->Events(session.GetId())) {
        if (event.kind == SyncEvent::Kind::State)
            outcome.states.push_back(event.state);
        // Without such an event `ended` stays false, which tells a sync that never reported its
        // end from one that failed.
        if (event.kind == SyncEvent::Kind::Ended) {
            outcome.ended = true;
            outcome.success = event.success;
            outcome.counts = event.counts;
        }
    }
    outcome.flags = session.PeerFlags();
    return outcome;
}

bool PhoneSessionTest::WaitForEvents(SyncEvent::Kind kind, std::size_t count, std::int32_t state)
{
    const auto counted = [&] {
        // With a state given, `kind` is ignored and only state events count. Counts run from SetUp
        // over every session, so waiting for a second event means asking for 2.
        return state < 0 ? m_controllerObserver->Count(kind) : m_controllerObserver->CountState(state);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (counted() < count && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(m_dispatchMutex);
            m_dispatcher.Loop().RunPending();
        }
        // Sleeps with the mutex released, so another thread can run the loop meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return counted() >= count;
}

SyncNetSettings PhoneSessionTest::MergeSettings(std::chrono::milliseconds wait, std::chrono::milliseconds hold)
{
    SyncNetSettings settings;
    settings.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free one; RunStalled asks the manager which it got.
    settings.iPhonePort = settings.androidPort = settings.wp7Port = 0;
    settings.iPhoneDiscoveryPort = settings.androidDiscoveryPort = settings.wp7DiscoveryPort = 0;
    settings.timeouts.io = std::chrono::seconds(60);
    settings.timeouts.session = std::chrono::seconds(120);
    // A busy machine's phone may take seconds to answer our version.
    settings.timeouts.firstReply = std::chrono::seconds(60);
    settings.timeouts.mergeWait = wait;
    settings.timeouts.mergeHold = hold;
    settings.afterSession = std::chrono::milliseconds(0);
    return settings;
}

void PhoneSessionTest::RunStalled(std::chrono::milliseconds wait, std::chrono::milliseconds hold,
                                  const std::function<void(CWiFiSyncManager&)>& meanwhile)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    WP7Sync::CWP7SyncController wp7{WP7Sync::WP7SyncHost{}};
    CWiFiSyncManager manager(m_iPhone, m_android, wp7, MergeSettings(wait, hold));
    manager.StartServers();
    Json stalled = Script(false, "OK", PhoneDb(false, false, m_check));
    // The phone answers up to this message and then says nothing more, keeping its sync unfinished
    // while `meanwhile` runs.
    stalled["silent_on"] = "SyncFinalize";
    std::string transcript;
    std::thread first([&] { transcript = RunPhone(manager.ListenerPort(0), stalled); });
    // It holds the merge once it writes the app's database.
    if (WaitForEvents(SyncEvent::Kind::State, 1, kSessionWritingPhone))
        meanwhile(manager);
    else
        ADD_FAILURE() << "the first app never merged";
    manager.StopServers();
    first.join();
    // Shows that the phone really reached its silence, rather than ending earlier for another
    // reason.
    EXPECT_NE(transcript.find("\nsilent\n"), std::string::npos) << transcript;
}

std::vector<std::int32_t> PhoneSessionTest::VaultDuids()
{
    // Loads the file afresh, so the result is what was saved, not what a vault in memory holds.
    CDatabaseObj vault(m_vaultPath);
    EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    return Duids(vault);
}

std::vector<std::int32_t> PhoneSessionTest::Duids(CDatabaseObj& vault)
{
    // Held until the return, so the list can't change under the loop. Duplicates stay in: two
    // records on DUID 2 give 2 twice.
    auto lock = vault.Lock();
    std::vector<std::int32_t> duids;
    for (auto* item : vault.GetRecordList().Items())
        duids.push_back(item->GetLocalId());
    std::sort(duids.begin(), duids.end());
    return duids;
}
