#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "items/Blowfish.h"
#include "items/PasswordCheck.h"
#include "items/PasswordKeyHolder.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/Uid.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncEvents.h"
#include "phonesync/SyncNet.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/TestPhone.h"
#include "phonesync/WP7SyncController.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeDispatchLoop.h"
#include "support/Hex.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using WP7Sync::CWP7SyncController;

constexpr char kSyncPassword[] = "phone and desktop";
constexpr char kHolderPassword[] = "the holder's own";

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        out += "rc=" + std::to_string(::pclose(pipe));
    }
    return out;
}

bool SameBytes(const fs::path& a, const fs::path& b)
{
    return Shell("cmp '" + a.string() + "' '" + b.string() + "'") == "rc=0";
}

void WriteBytes(const fs::path& path, std::uint32_t seed, std::size_t size)
{
    const auto bytes = SeededBytes(seed, size);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
}

std::string Enc(std::string_view text)
{
    return ToHex(CBlowfish(std::string_view(kSyncPassword)).EncryptString(text));
}

std::string CheckValueHex(std::string_view password)
{
    Bytes value;
    MakePasswordCheckValue(password, value);
    return ToHex(value.Data(), value.Length());
}

// A phone record: DUID, UID letter, description; with an attachment or not.
std::string PhoneRecord(int duid, char uid, std::string_view description, bool attachment = true)
{
    return "<Record UID=\"" + UidToHexString(UidOfLetter(uid)) + "\" dUID=\"" + std::to_string(duid) +
           "\" CategoryUID=\"\" TypeUID=\"\" value1=\"" + Enc(description) + "\" Notes=\"" + Enc("from the phone") +
           "\" hasCustomFields=\"0\" Flags=\"0\" AttachementName=\"" + (attachment ? Enc("scan.pdf") : "") +
           "\" AttachmentPassKey=\"" + (attachment ? Enc("key") : "") + "\" TimeStamp=\"1700000000\"/>";
}

std::string PhoneDocumentOf(const std::string& records, int version = 9, std::string_view password = kSyncPassword)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><DBInfo DatabaseName=\"Phone\" DatabaseVersion=\"" +
           std::to_string(version) + "\" PasswordCrib=\"" + CheckValueHex(password) + "\"/>" + records + "</Root>";
}

std::string PhoneDocument(int version = 9, std::string_view password = kSyncPassword)
{
    return PhoneDocumentOf(PhoneRecord(200, 'p', "Phone mail") + PhoneRecord(100, 'q', "Phone bank"), version,
                           password);
}

// The document with the record of the DUID edited on the phone: its first
// value and its time.
std::string EditedOnThePhone(std::string document, int duid, std::string_view text, const char* time)
{
    const auto at = document.find("dUID=\"" + std::to_string(duid) + "\"");
    EXPECT_NE(at, std::string::npos) << duid;
    if (at == std::string::npos)
        return document;
    const auto value = document.find("value1=\"", at) + 8;
    document.replace(value, document.find('"', value) - value, Enc(text));
    const auto stamp = document.find("TimeStamp=\"", at) + 11;
    document.replace(stamp, document.find('"', stamp) - stamp, time);
    return document;
}

// The document with the record of the DUID marked deleted, as the phone sends
// a record it deleted.
std::string DeletedOnThePhone(std::string document, int duid)
{
    const auto at = document.find("dUID=\"" + std::to_string(duid) + "\"");
    EXPECT_NE(at, std::string::npos) << duid;
    if (at != std::string::npos)
        document.insert(document.rfind("<Record", at) + 7, " isDeleted=\"1\"");
    return document;
}

// The same document with a document type declaration after its XML declaration.
std::string WithDocumentType(std::string document)
{
    return document.insert(document.find("?>") + 2, "<!DOCTYPE Root>");
}

class CRecorder final : public ISyncObserver {
public:
    void OnSyncEvent(const SyncEvent& event) override
    {
        events.push_back(event);
        if (onEvent)
            onEvent(event);
    }
    std::vector<SyncEvent> events;
    // Run at each event as it happens (events are then delivered at once).
    std::function<void(const SyncEvent&)> onEvent;
};

struct SyncRun {
    std::string transcript;
    std::vector<SyncEvent> events;

    std::int32_t LastState() const
    {
        std::int32_t state = -1;
        for (const auto& event : events)
            state = event.kind == SyncEvent::Kind::State ? event.state : state;
        return state;
    }
    bool Heard(SyncEvent::Kind kind) const
    {
        for (const auto& event : events)
            if (event.kind == kind)
                return true;
        return false;
    }
    // Ended heard, and with success.
    std::pair<bool, bool> Ended() const
    {
        for (const auto& event : events)
            if (event.kind == SyncEvent::Kind::Ended)
                return {true, event.success};
        return {false, false};
    }
};

// A vault with one desktop record (DUID 100, UID d, attachment "64.tfa") and a
// test phone that syncs with it over loopback.
class WP7SyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_vaultPath = m_scratch / "vault" / "TarnwickDatabase.tdb";
        SetCurrentDatabasePathProvider([path = m_vaultPath] { return path; });
        const auto vault = GetCurrentDatabase();
        vault->SetMasterPassword(kSyncPassword);
        ASSERT_TRUE(vault->StorePasswordCheckValue(kSyncPassword));
        ASSERT_TRUE(vault->CreateDefaultContent());
        ASSERT_NE(AddDesktopRecord(100, 'd', L"Desktop bank", true), nullptr);
        // Opened as at start-up, which also gives an older file its current layout once.
        ASSERT_EQ(vault->Load(), CDatabaseObj::kLoadOk);
        fs::create_directories(Files());
        fs::create_directories(m_scratch / "phone-files");
        fs::create_directories(Out());
        WriteBytes(Files() / "64.tfa", 1, 5000);
        fs::copy_file(Files() / "64.tfa", m_scratch / "desktop-64.tfa");
        WriteBytes(m_scratch / "phone-files" / "c8.tfa", 2, 9000);
        WriteBytes(m_scratch / "phone-files" / "64.tfa", 3, 4097);
        GetPasswordKeyHolder().SetPassword(kHolderPassword);
    }

    void TearDown() override
    {
        GetPasswordKeyHolder().SetPassword("");
        EXPECT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider(nullptr);
        CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    }

    // Written through the shared object, row by row, as the main window does.
    CRecord* AddDesktopRecord(int duid, char uid, std::wstring_view description, bool attachment)
    {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(duid);
        record->SetUid(UidOfLetter(uid));
        record->SetModTime(1600000000);
        EXPECT_TRUE(record->SetFieldValue(0, description));
        if (attachment) {
            EXPECT_TRUE(record->SetAttachmentName(L"statement.pdf"));
        }
        CRecord* added = record.get();
        return GetCurrentDatabase()->InsertRecord(record) ? added : nullptr;
    }

    SyncRun Sync(const std::string& document, const std::string& options = {})
    {
        std::ofstream(m_scratch / "sent.xml", std::ios::binary) << document;
        std::optional<CScopedFakeDispatcher> dispatcher;
        if (!m_onEvent)
            dispatcher.emplace(); // else events reach the recorder at once, on the sync's thread
        if (!m_controller) {
            // One for every sync of a test, as the program keeps one.
            WP7Sync::WP7SyncHost host;
            host.isLocked = [this] { return m_locked.load(); };
            host.currentDatabase = [] { return PeekCurrentDatabase(); };
            host.filesFolder = [this] { return Files(); };
            m_controller = std::make_unique<CWP7SyncController>(host);
        }
        CWP7SyncController& controller = *m_controller;
        const auto recorder = std::make_shared<CRecorder>();
        recorder->onEvent = m_onEvent;
        controller.AddWindow(recorder);

        SyncNetSettings settings;
        settings.bindAddress = "127.0.0.1";
        settings.timeouts = {1s, 20s};
        settings.stopDeadline = 5s;
        settings.afterSession = 10ms;
        std::atomic<bool> ended{false};
        CSyncListener listener(controller, settings, [&](bool begins) { ended = !begins; });
        SyncRun run;
        if (!listener.Start(0)) {
            ADD_FAILURE() << "no port";
            return run;
        }
        CTestPhone phone("wp7-sync " + std::to_string(listener.Port()) + " '" + (m_scratch / "sent.xml").string() +
                         "' '" + Out().string() + "' files='" + (m_scratch / "phone-files").string() + "' " + options);
        run.transcript = phone.Transcript();
        for (int waited = 0; !ended && waited < 3000; ++waited)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(listener.Stop());
        if (dispatcher)
            dispatcher->Loop().RunPending();
        run.events = recorder->events;
        return run;
    }

    // The live records of the vault file, as "UID letter:DUID" sorted.
    std::set<std::string> VaultRecords() const
    {
        CDatabaseObj vault(m_vaultPath);
        EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        return LiveRecords(vault);
    }
    static std::set<std::string> LiveRecords(CDatabaseObj& vault)
    {
        auto lock = vault.Lock();
        std::set<std::string> records;
        for (const auto* item : vault.GetRecordList().Items()) {
            if (!item->IsDeleted())
                records.insert(std::string(1, char(item->GetUid().bytes[7])) + ":" +
                               std::to_string(item->GetLocalId()));
        }
        return records;
    }

    // The first value of the vault file's record, "*" after it for a star.
    std::string Description(std::int32_t duid) const
    {
        CDatabaseObj vault(m_vaultPath);
        EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* record = vault.GetRecordList().FindByDUID(duid);
        return record == nullptr ? std::string("none")
                                 : WideToUtf8(record->GetFieldValue(0).GetText()) + (record->IsFavorite() ? "*" : "");
    }

    // The value xmllint finds in the document that came back.
    std::string XPath(const std::string& expression) const
    {
        std::string out = Shell("xmllint --xpath '" + expression + "' '" + (Out() / "document.xml").string() + "'");
        if (!out.ends_with("\nrc=0"))
            return "failed: " + out;
        return out.substr(0, out.size() - 5);
    }

    void ExpectHolderUntouched() const
    {
        CBlowfish held(std::string_view("other"));
        ASSERT_TRUE(GetPasswordKeyHolder().CopyStateTo(held));
        const CBlowfish expected{std::string_view(kHolderPassword)};
        EXPECT_EQ(std::memcmp(&held.State(), &expected.State(), sizeof(BlowfishState)), 0);
    }

    // The desktop's Files folder holds exactly its one file, unchanged.
    void ExpectFilesUnchanged() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Files()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"64.tfa"});
        EXPECT_TRUE(SameBytes(Files() / "64.tfa", m_scratch / "desktop-64.tfa"));
    }

    fs::path Files() const { return m_scratch / "Files"; }
    fs::path Out() const { return m_scratch / "phone-out"; }
    fs::path PhoneFile(const char* name) const { return m_scratch / "phone-files" / name; }

    CScratchFolder m_scratch;
    fs::path m_vaultPath;
    // What the phone takes back from a whole sync: the document, with its own
    // database information put in again, and the files the desktop sent.
    std::string PhoneTakesBack() const
    {
        std::string document = ReadBytes(Out() / "document.xml");
        const auto root = document.find('>', document.find("?>") + 2);
        EXPECT_NE(root, std::string::npos);
        document.insert(root + 1, "<DBInfo DatabaseVersion=\"9\" PasswordCrib=\"" + CheckValueHex(kSyncPassword) +
                                      "\"/>");
        for (const auto& entry : fs::directory_iterator(Out())) {
            if (entry.path().extension() == ".tfa")
                fs::copy_file(entry.path(), m_scratch / "phone-files" / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        }
        fs::remove_all(Out());
        fs::create_directories(Out());
        return document;
    }

    // Every row of every table of the vault, and its Files folder byte for byte.
    std::string DesktopState() const
    {
        std::string state = Shell("sqlite3 '" + m_vaultPath.string() + "' .dump");
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(Files()))
            files.insert(entry.path().filename().string() + "=" + ReadBytes(entry.path()));
        for (const auto& file : files)
            state += "\n" + file;
        return state;
    }

    void WriteDuringTheSync(bool beforeTheMerge);

    std::atomic<bool> m_locked{false};
    std::function<void(const SyncEvent&)> m_onEvent;
    std::unique_ptr<CWP7SyncController> m_controller;
};

// Every mode: the code, what goes back to the phone, what the vault and its
// Files folder hold afterwards. The phone's record 100 has another UID than the
// desktop's: a two-way sync renumbers it, yet asks the phone for the file by
// the name the phone knows.
struct ModeCase {
    const char* name;
    int mode;
    const char* code;
    std::vector<const char*> docDuids; // empty: no document back
    std::vector<const char*> vaultUids;
    const char* outCount;
    const char* inCount;
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class WP7SyncModeTest : public WP7SyncTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(WP7SyncModeTest, MergesAndMovesTheAttachments)
{
    const ModeCase& c = GetParam();
    CSyncSettings::GetInstance().SetWiFiSyncMode(c.mode);
    // An edit made through the shared object just before the sync.
    ASSERT_NE(AddDesktopRecord(300, 'e', L"Added just now", false), nullptr);
    if (c.mode == kDeviceOverwritesDesktop) {
        // Replaced, with no record of its number on the phone: its file goes too.
        ASSERT_NE(AddDesktopRecord(400, 'f', L"Replaced", true), nullptr);
        WriteBytes(Files() / "190.tfa", 4, 100);
    }

    const auto run = Sync(PhoneDocument());
    EXPECT_NE(run.transcript.find("code " + std::string(c.code)), std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find(c.outCount), std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find(c.inCount), std::string::npos) << run.transcript;
    EXPECT_NE(run.transcript.find("end closed"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.LastState(), kSessionCompleted);
    EXPECT_EQ(run.Ended(), std::make_pair(true, true));
    ExpectHolderUntouched();

    if (c.docDuids.empty()) {
        EXPECT_FALSE(fs::exists(Out() / "document.xml"));
    } else {
        EXPECT_EQ(Shell("xmllint --noout '" + (Out() / "document.xml").string() + "'"), "rc=0");
        const std::size_t renumberedToo = c.mode == kSynchronize ? 1 : 0;
        EXPECT_EQ(XPath("count(//Record)"), std::to_string(c.docDuids.size() + renumberedToo));
        for (const char* duid : c.docDuids)
            EXPECT_EQ(XPath("count(//Record[@dUID=\"" + std::string(duid) + "\"])"), "1") << duid;
        EXPECT_EQ(XPath("count(//DBInfo)"), "0");
    }

    std::set<std::string> uids;
    int renumbered = 0;
    for (const auto& record : VaultRecords()) {
        uids.insert(record.substr(0, 1));
        if (record[0] == 'q' && record != "q:100")
            renumbered = std::stoi(record.substr(2));
    }
    EXPECT_EQ(uids, std::set<std::string>(c.vaultUids.begin(), c.vaultUids.end()));

    switch (c.mode) {
    case kDesktopOverwritesDevice:
        EXPECT_TRUE(SameBytes(Out() / "64.tfa", m_scratch / "desktop-64.tfa"));
        ExpectFilesUnchanged();
        break;
    case kDeviceOverwritesDesktop:
        EXPECT_TRUE(SameBytes(Files() / "c8.tfa", PhoneFile("c8.tfa")));
        EXPECT_TRUE(SameBytes(Files() / "64.tfa", PhoneFile("64.tfa")));
        EXPECT_FALSE(fs::exists(Files() / "190.tfa"));
        break;
    default:
        ASSERT_NE(renumbered, 0);
        EXPECT_NE(run.transcript.find("in-name 64.tfa OK"), std::string::npos) << run.transcript;
        EXPECT_TRUE(SameBytes(Out() / "64.tfa", m_scratch / "desktop-64.tfa"));
        EXPECT_TRUE(SameBytes(Files() / "64.tfa", m_scratch / "desktop-64.tfa"));
        EXPECT_TRUE(SameBytes(Files() / "c8.tfa", PhoneFile("c8.tfa")));
        EXPECT_TRUE(SameBytes(Files() / AttachmentFileName(renumbered), PhoneFile("64.tfa")));
        EXPECT_EQ(XPath("count(//Record[@dUID=\"" + std::to_string(renumbered) + "\"])"), "1");
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WP7SyncModeTest,
    ::testing::Values(
        ModeCase{"DesktopWins",
                 kDesktopOverwritesDevice,
                 "00000000",
                 {"100", "300"},
                 {"d", "e"},
                 "out-count 1",
                 "in-count 0"},
        ModeCase{"PhoneWins", kDeviceOverwritesDesktop, "00000004", {}, {"p", "q"}, "out-count 0", "in-count 2"},
        ModeCase{"TwoWay",
                 kSynchronize,
                 "00000000",
                 {"100", "200", "300"},
                 {"d", "e", "p", "q"},
                 "out-count 1",
                 "in-count 2"}),
    [](const ::testing::TestParamInfo<ModeCase>& mode) { return std::string(mode.param.name); });

TEST_F(WP7SyncTest, EmptyAttachmentSetsAreTwoAnsweredZeroCounts)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kDesktopOverwritesDevice);
    fs::remove(Files() / "64.tfa");
    // A desktop without attachments and a phone without records.
    const auto vault = GetCurrentDatabase();
    CRecord* record = vault->GetRecordList().FindByDUID(100);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(vault->DeleteRecords({record}));
    const auto run =
        Sync("<Root><DBInfo DatabaseVersion=\"9\" PasswordCrib=\"" + CheckValueHex(kSyncPassword) + "\"/></Root>");
    EXPECT_EQ(run.transcript, "version Tarnwickv6.2db9\ncommand SendDatabase\ndocument sent OK\ncode 00000000\n"
                              "document back True\nout-count 0\nin-count 0\nend closed\n");
}

// An empty file is no attachment: a record whose file the desktop lacks, or
// holds empty, sends none.
TEST_F(WP7SyncTest, AnOutgoingFileTheDesktopLacksDoesNotGo)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kDesktopOverwritesDevice);
    fs::remove(Files() / "64.tfa");
    const auto run = Sync(PhoneDocument());
    EXPECT_NE(run.transcript.find("out-count 0\nin-count 0\nend closed"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.Ended(), std::make_pair(true, true));
    std::ofstream(Files() / "64.tfa");
    const auto empty = Sync(PhoneDocument());
    EXPECT_NE(empty.transcript.find("out-count 0\nin-count 0\nend closed"), std::string::npos) << empty.transcript;
    EXPECT_EQ(empty.Ended(), std::make_pair(true, true));
}

// Whatever goes wrong before the merge, the phone hears why, the vault file
// and the Files folder stay byte for byte as they were and the password key
// holder keeps its own key.
TEST_F(WP7SyncTest, FailuresLeaveTheDesktopWhole)
{
    struct Case {
        const char* name;
        std::string document;
        std::string options;
        bool locked;
        const char* heard; // in the transcript
        std::int32_t state;
    };
    const Case cases[] = {
        {"version refused", PhoneDocument(), "reply=NO", false, "after refusal closed", -1},
        {"document version 10", PhoneDocument(10), "", false, "code 00000005", kSessionDatabaseTooOld},
        {"other password", PhoneDocument(9, "another password"), "", false, "code 00000001", kSessionPasswordMismatch},
        {"program locked", PhoneDocument(), "", true, "code 00000005", kSessionAborted},
        {"size too large", PhoneDocument(), "size=99999999999", false, "code 00000003", kSessionReadFailed},
        {"size over the cap", PhoneDocument(), "size=67108865", false, "code 00000003", kSessionReadFailed},
        {"no XML", "this is <not XML", "", false, "code 00000003", kSessionReadFailed},
        {"document type declared", WithDocumentType(PhoneDocument()), "", false, "code 00000003", kSessionReadFailed},
        {"silent after the command", PhoneDocument(), "silent=4", false, "command SendDatabase", kSessionReadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(m_vaultPath, m_scratch / "vault-before.tdb", fs::copy_options::overwrite_existing);
        m_locked = c.locked;
        const auto run = Sync(c.document, c.options);
        EXPECT_NE(run.transcript.find(c.heard), std::string::npos) << run.transcript;
        EXPECT_EQ(run.transcript.find("SendDatabase") == std::string::npos, c.state == -1) << run.transcript;
        EXPECT_EQ(run.LastState(), c.state);
        EXPECT_EQ(run.Ended(), std::make_pair(c.state != -1, false));
        // Nothing of the document is read while the program is locked.
        EXPECT_EQ(run.Heard(SyncEvent::Kind::DeviceInfo), c.state == kSessionPasswordMismatch);
        EXPECT_TRUE(SameBytes(m_vaultPath, m_scratch / "vault-before.tdb"));
        ExpectFilesUnchanged();
        ExpectHolderUntouched();
        if (c.options.starts_with("silent")) {
            // The deadline ended it, not the phone: it was still silent when the desktop hung up.
            EXPECT_NE(run.transcript.find("desktop hung up"), std::string::npos) << run.transcript;
        }
    }
}

// A phone that vanishes in the middle of any file of a two-way sync: the
// document back, the desktop's attachment, the first or the second of its own.
// Nothing of the sync is saved, the session ends in failure, and the next
// sync with the same phone asks for every file again and completes.
class WP7SyncCutTest : public WP7SyncTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WP7SyncCutTest, NothingIsSavedAndTheNextSyncCompletes)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    const std::string before = DesktopState();
    const auto cut = Sync(PhoneDocument(), GetParam());
    EXPECT_NE(cut.transcript.find("broken"), std::string::npos) << cut.transcript;
    EXPECT_EQ(cut.Ended(), std::make_pair(true, false));
    EXPECT_NE(cut.LastState(), kSessionCompleted);
    EXPECT_EQ(DesktopState(), before);
    ExpectHolderUntouched();

    fs::remove_all(Out());
    fs::create_directories(Out());
    const auto next = Sync(PhoneDocument());
    EXPECT_NE(next.transcript.find("in-count 2"), std::string::npos) << next.transcript;
    EXPECT_EQ(next.Ended(), std::make_pair(true, true));
    std::set<std::string> uids;
    std::int32_t renumbered = 0;
    for (const auto& record : VaultRecords()) {
        uids.insert(record.substr(0, 1));
        if (record[0] == 'q')
            renumbered = std::stoi(record.substr(2));
    }
    EXPECT_EQ(uids, (std::set<std::string>{"d", "p", "q"}));
    EXPECT_TRUE(SameBytes(Files() / "64.tfa", m_scratch / "desktop-64.tfa"));
    EXPECT_TRUE(SameBytes(Files() / "c8.tfa", PhoneFile("c8.tfa")));
    EXPECT_TRUE(SameBytes(Files() / AttachmentFileName(renumbered), PhoneFile("64.tfa")));
}

INSTANTIATE_TEST_SUITE_P(EveryFile, WP7SyncCutTest, ::testing::Values("cut=doc", "cut=out1", "break=1", "break=2"),
                         [](const ::testing::TestParamInfo<const char*>& cut) {
                             std::string name = cut.param;
                             name.erase(name.find('='), 1);
                             return name;
                         });

// The main window writes a record while the sync runs. Written before the
// merge began, it is merged with the rest; after, the merged copy is not saved
// over it and the phone hears of the abort before it takes anything.
void WP7SyncTest::WriteDuringTheSync(bool beforeTheMerge)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    m_onEvent = [this, beforeTheMerge](const SyncEvent& event) {
        if (beforeTheMerge ? event.kind == SyncEvent::Kind::Started
                           : event.kind == SyncEvent::Kind::State && event.state == kSessionWritingPhone) {
            EXPECT_NE(AddDesktopRecord(400, 'x', L"Written meanwhile", false), nullptr);
        }
    };
    const auto run = Sync(PhoneDocument());
    EXPECT_TRUE(VaultRecords().contains("x:400"));
    EXPECT_EQ(VaultRecords().contains("p:200"), beforeTheMerge);
    EXPECT_NE(run.transcript.find(beforeTheMerge ? "code 00000000" : "code 00000005"), std::string::npos)
        << run.transcript;
    EXPECT_EQ(run.Ended(), std::make_pair(true, beforeTheMerge));
    if (!beforeTheMerge)
        ExpectFilesUnchanged();
}

TEST_F(WP7SyncTest, AChangeWrittenBeforeTheMergeIsMerged)
{
    WriteDuringTheSync(true);
}

TEST_F(WP7SyncTest, AChangeWrittenAfterTheMergeIsNotSavedOver)
{
    WriteDuringTheSync(false);
}

// The phone takes back what a sync gave it and syncs again, unchanged: the
// vault's rows, its files and the document the phone gets stay as the first
// sync left them.
TEST_F(WP7SyncTest, SyncsOfAnUnchangedPhoneChangeNothing)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    const auto before = VaultRecords();
    ASSERT_TRUE(Sync(PhoneDocument()).Ended().second);
    // The program's vault read the merge again once it was saved.
    EXPECT_NE(VaultRecords(), before);
    EXPECT_EQ(LiveRecords(*GetCurrentDatabase()), VaultRecords());
    const std::string desktop = DesktopState();
    const std::string phone = ReadBytes(Out() / "document.xml");
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        const auto run = Sync(PhoneTakesBack());
        EXPECT_EQ(run.Ended(), std::make_pair(true, true));
        EXPECT_NE(run.transcript.find("out-count 0\nin-count 0\n"), std::string::npos) << run.transcript;
        EXPECT_EQ(DesktopState(), desktop);
        EXPECT_EQ(ReadBytes(Out() / "document.xml"), phone);
    }
}

// An edit on one side reaches the other in place: the same record (UID and
// DUID), nothing added, the desktop's star kept.
TEST_F(WP7SyncTest, AnEditOnEitherSideUpdatesTheRecordInPlace)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    {
        const auto vault = GetCurrentDatabase();
        CRecord* record = vault->GetRecordList().FindByDUID(100);
        ASSERT_NE(record, nullptr);
        record->SetFavorite(true);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    ASSERT_TRUE(Sync(PhoneDocument()).Ended().second);
    const auto records = VaultRecords();

    // The phone edits the desktop's record.
    ASSERT_TRUE(Sync(EditedOnThePhone(PhoneTakesBack(), 100, "Desktop bank, phone edit", "1800000000")).Ended().second);
    EXPECT_EQ(VaultRecords(), records);
    EXPECT_EQ(Description(100), "Desktop bank, phone edit*");

    // The desktop edits it back.
    {
        const auto vault = GetCurrentDatabase();
        ASSERT_EQ(vault->Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault->GetRecordList().FindByDUID(100);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValue(0, L"Desktop bank, desktop edit"));
        record->SetModTime(1900000000);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    ASSERT_TRUE(Sync(PhoneTakesBack()).Ended().second);
    EXPECT_EQ(VaultRecords(), records);
    EXPECT_EQ(Description(100), "Desktop bank, desktop edit*");
    EXPECT_EQ(XPath("count(//Record)"), "3");
    EXPECT_EQ(XPath("string(//Record[@dUID=\"100\"]/@value1)"), Enc("Desktop bank, desktop edit"));
}

// The phone announces an attachment it cannot open as an empty file. Its edit
// of a record whose file it so lacks leaves the desktop's file.
TEST_F(WP7SyncTest, AnAttachmentThePhoneCannotOpenLeavesTheDesktopsFile)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    const std::string document = EditedOnThePhone(PhoneTakesBack(), 100, "Desktop bank, phone edit", "1800000000");
    fs::remove(PhoneFile("64.tfa"));
    const auto run = Sync(document);
    EXPECT_NE(run.transcript.find("in-name 64.tfa OK"), std::string::npos) << run.transcript;
    EXPECT_EQ(run.Ended(), std::make_pair(true, true));
    EXPECT_EQ(Description(100), "Desktop bank, phone edit");
    ExpectFilesUnchanged();
}

// The phone's data replaces the desktop's; the desktop's local-only record 200
// makes way for the phone's record 200 under a new DUID, and takes its file
// along. What was replaced is kept as a copy from before the sync.
// Over whether the local record and the phone's record have a file.
class WP7LocalRecordTest : public WP7SyncTest, public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(WP7LocalRecordTest, ALocalRecordThatMakesWayForAPhoneRecordKeepsItsFile)
{
    const auto [localFile, phoneFile] = GetParam();
    fs::remove_all(CAppPrefMgr::GetInstance()->GetBackupFolder());
    CSyncSettings::GetInstance().SetWiFiSyncMode(kDeviceOverwritesDesktop);
    CRecord* local = AddDesktopRecord(200, 'l', L"Local", localFile);
    ASSERT_NE(local, nullptr);
    local->SetLocalOnly(true);
    ASSERT_TRUE(GetCurrentDatabase()->WriteRecord(local));
    if (localFile)
        WriteBytes(Files() / "c8.tfa", 5, 3000);
    const fs::path localBytes = m_scratch / "local-c8.tfa";
    if (localFile)
        fs::copy_file(Files() / "c8.tfa", localBytes);

    const auto run = Sync(PhoneDocumentOf(PhoneRecord(200, 'p', "Phone mail", phoneFile)));
    ASSERT_EQ(run.Ended(), std::make_pair(true, true)) << run.transcript;
    std::int32_t moved = 0;
    for (const auto& record : VaultRecords()) {
        if (record[0] == 'l')
            moved = std::stoi(record.substr(2));
    }
    EXPECT_EQ(VaultRecords(), (std::set<std::string>{"p:200", "l:" + std::to_string(moved)}));
    ASSERT_NE(moved, 200);
    EXPECT_EQ(fs::exists(Files() / AttachmentFileName(moved)), localFile);
    if (localFile) {
        EXPECT_TRUE(SameBytes(Files() / AttachmentFileName(moved), localBytes));
    }
    EXPECT_EQ(fs::exists(Files() / "c8.tfa"), phoneFile);
    if (phoneFile) {
        EXPECT_TRUE(SameBytes(Files() / "c8.tfa", PhoneFile("c8.tfa")));
    }

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(CAppPrefMgr::GetInstance()->GetBackupFolder()))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename().string().rfind("Before phone sync ", 0), 0u);
    EXPECT_TRUE(SameBytes(kept[0] / "Files" / "64.tfa", m_scratch / "desktop-64.tfa"));
    if (localFile) {
        EXPECT_TRUE(SameBytes(kept[0] / "Files" / "c8.tfa", localBytes));
    }
    EXPECT_EQ(ReadBytes(kept[0] / m_vaultPath.filename()).substr(0, 15), "SQLite format 3");
}

INSTANTIATE_TEST_SUITE_P(Files, WP7LocalRecordTest,
                         ::testing::Values(std::pair{true, true}, std::pair{true, false}, std::pair{false, true}),
                         [](const ::testing::TestParamInfo<std::pair<bool, bool>>& c) {
                             return std::string(c.param.first ? "LocalFile" : "NoLocalFile") +
                                    (c.param.second ? "PhoneFile" : "NoPhoneFile");
                         });

// The phone deletes two records; the sync breaks off after the phone had the
// success code and the document. A phone that keeps that document finds the
// two records gone at the next sync, and they stay deleted on both sides; one
// that still holds them (another phone at that address) keeps them.
class WP7BrokenAfterCodeTest : public WP7SyncTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WP7BrokenAfterCodeTest, DeletionsOnThePhoneStayWhenThePhoneKeptTheDocument)
{
    const bool keeps = GetParam();
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    ASSERT_NE(AddDesktopRecord(300, 'e', L"Three hundred", false), nullptr);
    ASSERT_NE(AddDesktopRecord(400, 'f', L"Four hundred", false), nullptr);
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    const std::string held = PhoneTakesBack();
    // The desktop's record 100 changes too, so that its file goes out after the document.
    {
        const auto vault = GetCurrentDatabase();
        CRecord* record = vault->GetRecordList().FindByDUID(100);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValue(0, L"Desktop bank, desktop edit"));
        record->SetModTime(1900000000);
        ASSERT_TRUE(vault->WriteRecord(record));
    }
    const std::string before = DesktopState();
    const auto broken = Sync(DeletedOnThePhone(DeletedOnThePhone(held, 300), 400), "cut=out1");
    EXPECT_NE(broken.transcript.find("code 00000000\ndocument back True"), std::string::npos) << broken.transcript;
    EXPECT_EQ(broken.Ended(), std::make_pair(true, false));
    EXPECT_EQ(DesktopState(), before);

    const std::string kept = PhoneTakesBack();
    EXPECT_EQ(kept.find("dUID=\"300\""), std::string::npos);
    const auto next = Sync(keeps ? kept : held);
    EXPECT_EQ(next.Ended(), std::make_pair(true, true)) << next.transcript;
    EXPECT_EQ(Description(100), "Desktop bank, desktop edit");
    if (keeps) {
        EXPECT_EQ(VaultRecords(), (std::set<std::string>{"d:100"}));
        EXPECT_EQ(XPath("count(//Record)"), "1");
    } else {
        EXPECT_EQ(VaultRecords(), (std::set<std::string>{"d:100", "e:300", "f:400"}));
        EXPECT_EQ(XPath("count(//Record)"), "3");
    }
    ExpectFilesUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Phones, WP7BrokenAfterCodeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& keeps) {
                             return std::string(keeps.param ? "KeepsTheDocument" : "HoldsTheRecords");
                         });

class WP7PendingChangesTest : public WP7SyncTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(WP7PendingChangesTest, ChangesOfBothSidesWaitForTheCloud)
{
    const PendingCase& c = GetParam();
    for (const auto& [duid, uid, time, flags] :
         {std::tuple{1, 'a', 1800000000, ""}, std::tuple{2, 'b', 1800000000, "d"}, std::tuple{3, 'c', 1700000000, "s"},
          std::tuple{5, 'e', 1800000000, "d"}, std::tuple{6, 'f', 1700000000, "l"},
          std::tuple{7, 'g', 1800000000, ""}}) {
        CRecord* record = AddDesktopRecord(duid, uid, duid == 1 ? L"edited here" : L"desktop", false);
        ASSERT_NE(record, nullptr);
        record->SetModTime(time);
        record->SetDeleted(std::string_view(flags) == "d");
        record->SetSynced(std::string_view(flags) == "s");
        record->SetLocalOnly(std::string_view(flags) == "l");
        ASSERT_TRUE(GetCurrentDatabase()->WriteRecord(record));
    }
    std::string records;
    for (const auto& [duid, uid, text] :
         {std::tuple{1, 'a', "one"}, std::tuple{2, 'b', "two"}, std::tuple{3, 'c', "three"},
          std::tuple{4, 'h', "phone new"}, std::tuple{7, 'g', "seven"}})
        records += PhoneRecord(duid, uid, text, false);
    const std::string document =
        DeletedOnThePhone(EditedOnThePhone(PhoneDocumentOf(records), 3, "phone edit", "1900000000"), 7);
    CSyncSettings::GetInstance().SetWiFiSyncMode(c.mode);
    const auto run = Sync(document);
    ASSERT_EQ(run.Ended(), std::make_pair(true, true)) << run.transcript;

    // As the file holds it: the cloud's next send collects what waits.
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    EXPECT_EQ(DescribePending(vault.GetRecordList()), c.vault);
}

INSTANTIATE_TEST_SUITE_P(Modes, WP7PendingChangesTest, ::testing::ValuesIn(kPendingCases),
                         [](const ::testing::TestParamInfo<PendingCase>& c) { return std::string(c.param.name); });

TEST(WP7SyncCodesTest, EveryStateHasItsCode)
{
    struct Case {
        std::int32_t state;
        int mode;
        int code;
    };
    const Case cases[] = {
        {kSessionCompleted, kDesktopOverwritesDevice, 0},
        {kSessionCompleted, kSynchronize, 0},
        {kSessionCompleted, kDeviceOverwritesDesktop, 4},
        {kSessionPasswordMismatch, kSynchronize, 1},
        {kSessionReadFailed, kSynchronize, 3},
        {kSessionAborted, kSynchronize, 5},
        {kSessionDatabaseTooOld, kSynchronize, 5},
        {kSessionWritingDesktop, kSynchronize, 5},
        {kSessionReceiving, kSynchronize, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWP7SyncController::ResultCodeFor(c.state, c.mode), c.code) << c.state << " " << c.mode;
}

} // namespace
