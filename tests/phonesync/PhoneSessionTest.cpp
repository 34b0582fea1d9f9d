// Whole syncs with the test phones (peers/phone.py) over loopback: each mode
// and platform, the app's version, failures, cancels and disconnects at each
// step, and two phones at once.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "phonesync/PhoneSessionFixture.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncSettings.h"
#include "platform/FileLog.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/ScopedProgramSettings.h"

namespace {

namespace fs = std::filesystem;

TEST_F(PhoneSessionTest, EveryModeSyncsBothPlatformsAndCommitsOnce)
{
    const struct {
        bool android;
        const char* version;
        int mode;
        std::vector<std::int32_t> vault; // a record the phone's data lacks stays as a deletion
        const char* files;
        const char* dbBack; // DUIDs of the database sent back, "" when none
        bool iconsIn;
    } cases[] = {
        {false, "8.3.2", 0, {1}, "1.tfa=desktop attachment;", "1", false},
        {false, "8.3.2", 1, {1, 2}, "2.tfa=phone attachment;", "", true},
        {false, "8.3.2", 2, {1, 2}, "1.tfa=desktop attachment;2.tfa=phone attachment;", "1\n2", true},
        {true, "8.3.2", 0, {1}, "1.tfa=desktop attachment;", "1", false},
        {true, "8.3.2", 1, {1, 2}, "2.tfa=phone attachment;", "", true},
        {true, "8.3.2", 2, {1, 2}, "1.tfa=desktop attachment;2.tfa=phone attachment;", "1\n2", true},
        // An app that exchanges no attachments leaves "Files" as it is.
        {true, "8.3", 1, {1, 2}, "1.tfa=desktop attachment;", "", false},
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
        std::vector<std::int32_t> vault; // a record the phone's data lacks stays as a deletion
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
        {
            // The last phone sync took record 1; nothing changed it since.
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            vault.GetRecordList().FindByDUID(1)->SetFlags(kFlagPhoneSynced);
            ASSERT_TRUE(vault.SaveAll());
        }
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

// An Android app that stops reading the desktop's attachment half way and
// never answers holds the sync no longer than the bound after a file: the
// sync ends without success, says why in the log, and changes nothing.
TEST_F(PhoneSessionTest, AnAndroidAppThatNeverFinishesReadingAFileEndsTheSyncAtTheBound)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(0);
    Json script = Script(true, "8.3.2", PhoneDb(true, true, m_check));
    script["stall"] = "1.tfa";
    // The bound is short; every other wait only ends a hang.
    SyncTimeouts limits{std::chrono::seconds(60), std::chrono::seconds(120)};
    limits.afterFile = std::chrono::milliseconds(100);
    const auto logText = [] {
        std::ifstream file(CFileLog::GetPath());
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::size_t logged = logText().size();
    const Outcome outcome = Sync(m_android, script, limits);
    EXPECT_TRUE(outcome.Says("stalled")) << outcome.transcript;
    EXPECT_TRUE(outcome.ended && !outcome.success);
    EXPECT_NE(logText().substr(logged).find("no answer from the phone within"), std::string::npos);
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

} // namespace
