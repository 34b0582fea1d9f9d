// Windows Phone 7 syncs with the test phone: each mode and what moves with
// it, failures and cut-off files that leave the desktop whole, and a
// record the main window writes while the sync runs.
#include <gtest/gtest.h>

#include <fstream>

#include "items/Record.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/WP7SyncFixture.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

namespace fs = std::filesystem;
using WP7Sync::CWP7SyncController;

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

} // namespace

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

namespace {

TEST_F(WP7SyncTest, AChangeWrittenBeforeTheMergeIsMerged)
{
    WriteDuringTheSync(true);
}

TEST_F(WP7SyncTest, AChangeWrittenAfterTheMergeIsNotSavedOver)
{
    WriteDuringTheSync(false);
}

// The test phone's own rule, which the merge relies on: like the app, it
// sends a record it deleted whole, every attribute it received, marked
// deleted. xmllint reads both documents.
TEST_F(WP7SyncTest, ThePhoneSendsARecordItDeletedWithTheContentItHeld)
{
    CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
    ASSERT_TRUE(Sync(PhoneDocumentOf("")).Ended().second);
    const std::string held = PhoneTakesBack();
    const auto attributes = [this](const std::string& document, const char* which) {
        std::ofstream(Out() / "document.xml", std::ios::binary) << document;
        return XPath(std::string("//Record[@dUID=\"100\"]/@*") + which);
    };
    const std::string received = attributes(held, "");
    ASSERT_NE(received.find(" value1=\"" + Enc("Desktop bank") + "\""), std::string::npos) << received;
    ASSERT_NE(received.find(" AttachementName=\"" + Enc("statement.pdf") + "\""), std::string::npos) << received;
    const std::string deleted = DeletedOnThePhone(held, 100);
    EXPECT_EQ(attributes(deleted, "[name()!=\"isDeleted\"]"), received);
    EXPECT_EQ(attributes(deleted, "[name()=\"isDeleted\"]"), " isDeleted=\"1\"");
}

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
