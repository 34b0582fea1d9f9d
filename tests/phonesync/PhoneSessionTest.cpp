// Whole syncs with the test phones (peers/phone.py) over loopback.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "items/Record.h"
#include "items/UserBytes.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncNet.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/TestPhone.h"
#include "phonesync/WP7SyncController.h"
#include "phonesync/WiFiSyncManager.h"
#include "platform/FileLog.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeDispatchLoop.h"
#include "support/FakeTime.h"
#include "support/Hex.h"
#include "support/LoopbackPhone.h"
#include "support/MasterPassword.h"
#include "support/ScopedProgramSettings.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "master password";

class CRecordingObserver final : public ISyncObserver {
public:
    void OnSyncEvent(const SyncEvent& event) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // How many events of the kind any session sent.
    std::size_t Count(SyncEvent::Kind kind)
    {
        std::lock_guard lock(m_mutex);
        return std::size_t(std::count_if(m_events.begin(), m_events.end(),
                                         [&](const SyncEvent& event) { return event.kind == kind; }));
    }
    // How many state events with this state any session sent.
    std::size_t CountState(std::int32_t state)
    {
        std::lock_guard lock(m_mutex);
        return std::size_t(std::count_if(m_events.begin(), m_events.end(), [&](const SyncEvent& event) {
            return event.kind == SyncEvent::Kind::State && event.state == state;
        }));
    }
    std::vector<SyncEvent> Events(int session)
    {
        std::lock_guard lock(m_mutex);
        std::vector<SyncEvent> events;
        for (const auto& event : m_events)
            if (event.session == session)
                events.push_back(event);
        return events;
    }

private:
    std::mutex m_mutex;
    std::vector<SyncEvent> m_events;
};

struct Outcome {
    std::string transcript;
    std::vector<int> states;
    bool ended = false;
    bool success = false;
    SyncCounts counts;
    PhonePeerFlags flags;

    bool Says(const std::string& line) const { return transcript.find("\n" + line + "\n") != std::string::npos; }
    // The desktop's failure code, or "" when it sent none.
    std::string Code() const
    {
        const auto at = transcript.find("\nD SyncFailed\n");
        return at == std::string::npos ? "" : transcript.substr(transcript.find("D 0000000", at) + 2, 8);
    }
};

// A folder's files and their content, as one text.
std::string FolderText(const fs::path& folder)
{
    std::vector<std::string> lines;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        lines.push_back(it->path().filename().string() + "=" + ReadBytes(it->path()));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines)
        text += line + ";";
    return text;
}

class PhoneSessionTest : public ::testing::Test {
protected:
    void SetUp() override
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
        for (const char* name : {"12.png", "012.png", "a.png"})
            std::ofstream(m_icons / name) << name;
        std::ofstream(m_folder / "2.tfa") << "phone attachment";
        std::ofstream(m_folder / "7.png") << "phone icon";
        m_vaultBefore.clear();
        m_before = Snapshot();
        m_controllerObserver = std::make_shared<CRecordingObserver>();
        m_iPhone.AddWindow(m_controllerObserver);
        m_android.AddWindow(m_controllerObserver);
    }

    void TearDown() override
    {
        CSyncSettings::GetInstance().SetWiFiSyncMode(2);
        // Events still queued would keep the fake loop alive past the test.
        m_dispatcher.Loop().RunPending();
    }

    // "Files" and "Icons" byte for byte, and whether the vault file is (cmp).
    std::string Snapshot()
    {
        const std::string vault = ReadBytes(m_vaultPath);
        if (m_vaultBefore.empty())
            m_vaultBefore = vault;
        return (vault == m_vaultBefore ? "vault as before|" : "vault changed|") + FolderText(m_files) + "|" +
               FolderText(m_icons);
    }

    fs::path PhoneDb(bool android, bool withTime, std::vector<std::uint8_t> check, int version = 9,
                     bool localRecord = false, int duid = 2)
    {
        PhoneDbSpec spec;
        spec.android = android;
        spec.deletedWithTime = withTime;
        spec.Add("DATABASEINFOTABLE", {"Phone", version, RawBlob(check), nullptr, 1.5, "a", "b"});
        RecordRow row;
        row.uid = UidToHexString(UidOfLetter(char('P' + duid - 2)));
        row.duid = duid;
        row.values[0] = "phone";
        row.attachmentName = "scan.pdf";
        row.modTime = 200;
        spec.Add("RECORDSTABLE", row.ToJson());
        if (localRecord)
            spec.Add("localrectable", {std::to_string(duid)});
        const fs::path path = m_folder / ("phone-" + std::to_string(++m_count) + ".db");
        EXPECT_TRUE(MakePhoneDb(path, spec));
        return path;
    }

    Json Script(bool android, const std::string& version, const fs::path& db)
    {
        return {{"platform", android ? "android" : "iphone"},
                {"version", version},
                {"db", db.string()},
                {"attachments", Json::array({Json::array({"2.tfa", (m_folder / "2.tfa").string()})})},
                {"icons", Json::array({Json::array({"7.png", (m_folder / "7.png").string()})})},
                {"out", (m_folder / ("out-" + std::to_string(++m_count))).string()}};
    }

    std::string RunPhone(std::uint16_t port, const Json& script)
    {
        const fs::path scriptPath = m_folder / ("script-" + std::to_string(++m_count) + ".json");
        std::ofstream(scriptPath) << script.dump();
        // A line break first, so every line of the transcript can be found whole.
        return "\n" + CTestPhone("session " + std::to_string(port) + " " + scriptPath.string()).Transcript();
    }

    Outcome Sync(CPhoneSessionController& controller, const Json& script)
    {
        std::uint16_t port = 0;
        const int listener = ListenOnLoopback(port);
        EXPECT_GE(listener, 0);
        Outcome outcome;
        std::thread phone([&] { outcome.transcript = RunPhone(port, script); });
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        CSyncSession session("127.0.0.1");
        session.SetSocket(connection);
        SetThreadSyncLimits({std::chrono::milliseconds(5000), std::chrono::milliseconds(120000)});
        controller.HandleConnection(session);
        ClearThreadSyncLimits();
        ::close(connection);
        phone.join();
        {
            std::lock_guard lock(m_dispatchMutex);
            m_dispatcher.Loop().RunPending();
        }
        for (const auto& event : m_controllerObserver->Events(session.GetId())) {
            if (event.kind == SyncEvent::Kind::State)
                outcome.states.push_back(event.state);
            if (event.kind == SyncEvent::Kind::Ended) {
                outcome.ended = true;
                outcome.success = event.success;
                outcome.counts = event.counts;
            }
        }
        outcome.flags = session.PeerFlags();
        return outcome;
    }

    // Waits (a guard time at most, which only ends a hang) until that many
    // events of the kind came.
    bool WaitForEvents(SyncEvent::Kind kind, std::size_t count, std::int32_t state = -1)
    {
        const auto counted = [&] {
            return state < 0 ? m_controllerObserver->Count(kind) : m_controllerObserver->CountState(state);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (counted() < count && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(m_dispatchMutex);
                m_dispatcher.Loop().RunPending();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return counted() >= count;
    }

    // An iPhone app that goes silent once it holds the merge; `meanwhile`
    // runs while it does, then the servers stop.
    // Listeners on loopback whose syncs wait for the merge and keep it that
    // long; every other bound only ends a hang.
    static SyncNetSettings MergeSettings(std::chrono::milliseconds wait, std::chrono::milliseconds hold)
    {
        SyncNetSettings settings;
        settings.bindAddress = "127.0.0.1";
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

    void RunStalled(std::chrono::milliseconds wait, std::chrono::milliseconds hold,
                    const std::function<void(CWiFiSyncManager&)>& meanwhile)
    {
        CSyncSettings::GetInstance().SetWiFiSyncMode(2);
        WP7Sync::CWP7SyncController wp7{WP7Sync::WP7SyncHost{}};
        CWiFiSyncManager manager(m_iPhone, m_android, wp7, MergeSettings(wait, hold));
        manager.StartServers();
        Json stalled = Script(false, "OK", PhoneDb(false, false, m_check));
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
        EXPECT_NE(transcript.find("\nsilent\n"), std::string::npos) << transcript;
    }

    std::vector<std::int32_t> VaultDuids()
    {
        CDatabaseObj vault(m_vaultPath);
        EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        return Duids(vault);
    }
    static std::vector<std::int32_t> Duids(CDatabaseObj& vault)
    {
        auto lock = vault.Lock();
        std::vector<std::int32_t> duids;
        for (auto* item : vault.GetRecordList().Items())
            duids.push_back(item->GetLocalId());
        std::sort(duids.begin(), duids.end());
        return duids;
    }

    CScopedMasterPassword m_password{kPassword};
    CScopedFakeDispatcher m_dispatcher;
    std::mutex m_dispatchMutex;
    CScopedFakeTime m_time;
    CScratchFolder m_folder;
    fs::path m_vaultPath, m_files, m_icons;
    std::vector<std::uint8_t> m_check;
    std::string m_before;
    std::string m_vaultBefore;
    // Two phones may sync at once.
    std::atomic<int> m_count = 0;
    std::shared_ptr<CRecordingObserver> m_controllerObserver;
    std::atomic<bool> m_locked{false};
    CiPhoneSyncController m_iPhone{[this] { return m_locked.load(); }};
    CAndroidSyncController m_android{[this] { return m_locked.load(); }};
};

// A list of one empty file under that name.
Json OneFile(const char* name)
{
    return Json::array({Json::array({name, "/dev/null"})});
}

const std::vector<int> kSuccessStates{2, 4, 5, 6, 10, 12};

TEST_F(PhoneSessionTest, EveryModeSyncsBothPlatformsAndCommitsOnce)
{
    const struct {
        bool android;
        const char* version;
        int mode;
        std::vector<std::int32_t> vault;
        const char* files;
        const char* dbBack; // DUIDs of the database sent back, "" when none
        bool iconsIn;
    } cases[] = {
        {false, "8.3.2", 0, {1}, "1.tfa=desktop attachment;", "1", false},
        {false, "8.3.2", 1, {2}, "2.tfa=phone attachment;", "", true},
        {false, "8.3.2", 2, {1, 2}, "1.tfa=desktop attachment;2.tfa=phone attachment;", "1\n2", true},
        {true, "8.3.2", 0, {1}, "1.tfa=desktop attachment;", "1", false},
        {true, "8.3.2", 1, {2}, "2.tfa=phone attachment;", "", true},
        {true, "8.3.2", 2, {1, 2}, "1.tfa=desktop attachment;2.tfa=phone attachment;", "1\n2", true},
        // An app that exchanges no attachments leaves "Files" as it is.
        {true, "8.3", 1, {2}, "1.tfa=desktop attachment;", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.android ? "Android " : "iPhone ") << c.version << " mode " << c.mode);
        SetUp();
        CSyncSettings::GetInstance().SetWiFiSyncMode(c.mode);
        const Json script = Script(c.android, c.version, PhoneDb(c.android, true, m_check));
        const Outcome outcome = Sync(c.android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, script);
        EXPECT_EQ(outcome.states, kSuccessStates) << outcome.transcript;
        EXPECT_TRUE(outcome.ended && outcome.success);
        EXPECT_EQ(outcome.Code(), "");
        EXPECT_EQ(VaultDuids(), c.vault);
        EXPECT_EQ(FolderText(m_files), c.files);
        EXPECT_EQ(fs::exists(m_icons / "7.png"), c.iconsIn);
        const fs::path out = script["out"].get<std::string>();
        if (*c.dbBack != 0) {
            const fs::path back = out / "TarnwickDataBase.db";
            EXPECT_EQ(Sqlite(back, "PRAGMA integrity_check; SELECT DUID FROM RECORDSTABLE ORDER BY DUID;"),
                      "ok\n" + std::string(c.dbBack));
            // Only icons named by their number go out: 12.png, not 012.png or a.png.
            EXPECT_TRUE(fs::exists(out / "12.png"));
            EXPECT_FALSE(fs::exists(out / "012.png"));
            EXPECT_FALSE(fs::exists(out / "a.png"));
        }
    }
}

TEST_F(PhoneSessionTest, AnAttachmentTheAppDidNotSendLeavesFilesAsTheyAre)
{
    // The app sends changed files only: its newer record still syncs.
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    std::ofstream(m_files / "2.tfa") << "kept";
    Json script = Script(false, "OK", PhoneDb(false, false, m_check));
    script["attachments"] = Json::array();
    const Outcome outcome = Sync(m_iPhone, script);
    EXPECT_EQ(outcome.states, kSuccessStates) << outcome.transcript;
    EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(FolderText(m_files), "1.tfa=desktop attachment;2.tfa=kept;");
}

TEST_F(PhoneSessionTest, TheAppsVersionSetsTheSessionsFlags)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    const struct {
        bool android;
        const char* version;
        bool agreed;
        PhonePeerFlags flags;
        bool attachments; // the app's attachments are asked for
        bool icons;       // the app's icons are asked for
    } cases[] = {
        {false, "8.3.1", false, {}, false, false},
        {false, "8.3.2", true, {true, false, false}, true, true},
        {false, "OK", true, {}, true, true},
        {true, "8.3", true, {true, false, false}, false, false},
        {true, "8.3.1", true, {true, true, false}, false, true},
        {true, "8.4", false, {}, false, false},
        {true, "8.3.2", true, {true, true, true}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.android ? "Android " : "iPhone ") << c.version);
        const Json script = Script(c.android, c.version, PhoneDb(c.android, c.flags.key79, m_check));
        const Outcome outcome = Sync(c.android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, script);
        EXPECT_EQ(outcome.flags.key79, c.flags.key79);
        EXPECT_EQ(outcome.flags.key81, c.flags.key81);
        EXPECT_EQ(outcome.flags.key82, c.flags.key82);
        EXPECT_EQ(CAppPrefMgr::GetInstance()->GetPrefs()->GetKey79(), c.flags.key79 ? 1 : 0);
        if (!c.agreed) {
            EXPECT_TRUE(outcome.states.empty());
            EXPECT_FALSE(outcome.ended);
            EXPECT_EQ(outcome.transcript.find("SyncFailed"), std::string::npos) << outcome.transcript;
            continue;
        }
        EXPECT_EQ(outcome.states, kSuccessStates) << outcome.transcript;
        EXPECT_EQ(outcome.Says("D SendNewAndModifiedAttachments"), c.attachments);
        EXPECT_EQ(outcome.Says("D SendiPhoneCustomIcons"), c.icons);
        // 8.3.1 on Android: the desktop sends no attachment either.
        EXPECT_EQ(outcome.transcript.find("got 1.tfa") != std::string::npos, c.attachments) << outcome.transcript;
    }
}

TEST_F(PhoneSessionTest, EveryFailureLeavesTheDesktopAsItWas)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    const CScopedProgramSettings fewFiles([](ProgramSettings& settings) { settings.phoneFilesPerListCap = 16; });
    auto shortCheck = m_check;
    shortCheck.resize(39);
    auto wrongCheck = m_check;
    wrongCheck[5] ^= 1;
    const struct {
        const char* name;
        bool android;
        std::vector<std::uint8_t> check;
        int version;
        Json extra;
        bool locked;
        int lastState;
        const char* code;
    } cases[] = {
        {"wrong check value", false, wrongCheck, 9, Json::object(), false, 9, "00000001"},
        {"39-byte check value", false, shortCheck, 9, Json::object(), false, 3, "00000007"},
        {"locked program", false, m_check, 9, Json::object(), true, 2, "00000005"},
        {"iPhone database version 8", false, m_check, 8, Json::object(), false, 14, "00000007"},
        {"Android database version 8", true, m_check, 8, Json::object(), false, 14, "00000005"},
        {"database under another name", false, m_check, 9, {{"db_name", "../x.db"}}, false, 3, "00000007"},
        {"no database", false, m_check, 9, {{"db", nullptr}}, false, 3, "00000007"},
        {"cancel instead of the database", true, m_check, 9, {{"stop_in", "db"}}, false, 3, "00000007"},
        {"attachment ../x.tfa", false, m_check, 9, {{"attachments", OneFile("../x.tfa")}}, false, 2, "00000005"},
        {"attachment /abs/x", false, m_check, 9, {{"attachments", OneFile("/abs/x")}}, false, 2, "00000005"},
        {"attachment Files/1.tfa", true, m_check, 9, {{"attachments", OneFile("Files/1.tfa")}}, false, 2, "00000005"},
        {"attachment 1.TFA", false, m_check, 9, {{"attachments", OneFile("1.TFA")}}, false, 2, "00000005"},
        // Beyond the cap on files per list, which the test makes small.
        {"10,000 attachments", false, m_check, 9, {{"empty_files", 10000}}, false, 2, "00000005"},
        // A refused size ends the connection: the app is mid-file.
        {"size 999999999", true, m_check, 9, {{"size_text", "999999999"}}, false, 2, ""},
        {"icon 07.png", false, m_check, 9, {{"icons", OneFile("07.png")}}, false, 6, "00000005"},
        {"the vault changed during the sync",
         false,
         m_check,
         9,
         {{"touch_on", Json::array({"SendiPhoneCustomIcons", m_vaultPath.string()})}},
         false,
         6,
         "00000005"},
        {"not SyncFinalize at the end", false, m_check, 9, {{"final_reply", "Whatever"}}, false, 6, "00000005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json script = Script(c.android, "8.3.2", PhoneDb(c.android, true, c.check, c.version));
        for (const auto& [key, value] : c.extra.items()) {
            if (value.is_null())
                script.erase(key);
            else
                script[key] = value;
        }
        m_locked = c.locked;
        const auto slept = m_time.Clock().SteadyNanoseconds();
        const Outcome outcome = Sync(c.android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, script);
        m_locked = false;
        ASSERT_FALSE(outcome.states.empty()) << outcome.transcript;
        EXPECT_EQ(outcome.states.back(), c.lastState) << outcome.transcript;
        EXPECT_EQ(outcome.Code(), c.code) << outcome.transcript;
        EXPECT_TRUE(outcome.ended && !outcome.success);
        EXPECT_EQ(outcome.Says("D EndConnection"), *c.code != 0);
        EXPECT_EQ(m_before, Snapshot());
        EXPECT_FALSE(fs::exists(m_files.parent_path() / "x.tfa"));
        // The iPhone's old database waits so the progress window shows it.
        const bool paused = c.version == 8 && !c.android;
        EXPECT_EQ(m_time.Clock().SteadyNanoseconds() - slept, paused ? 3'000'000'000 : 0);
        if (c.locked) {
            EXPECT_FALSE(outcome.Says("D SyncModeSynchronization"));
        }
    }
}

TEST_F(PhoneSessionTest, ACancelInTheFinalExchangePutsEverythingBack)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    // The desktop's files go out as database (1), 1.tfa (2), 12.png (3): a
    // cancel at 2 comes before the commit, at 3 after it.
    // The program's vault, open meanwhile, reads the file again after the
    // commit and after the file is put back.
    const auto program = GetCurrentDatabase();
    ASSERT_EQ(program->Load(), CDatabaseObj::kLoadOk);
    for (const int at : {2, 3}) {
        SCOPED_TRACE(at);
        Json script = Script(false, "OK", PhoneDb(false, false, m_check));
        script["stop_at_desktop_file"] = at;
        const Outcome outcome = Sync(m_iPhone, script);
        EXPECT_EQ(outcome.states.back(), 13) << outcome.transcript;
        EXPECT_TRUE(outcome.ended && !outcome.success);
        EXPECT_EQ(outcome.Code(), "");
        EXPECT_EQ(outcome.transcript.find("D EndOfFiles", outcome.transcript.find("P SyncHasToStop")),
                  std::string::npos);
        EXPECT_EQ(m_before, Snapshot());
        EXPECT_EQ(Duids(*program), std::vector<std::int32_t>{1});
    }
    EXPECT_TRUE(ReleaseCurrentDatabase());
}

TEST_F(PhoneSessionTest, TheEndCountsWhatTheSyncDidToTheVault)
{
    // The app deleted the desktop's record 1 and brings a record 2 of its own;
    // cancelled before the commit, the sync did nothing at all.
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    const struct {
        const char* name;
        Json extra;
        SyncCounts counts;
        std::vector<std::int32_t> vault;
    } cases[] = {
        // Record 1 stays as a deletion that the cloud is to hear of.
        {"whole", Json::object(), {.updated = 0, .added = 1, .deleted = 1}, {1, 2}},
        {"cancelled", {{"stop_at_desktop_file", 2}}, {}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const fs::path db = PhoneDb(false, false, m_check);
        (void)Sqlite(db, "INSERT INTO DELETEDRECORDSTABLE VALUES('" + UidToHexString(UidOfLetter('R')) + "', 1);");
        Json script = Script(false, "OK", db);
        for (const auto& [key, value] : c.extra.items())
            script[key] = value;
        const Outcome outcome = Sync(m_iPhone, script);
        ASSERT_TRUE(outcome.ended) << outcome.transcript;
        EXPECT_EQ(outcome.counts, c.counts);
        EXPECT_EQ(VaultDuids(), c.vault);
    }
}

TEST_F(PhoneSessionTest, ACancelAfterTheCommitKeepsAVaultChangedSince)
{
    // The vault changes (the user edits, say) while the desktop's icons go out
    // after the commit; the app's cancel then must not put the old vault back
    // over that change. The merge stays, with its files.
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    Json script = Script(false, "OK", PhoneDb(false, false, m_check));
    // The database and both attachments go before the commit; then the icon.
    script["stop_at_desktop_file"] = 4;
    script["touch_at_stop"] = m_vaultPath.string();
    const fs::path backups = CAppPrefMgr::GetInstance()->GetBackupFolder();
    fs::remove_all(backups);
    // The program's vault, open meanwhile, holds the merge that stays.
    const auto program = GetCurrentDatabase();
    ASSERT_EQ(program->Load(), CDatabaseObj::kLoadOk);
    const Outcome outcome = Sync(m_iPhone, script);
    EXPECT_EQ(outcome.states.back(), 13) << outcome.transcript;
    EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(Duids(*program), VaultDuids());
    EXPECT_TRUE(ReleaseCurrentDatabase());
    EXPECT_EQ(FolderText(m_files), "1.tfa=desktop attachment;2.tfa=phone attachment;");
    // The snapshot that could not be put back is the only copy of the vault
    // from before the sync: it stays.
    std::error_code error;
    EXPECT_EQ(std::distance(fs::directory_iterator(backups, error), fs::directory_iterator()), 1);
}

TEST_F(PhoneSessionTest, ADisconnectAtAnyStepLeavesTheDesktopWholeOrCommitted)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    const struct {
        const char* step;
        bool committed;
    } cases[] = {
        {"ReceiveDesktopVersion", false},
        {"SendiPhoneDatabase", false},
        {"SyncModeSynchronization", false},
        {"SendNewAndModifiedAttachments", false},
        {"SyncFinalize", false},
        {"FileSend", false},
        {"EndOfFiles", false},
        {"SendiPhoneCustomIcons", false},
        {"EndConnection", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        SetUp();
        Json script = Script(false, "OK", PhoneDb(false, false, m_check));
        script["drop_on"] = c.step;
        const Outcome outcome = Sync(m_iPhone, script);
        EXPECT_TRUE(outcome.Says("dropped")) << outcome.transcript;
        if (!c.committed) {
            EXPECT_EQ(m_before, Snapshot());
            continue;
        }
        EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2}));
        EXPECT_EQ(FolderText(m_files), "1.tfa=desktop attachment;2.tfa=phone attachment;");
        EXPECT_TRUE(fs::exists(m_icons / "7.png"));
    }
}

TEST_F(PhoneSessionTest, ADesktopOverwriteWhoseAttachmentBrokeOffIsNoSuccess)
{
    // Android takes the desktop's attachments after its verdict and, the
    // desktop overwriting, sends no icons: nothing else would tell the break.
    CSyncSettings::GetInstance().SetWiFiSyncMode(0);
    Json script = Script(true, "8.3.2", PhoneDb(true, true, m_check));
    script["cut"] = Json::array({"D", "1.tfa"});
    const Outcome outcome = Sync(m_android, script);
    EXPECT_TRUE(outcome.Says("cut")) << outcome.transcript;
    EXPECT_TRUE(outcome.ended && !outcome.success);
    EXPECT_EQ(m_before, Snapshot());
}

TEST_F(PhoneSessionTest, AnAndroidLocalRecordIsMarkedLocalOnly)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    // Marked local only (flag 16), the record stays the app's own: the merge
    // takes no local-only item into the vault.
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        SetUp();
        const Outcome outcome = Sync(m_android, Script(true, "8.3.2", PhoneDb(true, true, m_check, 9, listed)));
        ASSERT_EQ(outcome.states, kSuccessStates) << outcome.transcript;
        const std::vector<std::int32_t> expected =
            listed ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{1, 2};
        EXPECT_EQ(VaultDuids(), expected);
    }
}

TEST_F(PhoneSessionTest, AnIPhoneAndAnAndroidSyncAtOnceKeepTheirOwnLayouts)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    // The iPhone without deletion times (key79 0), the Android app with them.
    const Json iPhoneScript = Script(false, "OK", PhoneDb(false, false, m_check));
    const Json androidScript = Script(true, "8.3", PhoneDb(true, true, m_check, 9, false, 3));
    Outcome iPhone, android;
    std::thread other([&] { android = Sync(m_android, androidScript); });
    iPhone = Sync(m_iPhone, iPhoneScript);
    other.join();
    for (const auto* outcome : {&iPhone, &android}) {
        EXPECT_EQ(outcome->states, kSuccessStates) << outcome->transcript;
        EXPECT_TRUE(outcome->success);
    }
    EXPECT_FALSE(iPhone.flags.key79);
    EXPECT_TRUE(android.flags.key79);
    // Each app gets the other's record too when it synced second; neither
    // merge is lost in the vault.
    for (const auto* script : {&iPhoneScript, &androidScript}) {
        const fs::path back = fs::path((*script)["out"].get<std::string>()) / "TarnwickDataBase.db";
        const std::string checked =
            Sqlite(back, "PRAGMA integrity_check; SELECT group_concat(DUID) FROM RECORDSTABLE;");
        EXPECT_TRUE(checked.starts_with("ok\n")) << checked;
        EXPECT_NE(checked.find('1', 3), std::string::npos) << checked;
    }
    EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2, 3}));
}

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


// Every row of every table of a database, blobs as hex, sorted: two equal
// dumps hold the same rows.
std::string DumpRows(const fs::path& db)
{
    std::istringstream dump(Sqlite(db, ".dump"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(dump, line);) {
        if (line.rfind("INSERT INTO", 0) == 0)
            rows.push_back(line);
    }
    std::sort(rows.begin(), rows.end());
    std::string text;
    for (const auto& row : rows)
        text += row + "\n";
    return text;
}

// The rows with every UID text (16 hex digits in quotes, not a blob) named by
// the order it first shows in: UIDs made afresh in two runs then compare equal.
std::string UidsInOrder(const std::string& rows)
{
    std::string text;
    std::vector<std::string> seen;
    for (std::size_t at = 0; at < rows.size();) {
        const bool uid = rows[at] == '\'' && (at == 0 || rows[at - 1] != 'X') && at + 17 < rows.size() &&
                         rows[at + 17] == '\'' &&
                         std::all_of(rows.begin() + std::ptrdiff_t(at) + 1, rows.begin() + std::ptrdiff_t(at) + 17,
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (!uid) {
            text += rows[at++];
            continue;
        }
        const std::string value = rows.substr(at + 1, 16);
        const auto found = std::find(seen.begin(), seen.end(), value);
        text += "'U" + std::to_string(found - seen.begin()) + "'";
        if (found == seen.end())
            seen.push_back(value);
        at += 18;
    }
    return text;
}

// What a sync leaves: the vault's and the phone's rows, "Files" and the
// phone's attachment files.
struct SyncResult {
    std::string vault, phone, files, phoneFiles;
};

class RepeatSyncFixture : public PhoneSessionTest {
protected:
    // Beside the fixture's record 1: the built-in types and categories, a
    // favourite with a type and a date, a custom record, a local-only record.
    void AddDesktopRecords()
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(vault.AddDefaultItems());
        const auto& types = vault.GetTypesList().Items();
        ASSERT_GE(types.size(), 2u);
        auto* login = static_cast<CTypeItem*>(types[0]);
        auto* card = static_cast<CTypeItem*>(types[1]);
        auto add = [&](std::int32_t duid, char uid, const wchar_t* text) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(duid);
            record->SetUid(UidOfLetter(uid));
            record->SetModTime(150);
            EXPECT_TRUE(record->SetFieldValue(0, text));
            return vault.AddRecordItem(std::move(record));
        };
        CRecord* favourite = add(3, 'F', L"favourite");
        ASSERT_TRUE(favourite->ChangeType(login));
        favourite->SetCategoryItem(vault.GetCategoryList().Items().empty()
                                       ? nullptr
                                       : static_cast<CCategoryItem*>(vault.GetCategoryList().Items().front()));
        favourite->SetFavorite(true);
        ASSERT_TRUE(favourite->SetFieldValueRaw(CRecord::kDateField, "March 05, 2021"));
        CRecord* custom = add(4, 'C', L"custom");
        ASSERT_TRUE(custom->ChangeType(card));
        custom->SetHasCustomFields(true);
        ASSERT_TRUE(custom->SetCustomLabel(0, L"PIN"));
        custom->SetMask(1);
        custom->SetIconId(7);
        add(5, 'L', L"local")->SetLocalOnly(true);
        ASSERT_TRUE(vault.SaveAll());
    }

    // The fixture's phone record 2 (with its attachment), one the app keeps
    // with its own flag bits and column 21, and a custom one of its own.
    fs::path RichPhoneDb(bool android)
    {
        PhoneDbSpec spec;
        spec.android = android;
        spec.deletedWithTime = true;
        spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob(m_check), nullptr, 1.5, "a", "b"});
        RecordRow row;
        row.uid = UidToHexString(UidOfLetter('P'));
        row.duid = 2;
        row.values[0] = "phone";
        row.attachmentName = "scan.pdf";
        row.modTime = 200;
        row.flags = android ? 1 : 64 | 32;
        row.extra = 7;
        spec.Add("RECORDSTABLE", row.ToJson());
        RecordRow custom;
        custom.uid = UidToHexString(UidOfLetter('Q'));
        custom.duid = 6;
        custom.values[0] = "phone custom";
        custom.isCustom = 1;
        custom.customUid = "00000000000000C6";
        custom.modTime = 210;
        spec.Add("RECORDSTABLE", custom.ToJson());
        Json customType = Json::array({"00000000000000C6", CipherBlob("Mine"), 3, 2});
        for (int i = 1; i <= 10; ++i)
            customType.push_back(CipherBlob("Label " + std::to_string(i)));
        spec.Add("CUSTOMTYPESTABLE", customType);
        const fs::path path = m_folder / ("rich-" + std::to_string(++m_count) + ".db");
        EXPECT_TRUE(MakePhoneDb(path, spec));
        return path;
    }

    // One two-way sync of the phone's database `db`, which afterwards holds
    // what the desktop sent back; the phone sends `attachments` as its new and
    // changed files and keeps the desktop's in its own folder.
    SyncResult SyncOnce(bool android, fs::path& db, const Json& attachments)
    {
        const Outcome outcome = SyncPhone(android, db, {{"attachments", attachments}, {"icons", Json::array()}});
        EXPECT_EQ(outcome.states, kSuccessStates) << outcome.transcript;
        return Result(db);
    }

    // A two-way sync of the phone's database `db` with `extra` in the app's
    // script. The app keeps what the desktop sent once it came whole: `db` is
    // then that database, and its attachments join the phone's files.
    Outcome SyncPhone(bool android, fs::path& db, const Json& extra)
    {
        Json script = Script(android, "8.3.2", db);
        for (const auto& [key, value] : extra.items())
            script[key] = value;
        const Outcome outcome = Sync(android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, script);
        const fs::path out = script["out"].get<std::string>();
        if (fs::exists(out / "TarnwickDataBase.db")) {
            db = m_folder / ("phone-kept-" + std::to_string(++m_count) + ".db");
            fs::rename(out / "TarnwickDataBase.db", db);
        }
        const fs::path phoneFiles = m_folder / "phone files";
        fs::create_directories(phoneFiles);
        std::error_code none;
        for (fs::directory_iterator it(out, none), end; !none && it != end; it.increment(none)) {
            if (it->path().extension() == ".tfa")
                fs::copy_file(it->path(), phoneFiles / it->path().filename(), fs::copy_options::overwrite_existing);
        }
        return outcome;
    }

    SyncResult Result(const fs::path& db)
    {
        return {UidsInOrder(DumpRows(m_vaultPath)), UidsInOrder(DumpRows(db)), FolderText(m_files),
                FolderText(m_folder / "phone files")};
    }

    // The phone's own attachment, which its first sync sends.
    Json PhoneAttachment()
    {
        const fs::path phoneFiles = m_folder / "phone files";
        fs::create_directories(phoneFiles);
        fs::copy_file(m_folder / "2.tfa", phoneFiles / "2.tfa", fs::copy_options::overwrite_existing);
        return Json::array({Json::array({"2.tfa", (phoneFiles / "2.tfa").string()})});
    }

    // The record of the DUID in the vault file: "value 1|uid|flags|type|custom|label 1".
    std::string VaultRecord(std::int32_t duid)
    {
        CDatabaseObj vault(m_vaultPath);
        EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* record = vault.GetRecordList().FindByDUID(duid);
        if (record == nullptr)
            return "none";
        return record->GetFieldValue(0).GetRaw() + "|" + UidToHexString(record->GetUid()) + "|" +
               std::to_string(record->GetFlags() & ~std::uint32_t(kFlagSynced | kFlagPhoneSynced)) + "|" +
               UidToHexString(record->GetTypeUid()) + "|" + (record->HasCustomFields() ? "custom" : "plain") + "|" +
               record->GetFieldLabelBytes(0).GetRaw();
    }

    // The phone's database with the record's first value and time changed.
    static std::string EditPhoneRecord(const fs::path& phone, std::int32_t duid, const std::string& text,
                                       std::int32_t time)
    {
        return Sqlite(phone, "UPDATE RECORDSTABLE SET VALUE1 = X'" + ToHex(UserBytes::FromRawText(text).Vector()) +
                                 "', MODTIME = " + std::to_string(time) + " WHERE DUID = " + std::to_string(duid) +
                                 ";");
    }

    // Syncs 2 to `last` of an unchanged phone leave everything as `first`.
    void ExpectRepeatSyncsChangeNothing(bool android, fs::path& phone, const SyncResult& first, int last)
    {
        for (int again = 2; again <= last; ++again) {
            SCOPED_TRACE(again);
            const SyncResult next = SyncOnce(android, phone, Json::array());
            EXPECT_EQ(next.vault, first.vault);
            EXPECT_EQ(next.phone, first.phone);
            EXPECT_EQ(next.files, first.files);
            EXPECT_EQ(next.phoneFiles, first.phoneFiles);
        }
    }

    void EditVaultRecord(std::int32_t duid, const char* text, std::int32_t time)
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault.GetRecordList().FindByDUID(duid);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValueRaw(0, text));
        record->SetModTime(time);
        ASSERT_TRUE(vault.SaveAll());
    }
};

// Over the platforms: false iPhone, true Android.
class RepeatSyncTest : public RepeatSyncFixture, public testing::WithParamInterface<bool> {};
// Over the platforms and the side that edits (true the phone).
class RepeatEditTest : public RepeatSyncFixture, public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(RepeatSyncTest, ThreeSyncsWithAnUnchangedPhoneLeaveEverythingAsTheFirstMadeIt)
{
    const bool android = GetParam();
    AddDesktopRecords();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    fs::path phone = RichPhoneDb(android);
    const SyncResult first = SyncOnce(android, phone, PhoneAttachment());
    EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(first.phoneFiles, "1.tfa=desktop attachment;2.tfa=phone attachment;");
    // The phone holds every record but the local one; custom are the custom
    // ones and, on the iPhone, those without a type.
    EXPECT_EQ(Sqlite(phone, "SELECT DUID, ISCUSTOM FROM RECORDSTABLE ORDER BY DUID;"),
              android ? "1|\n2|\n3|\n4|1\n6|1" : "1|1\n2|1\n3|\n4|1\n6|1");
    ExpectRepeatSyncsChangeNothing(android, phone, first, 3);
}

TEST_P(RepeatEditTest, AnEditOnEitherSideUpdatesTheRecordInPlace)
{
    const auto [android, onPhone] = GetParam();
    AddDesktopRecords();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    fs::path phone = RichPhoneDb(android);
    (void)SyncOnce(android, phone, PhoneAttachment());
    const std::string favourite = VaultRecord(3), custom = VaultRecord(4), plain = VaultRecord(1);
    const std::string phoneRows = Sqlite(phone, "SELECT count(*) FROM RECORDSTABLE;");
    for (const auto duid : {1, 3, 4}) {
        if (onPhone) {
            ASSERT_EQ(EditPhoneRecord(phone, duid, "edited", 900), "");
        } else {
            EditVaultRecord(duid, "edited", 900);
        }
    }
    (void)SyncOnce(android, phone, Json::array());
    // Only the value changed: identifiers, star, type and labels stay.
    EXPECT_EQ(VaultRecord(3), "edited" + favourite.substr(favourite.find('|')));
    EXPECT_EQ(VaultRecord(4), "edited" + custom.substr(custom.find('|')));
    EXPECT_EQ(VaultRecord(1), "edited" + plain.substr(plain.find('|')));
    EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Sqlite(phone, "SELECT count(*) FROM RECORDSTABLE;"), phoneRows);
    const std::string star = android ? "FLAGS = 1" : "FLAGS & 32 = 32";
    EXPECT_EQ(Sqlite(phone, "SELECT UID, ISCUSTOM IS NULL, " + star + ", MODTIME FROM RECORDSTABLE WHERE DUID = 3;"),
              UidToHexString(UidOfLetter('F')) + "|1|1|900");
    EXPECT_EQ(Sqlite(phone, "SELECT UID, ISCUSTOM, MODTIME FROM RECORDSTABLE WHERE DUID = 4;"),
              UidToHexString(UidOfLetter('C')) + "|1|900");
}

// An Android phone that holds the desktop's records under identifiers of its
// own, as a desktop that gives them new ones there leaves it. They are the
// same records by DUID: every sync after the first leaves both sides as they
// are, each record once, and a phone edit lands on the record itself.
TEST_F(RepeatSyncFixture, AnAndroidPhoneWithItsOwnUidsForDesktopRecordsStaysAsItIs)
{
    AddDesktopRecords();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    fs::path phone = RichPhoneDb(true);
    (void)SyncOnce(true, phone, PhoneAttachment());
    for (const auto& [duid, uid] : {std::pair{1, 'X'}, std::pair{3, 'Y'}, std::pair{4, 'Z'}}) {
        ASSERT_EQ(Sqlite(phone, "UPDATE RECORDSTABLE SET UID = '" + UidToHexString(UidOfLetter(uid)) +
                                    "' WHERE DUID = " + std::to_string(duid) + ";"),
                  "");
    }
    const std::string favourite = VaultRecord(3);
    const std::string eachOnce = "1|1\n2|1\n3|1\n4|1\n6|1";
    const auto expectOnce = [&] {
        EXPECT_EQ(VaultDuids(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(Sqlite(phone, "SELECT DUID, count(*) FROM RECORDSTABLE GROUP BY DUID;"), eachOnce);
        // Each side keeps its own identifier.
        EXPECT_EQ(Sqlite(phone, "SELECT UID FROM RECORDSTABLE WHERE DUID = 3;"), UidToHexString(UidOfLetter('Y')));
    };
    const SyncResult first = SyncOnce(true, phone, Json::array());
    expectOnce();
    EXPECT_EQ(VaultRecord(3), favourite);
    ExpectRepeatSyncsChangeNothing(true, phone, first, 4);
    ASSERT_EQ(EditPhoneRecord(phone, 3, "edited", 900), "");
    (void)SyncOnce(true, phone, Json::array());
    EXPECT_EQ(VaultRecord(3), "edited" + favourite.substr(favourite.find('|')));
    expectOnce();
}

// The apps announce a file they do not have as an empty one. A phone edit of
// a record whose file it holds so, with such a custom icon, leaves the
// desktop's files as they were, in a two-way sync (which sends the phone the
// desktop's file) and when the phone's data replaces the desktop's.
TEST_P(RepeatSyncTest, AnEmptyFileFromThePhoneLeavesTheDesktopsFile)
{
    const bool android = GetParam();
    AddDesktopRecords();
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        ASSERT_TRUE(vault.GetRecordList().FindByDUID(1)->SetAttachmentNameRaw("file"));
        ASSERT_TRUE(vault.SaveAll());
    }
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    fs::path phone = RichPhoneDb(android);
    (void)SyncOnce(android, phone, PhoneAttachment());
    for (const int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        CSyncSettings::GetInstance().SetWiFiSyncMode(mode);
        const std::string text = "edited " + std::to_string(mode);
        ASSERT_EQ(EditPhoneRecord(phone, 1, text, 900 + mode), "");
        const Outcome outcome =
            SyncPhone(android, phone, {{"attachments", OneFile("1.tfa")}, {"icons", OneFile("12.png")}});
        EXPECT_EQ(outcome.states, kSuccessStates) << outcome.transcript;
        EXPECT_EQ(VaultRecord(1).substr(0, text.size() + 1), text + "|");
        EXPECT_EQ(ReadBytes(m_files / "1.tfa"), "desktop attachment");
        EXPECT_EQ(ReadBytes(m_icons / "12.png"), "12.png");
        if (mode == 2) { // the phone has the desktop's file again
            EXPECT_EQ(ReadBytes(m_folder / "phone files" / "1.tfa"), "desktop attachment");
        }
    }
}

TEST_P(RepeatSyncTest, ThePhonesDataReplacesAllButTheDesktopsLocalRecords)
{
    const bool android = GetParam();
    fs::remove_all(CAppPrefMgr::GetInstance()->GetBackupFolder());
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        vault.GetRecordList().FindByDUID(1)->SetLocalOnly(true);
        for (const auto& [duid, uid, local] : {std::tuple{2, 'L', true}, std::tuple{3, 'S', false}}) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(duid);
            record->SetUid(UidOfLetter(uid));
            record->SetLocalOnly(local);
            ASSERT_TRUE(record->SetFieldValue(0, local ? L"local two" : L"sent"));
            ASSERT_TRUE(record->SetAttachmentNameRaw("file"));
            vault.AddRecordItem(std::move(record));
        }
        ASSERT_TRUE(vault.SaveAll());
    }
    std::ofstream(m_files / "2.tfa") << "local two";
    std::ofstream(m_files / "3.tfa") << "sent";
    CSyncSettings::GetInstance().SetWiFiSyncMode(1);
    const Outcome outcome = Sync(android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone,
                                 Script(android, "8.3.2", PhoneDb(android, true, m_check)));
    ASSERT_EQ(outcome.states, kSuccessStates) << outcome.transcript;

    // Record 3 is replaced with its file; the local ones stay, record 2 under
    // a new number since the phone's record 2 took its own.
    const auto duids = VaultDuids();
    ASSERT_EQ(duids.size(), 3u);
    EXPECT_EQ(duids[0], 1);
    const std::int32_t moved = duids[1] == 2 ? duids[2] : duids[1];
    EXPECT_TRUE(std::find(duids.begin(), duids.end(), 2) != duids.end());
    EXPECT_EQ(VaultRecord(2).substr(0, 6), "phone|");
    EXPECT_EQ(VaultRecord(moved).substr(0, 10), "local two|");
    std::vector<std::string> files = {"1.tfa=desktop attachment", "2.tfa=phone attachment",
                                      AttachmentFileName(moved).string() + "=local two"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(FolderText(m_files), files[0] + ";" + files[1] + ";" + files[2] + ";");

    // What was replaced is kept in the backup folder.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(CAppPrefMgr::GetInstance()->GetBackupFolder()))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadBytes(kept[0] / "Files" / "3.tfa"), "sent");
    EXPECT_EQ(ReadBytes(kept[0] / m_vaultPath.filename()).substr(0, 15), "SQLite format 3");
}

INSTANTIATE_TEST_SUITE_P(Platforms, RepeatSyncTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& platform) { return platform.param ? "Android" : "iPhone"; });
INSTANTIATE_TEST_SUITE_P(PlatformsAndSides, RepeatEditTest, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& c) {
                             return std::string(std::get<0>(c.param) ? "Android" : "iPhone") +
                                    (std::get<1>(c.param) ? "EditedOnThePhone" : "EditedOnTheDesktop");
                         });

// Over the platforms (false iPhone, true Android) and the modes.
class PendingChangesTest : public PhoneSessionTest,
                           public testing::WithParamInterface<std::tuple<bool, PendingCase>> {};

TEST_P(PendingChangesTest, ChangesOfBothSidesWaitForTheCloud)
{
    const auto& [android, c] = GetParam();
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* edited = vault.GetRecordList().FindByDUID(1);
        ASSERT_NE(edited, nullptr);
        ASSERT_TRUE(edited->SetFieldValue(0, L"edited here"));
        edited->SetModTime(300);
        for (const auto& [duid, uid, time, flags] :
             {std::tuple{2, 'B', 300, "d"}, std::tuple{3, 'C', 100, "s"}, std::tuple{5, 'E', 300, "d"},
              std::tuple{6, 'F', 100, "l"}, std::tuple{7, 'G', 300, ""}}) {
            auto record = std::make_unique<CRecord>();
            record->SetLocalId(duid);
            record->SetUid(UidOfLetter(uid));
            record->SetModTime(time);
            ASSERT_TRUE(record->SetFieldValue(0, L"desktop"));
            record->SetDeleted(std::string_view(flags) == "d");
            record->SetSynced(std::string_view(flags) == "s");
            record->SetLocalOnly(std::string_view(flags) == "l");
            vault.AddRecordItem(std::move(record));
        }
        ASSERT_TRUE(vault.SaveAll());
    }
    PhoneDbSpec spec;
    spec.android = android;
    spec.deletedWithTime = true;
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob(m_check), nullptr, 1.5, "a", "b"});
    for (const auto& [duid, uid, time, text] :
         {std::tuple{1, 'R', 100, "one"}, std::tuple{2, 'B', 100, "two"}, std::tuple{3, 'C', 400, "phone edit"},
          std::tuple{4, 'D', 100, "phone new"}}) {
        RecordRow row;
        row.uid = UidToHexString(UidOfLetter(uid));
        row.duid = duid;
        row.values[0] = text;
        row.modTime = time;
        spec.Add("RECORDSTABLE", row.ToJson());
    }
    spec.Add("DELETEDRECORDSTABLE", {UidToHexString(UidOfLetter('G')), 7});
    const fs::path db = m_folder / "pending.db";
    ASSERT_TRUE(MakePhoneDb(db, spec));
    CSyncSettings::GetInstance().SetWiFiSyncMode(c.mode);
    Json script = Script(android, "8.3.2", db);
    script["attachments"] = Json::array();
    const Outcome outcome = Sync(android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone, script);
    ASSERT_EQ(outcome.states, kSuccessStates) << outcome.transcript;

    // As the file holds it: the cloud's next send collects what waits.
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(DescribePending(vault.GetRecordList()), c.vault);
}

INSTANTIATE_TEST_SUITE_P(PlatformsAndModes, PendingChangesTest,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kPendingCases)),
                         [](const testing::TestParamInfo<std::tuple<bool, PendingCase>>& c) {
                             return std::string(std::get<0>(c.param) ? "Android" : "iPhone") +
                                    std::get<1>(c.param).name;
                         });

// Over the platforms and the file the app drops in the middle of, as
// ["P" for the app's or "D" for the desktop's, name].
class CutFileTest : public RepeatSyncFixture,
                    public testing::WithParamInterface<std::tuple<bool, std::pair<const char*, const char*>>> {
protected:
    // The files of both sides span chunks, so the drop comes between them.
    void LargerFiles()
    {
        const auto bytes = [](const std::string& seed) {
            std::string text;
            while (text.size() < 10000)
                text += seed + std::to_string(text.size());
            return text;
        };
        std::ofstream(m_files / "1.tfa") << bytes("desktop attachment");
        std::ofstream(m_icons / "12.png") << bytes("desktop icon");
        std::ofstream(m_folder / "7.png") << bytes("phone icon");
        std::ofstream(m_folder / "2.tfa") << bytes("phone attachment");
    }

    std::string DesktopBytes()
    {
        return ReadBytes(m_vaultPath) + "|" + FolderText(m_files) + "|" + FolderText(m_icons);
    }
};

TEST_P(CutFileTest, ADropInTheMiddleOfAFileLeavesBothSidesWholeAndTheNextSyncCompletesIt)
{
    const auto [android, cut] = GetParam();
    // Only the desktop's icons go out after the commit.
    const bool committed = std::string(cut.second) == "12.png";
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    AddDesktopRecords();
    LargerFiles();
    fs::path phone = RichPhoneDb(android);
    const fs::path firstPhone = phone;
    // The app sends its attachment at every sync that has not ended well.
    ASSERT_EQ(SyncPhone(android, phone, {{"attachments", PhoneAttachment()}}).states, kSuccessStates);
    const SyncResult clean = Result(phone);
    const std::string cleanIcons = FolderText(m_icons);

    SetUp();
    CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    AddDesktopRecords();
    LargerFiles();
    fs::remove_all(m_folder / "phone files");
    phone = firstPhone;
    const std::string before = DesktopBytes();
    const Outcome outcome =
        SyncPhone(android, phone, {{"attachments", PhoneAttachment()}, {"cut", Json::array({cut.first, cut.second})}});
    EXPECT_TRUE(outcome.Says("cut")) << outcome.transcript;
    EXPECT_TRUE(outcome.ended && !outcome.success) << outcome.transcript;
    ASSERT_FALSE(outcome.states.empty());
    EXPECT_NE(outcome.states.back(), kSessionCompleted);
    // The phone's database is whole: its own, or the desktop's when that came.
    EXPECT_EQ(Sqlite(phone, "PRAGMA integrity_check;"), "ok");
    if (committed) {
        const SyncResult now = Result(phone);
        EXPECT_EQ(now.vault, clean.vault);
        EXPECT_EQ(now.files, clean.files);
        EXPECT_EQ(now.phone, clean.phone);
        EXPECT_EQ(now.phoneFiles, clean.phoneFiles);
        EXPECT_EQ(FolderText(m_icons), cleanIcons);
    } else {
        EXPECT_EQ(DesktopBytes(), before);
    }

    ASSERT_EQ(SyncPhone(android, phone, {{"attachments", PhoneAttachment()}}).states, kSuccessStates);
    const SyncResult next = Result(phone);
    EXPECT_EQ(next.vault, clean.vault);
    EXPECT_EQ(next.phone, clean.phone);
    EXPECT_EQ(next.files, clean.files);
    EXPECT_EQ(next.phoneFiles, clean.phoneFiles);
    EXPECT_EQ(FolderText(m_icons), cleanIcons);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFile, CutFileTest,
    testing::Combine(testing::Bool(), testing::Values(std::pair{"P", "TarnwickDataBase.db"}, std::pair{"P", "2.tfa"},
                                                      std::pair{"P", "7.png"}, std::pair{"D", "TarnwickDataBase.db"},
                                                      std::pair{"D", "1.tfa"}, std::pair{"D", "12.png"})),
    [](const testing::TestParamInfo<std::tuple<bool, std::pair<const char*, const char*>>>& c) {
        std::string name = std::string(std::get<0>(c.param) ? "Android" : "iPhone") +
                           (*std::get<1>(c.param).first == 'P' ? "Sending" : "Receiving") + std::get<1>(c.param).second;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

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
