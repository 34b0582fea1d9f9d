// Attachment files over several syncs with the Windows Phone 7 test phone:
// after every sync both sides hold the file the record's key was made for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "items/Blowfish.h"
#include "items/PasswordCheck.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "phonesync/KeyedFiles.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncEvents.h"
#include "phonesync/SyncNet.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/TestPhone.h"
#include "phonesync/WP7SyncController.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeDispatchLoop.h"
#include "support/Hex.h"
#include "support/ScratchFolder.h"
#include "phonesync/LeftOutFiles.h"
#include "support/RecordingUIServices.h"
#include "support/ScopedProgramSettings.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kWP7Password[] = "phone and desktop files";

// A field of the phone's document as hex ciphertext. The same text must give the same hex each
// time, since ExpectBothHold compares a key in the answer with a fresh EncWP7 of the expected one.
std::string EncWP7(std::string_view text)
{
    return ToHex(CBlowfish(std::string_view(kWP7Password)).EncryptString(text));
}

// One record element of a phone document, titled as AddVaultRecord titles the record of the same
// duid. An empty key means no attachment, so its name and key are then both left empty.
// ChangeOnThePhone relies on dUID standing before AttachmentPassKey and TimeStamp.
std::string WP7Record(int duid, char uid, const std::string& key, const std::string& time)
{
    return "<Record UID=\"" + UidToHexString(UidOfLetter(uid)) + "\" dUID=\"" + std::to_string(duid) +
           "\" CategoryUID=\"\" TypeUID=\"\" value1=\"" + EncWP7("record " + std::to_string(duid)) +
           "\" Notes=\"\" hasCustomFields=\"0\" Flags=\"0\" AttachementName=\"" +
           (key.empty() ? "" : EncWP7("scan.pdf")) + "\" AttachmentPassKey=\"" + (key.empty() ? "" : EncWP7(key)) +
           "\" TimeStamp=\"" + time + "\"/>";
}

// Keeps just the outcome of a sync. It starts false and turns true only at an Ended event that
// reports success, so a sync that never ends counts as failed.
class CEndRecorder final : public ISyncObserver {
public:
    void OnSyncEvent(const SyncEvent& event) override
    {
        if (event.kind == SyncEvent::Kind::Ended)
            success = event.success;
    }
    std::atomic<bool> success{false};
};

class WP7AttachmentRoundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path provider is set before the first GetCurrentDatabase, so that the vault is made
        // in this test's scratch folder.
        m_vaultPath = m_scratch / "vault" / "TarnwickDatabase.tdb";
        SetCurrentDatabasePathProvider([path = m_vaultPath] { return path; });
        const auto vault = GetCurrentDatabase();
        vault->SetMasterPassword(kWP7Password);
        ASSERT_TRUE(vault->StorePasswordCheckValue(kWP7Password));
        ASSERT_EQ(vault->Load(), CDatabaseObj::kLoadOk);
        fs::create_directories(Files());
        fs::create_directories(PhoneFiles());
        fs::create_directories(Out());
        // The settings are one object for the whole program, so the mode is set here and not taken
        // as an earlier test left it.
        CSyncSettings::GetInstance().SetWiFiSyncMode(kSynchronize);
        WP7Sync::WP7SyncHost host;
        host.isLocked = [] { return false; };
        host.currentDatabase = [] { return PeekCurrentDatabase(); };
        host.filesFolder = [this] { return Files(); };
        m_controller = std::make_unique<WP7Sync::CWP7SyncController>(host);
    }

    void TearDown() override
    {
        // The controller goes first, since its host functions reach the vault and this fixture's
        // folder. The path provider goes last, after the vault opened through it is released.
        m_controller.reset();
        EXPECT_TRUE(ReleaseCurrentDatabase());
        SetCurrentDatabasePathProvider(nullptr);
    }

    // Puts a record and its attachment file on the desktop. The file is enciphered with the same
    // key the record gets, which is the pairing these tests check after each sync.
    void AddVaultRecord(int duid, char uid, const std::string& key, std::int32_t time)
    {
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(duid);
        record->SetUid(UidOfLetter(uid));
        record->SetModTime(time);
        ASSERT_TRUE(record->SetFieldValueRaw(0, "record " + std::to_string(duid)));
        ASSERT_TRUE(record->SetAttachmentNameRaw("scan.pdf"));
        ASSERT_TRUE(record->SetAttachmentKey(key));
        WriteKeyedFile(Files(), duid, key, m_scratch.Path());
        ASSERT_TRUE(GetCurrentDatabase()->InsertRecord(record));
    }

    // An edit by the person on the desktop: new key, new file made for it, later time. Clearing
    // the synced mark is part of it, as that is what sets a local change apart from one already
    // exchanged.
    void ChangeOnTheDesktop(int duid, const std::string& key, std::int32_t time)
    {
        const auto vault = GetCurrentDatabase();
        ASSERT_EQ(vault->Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault->GetRecordList().FindByDUID(duid);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetAttachmentKey(key));
        record->SetModTime(time);
        record->SetSynced(false);
        WriteKeyedFile(Files(), duid, key, m_scratch.Path());
        ASSERT_TRUE(vault->WriteRecord(record));
    }

    // The document with the record's key and time changed, and its new file.
    std::string ChangeOnThePhone(std::string document, int duid, const std::string& key, const std::string& time)
    {
        // The closing quote is part of the search, so duid 10 does not match dUID="100". The later
        // searches start here and so find this record's own attributes, not those of a record
        // before it.
        const auto at = document.find("dUID=\"" + std::to_string(duid) + "\"");
        EXPECT_NE(at, std::string::npos);
        // 19 is the length of AttachmentPassKey=" with its quote, so value is the first character
        // of the key and the next quote ends it. The time below works alike with 11.
        const auto value = document.find("AttachmentPassKey=\"", at) + 19;
        document.replace(value, document.find('"', value) - value, EncWP7(key));
        const auto stamp = document.find("TimeStamp=\"", at) + 11;
        document.replace(stamp, document.find('"', stamp) - stamp, time);
        WriteKeyedFile(PhoneFiles(), duid, key, m_scratch.Path());
        return document;
    }

    // A whole phone document. Its PasswordCrib is the check value made from the password that also
    // enciphers the fields, so the desktop can match it with its own password.
    static std::string Document(const std::string& records)
    {
        Bytes check;
        MakePasswordCheckValue(kWP7Password, check);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root><DBInfo DatabaseName=\"Phone\" DatabaseVersion=\"9\" "
               "PasswordCrib=\"" +
               ToHex(check.Data(), check.Length()) + "\"/>" + records + "</Root>";
    }

    // One sync; the phone then keeps the document and the files that came
    // back, and its next document is that one. True on success.
    bool SyncOnce(std::string& document)
    {
        // The stream is a temporary: it is closed at the end of this statement, so the file is
        // complete before the test phone reads it.
        std::ofstream(m_scratch / "sent.xml", std::ios::binary) << document;
        // Holds back what the sync posts until RunPending below, so the recorder hears of the end
        // only then.
        CScopedFakeDispatcher dispatcher;
        const auto recorder = std::make_shared<CEndRecorder>();
        m_controller->AddWindow(recorder);
        SyncNetSettings settings;
        settings.bindAddress = "127.0.0.1";
        settings.timeouts = {1s, 20s};
        settings.stopDeadline = 5s;
        settings.afterSession = 10ms;
        std::atomic<bool> ended{false};
        // The listener calls this with true when a session begins and false when it ends. The flag
        // is declared before the listener and so outlives it.
        CSyncListener listener(*m_controller, settings, [&](bool begins) { ended = !begins; });
        // Port 0 lets the system choose a free port, which the phone is then told through
        // listener.Port().
        if (!listener.Start(0)) {
            ADD_FAILURE() << "no port";
            return false;
        }
        CTestPhone phone("wp7-sync " + std::to_string(listener.Port()) + " '" + (m_scratch / "sent.xml").string() +
                         "' '" + Out().string() + "' files='" + PhoneFiles().string() + "'");
        m_transcript = phone.Transcript();
        // The phone can be done before the desktop has closed its session, so this waits for the
        // listener's word, at most 3000 times 10 ms, or 30 s.
        for (int waited = 0; !ended && waited < 3000; ++waited)
            std::this_thread::sleep_for(10ms);
        // The order matters: stop the listener so that nothing more is posted, run what was posted
        // so that the recorder gets the Ended event, and only then take the recorder away.
        EXPECT_TRUE(listener.Stop());
        dispatcher.Loop().RunPending();
        m_controller->RemoveWindow(recorder.get());
        // What the phone keeps.
        std::string back = ReadBytes(Out() / "document.xml");
        // Skips the XML declaration, whose own end is also a '>', and finds the end of the root
        // tag. With an empty answer npos + 2 wraps round to 1, past the end, so root is npos and
        // the phone keeps the document it sent.
        const auto root = back.find('>', back.find("?>") + 2);
        if (root != std::string::npos) {
            Bytes check;
            MakePasswordCheckValue(kWP7Password, check);
            // A document from the phone must carry its DBInfo with the check value, so it is put
            // in as the first child of the root before this one is sent again.
            back.insert(root + 1,
                        "<DBInfo DatabaseVersion=\"9\" PasswordCrib=\"" + ToHex(check.Data(), check.Length()) + "\"/>");
            document = back;
        }
        // A file that came back replaces the phone's older one of the same name; without
        // overwrite_existing the copy would throw as soon as the phone already had that file.
        for (const auto& entry : fs::directory_iterator(Out())) {
            if (entry.path().extension() == ".tfa")
                fs::copy_file(entry.path(), PhoneFiles() / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        }
        // Emptied so that the next sync's answer and files cannot be mistaken for those of this
        // one.
        fs::remove_all(Out());
        fs::create_directories(Out());
        EXPECT_TRUE(recorder->success) << m_transcript;
        return recorder->success;
    }

    // Reads the key through a second database object loaded from disk, so it shows what the sync
    // saved and not what the current database holds in memory. A missing record gives "none".
    std::string VaultKey(int duid) const
    {
        CDatabaseObj vault(m_vaultPath);
        EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* record = vault.GetRecordList().FindByDUID(duid);
        return record == nullptr ? "none" : record->GetAttachmentKey().GetRaw();
    }

    // Checks one key in four places: the vault's record, the desktop's file, the phone's document
    // and the phone's file. Each file must open with that key to the content expected for it, and
    // last the two files must be equal byte for byte. It reads the phone's side as SyncOnce left
    // it, so it belongs after a sync.
    void ExpectBothHold(const std::string& document, int duid, const std::string& key)
    {
        EXPECT_EQ(VaultKey(duid), key);
        EXPECT_EQ(DecipheredFile(Files(), duid, key, m_scratch.Path()), PlainFor(key));
        const auto at = document.find("dUID=\"" + std::to_string(duid) + "\"");
        ASSERT_NE(at, std::string::npos);
        const auto value = document.find("AttachmentPassKey=\"", at) + 19;
        EXPECT_EQ(document.substr(value, document.find('"', value) - value), EncWP7(key));
        EXPECT_EQ(DecipheredFile(PhoneFiles(), duid, key, m_scratch.Path()), PlainFor(key));
        EXPECT_EQ(ReadBytes(PhoneFiles() / AttachmentFileName(duid)), ReadBytes(Files() / AttachmentFileName(duid)));
    }

    fs::path Files() const { return m_scratch / "Files"; }
    // What came back in the sync now running; SyncOnce moves it on to PhoneFiles, which lasts from
    // one sync to the next.
    fs::path Out() const { return m_scratch / "phone-out"; }
    fs::path PhoneFiles() const { return m_scratch / "phone-files"; }

    // Declared first and so destroyed last, after the controller and whatever else uses paths
    // inside it.
    CScratchFolder m_scratch;
    fs::path m_vaultPath;
    std::string m_transcript;
    std::unique_ptr<WP7Sync::CWP7SyncController> m_controller;
};

// Adds the parameter to the plain fixture, so the rounds run once for each side while the TEST_F
// cases below run once.
class WP7AttachmentRoundsTable : public WP7AttachmentRoundsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WP7AttachmentRoundsTable, AfterEverySyncBothSidesHoldTheFileOfTheRecordsKey)
{
    const bool onPhone = GetParam();
    AddVaultRecord(100, 'd', "key 0", 1600000000);
    WriteKeyedFile(PhoneFiles(), 100, "key 0", m_scratch.Path());
    // Both sides start with the same record, time, key and file, so the first sync has nothing to
    // settle and the rounds start from agreement.
    std::string document = Document(WP7Record(100, 'd', "key 0", "1600000000"));
    ASSERT_TRUE(SyncOnce(document));
    ExpectBothHold(document, 100, "key 0");
    for (int sync = 1; sync <= 4; ++sync) {
        SCOPED_TRACE(sync);
        // Odd syncs bring a change and even ones repeat without any: the keys are 1, 1, 3, 3. The
        // repeat shows that a settled file is not lost or swapped by a sync in which nobody
        // changed anything.
        const std::string key = "key " + std::to_string(sync % 2 == 1 ? sync : sync - 1);
        if (sync % 2 == 1) {
            // Later with each change, 1700001000 and then 1700003000, so the side that changed
            // always has the newer record.
            const std::int32_t time = 1700000000 + sync * 1000;
            if (onPhone)
                document = ChangeOnThePhone(document, 100, key, std::to_string(time));
            else
                ChangeOnTheDesktop(100, key, time);
        }
        ASSERT_TRUE(SyncOnce(document));
        ExpectBothHold(document, 100, key);
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, WP7AttachmentRoundsTable, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& side) {
                             return side.param ? "ChangedOnThePhone" : "ChangedOnTheDesktop";
                         });

// A new phone record whose file the phone announces empty, then holds: the
// desktop never keeps the empty file and asks for the real one at the next
// sync, though nobody changed the record.
TEST_F(WP7AttachmentRoundsTest, AFileAnnouncedEmptyIsAwaitedThenTaken)
{
    // PhoneFiles has no file for record 200 yet, though the record names one and carries its key.
    std::string document = Document(WP7Record(200, 'p', "key p", "1700000000"));
    ASSERT_TRUE(SyncOnce(document));
    EXPECT_EQ(VaultKey(200), "key p");
    // The record and its key are taken at once, but no content is there for the key.
    EXPECT_EQ(DecipheredFile(Files(), 200, "key p", m_scratch.Path()), "-");
    WriteKeyedFile(PhoneFiles(), 200, "key p", m_scratch.Path());
    // The second sync brings the file, with the record's time still the same; the third shows that
    // it then stays.
    for (int sync = 2; sync <= 3; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(SyncOnce(document));
        ExpectBothHold(document, 200, "key p");
    }
}

// The phone edits a record whose file it lacks and announces that file empty:
// the desktop keeps its own, and the phone has it after the next sync.
TEST_F(WP7AttachmentRoundsTest, APhoneThatAnnouncedAFileEmptyGetsTheDesktopsBack)
{
    AddVaultRecord(100, 'd', "key 0", 1600000000);
    std::string document = Document(WP7Record(100, 'd', "key 0", "1600000000"));
    WriteKeyedFile(PhoneFiles(), 100, "key 0", m_scratch.Path());
    ASSERT_TRUE(SyncOnce(document));
    // 64 is the duid 100 in hex, the name of that record's file.
    fs::remove(PhoneFiles() / "64.tfa");
    const auto stamp = document.find("TimeStamp=\"") + 11;
    // Only the time moves on. The key stays "key 0", so the desktop's file still fits the record
    // that the phone's edit wins.
    document.replace(stamp, document.find('"', stamp) - stamp, "1800000000");
    ASSERT_TRUE(SyncOnce(document));
    // Shows that the file did come up in this sync; the next check alone would also hold if it had
    // not.
    EXPECT_NE(m_transcript.find("in-name 64.tfa OK"), std::string::npos) << m_transcript;
    EXPECT_EQ(DecipheredFile(Files(), 100, "key 0", m_scratch.Path()), PlainFor("key 0"));
    ASSERT_TRUE(SyncOnce(document));
    ExpectBothHold(document, 100, "key 0");
}

// An attachment above the phone sync's bound (lowered here) goes neither way:
// the desktop does not send its new file, the phone's new file is left out
// when it comes, each sync ends well, and the person hears of the record.
TEST_F(WP7AttachmentRoundsTest, AnAttachmentAboveTheBoundIsLeftOutBothWays)
{
    AddVaultRecord(100, 'd', "key 0", 1600000000);
    WriteKeyedFile(PhoneFiles(), 100, "key 0", m_scratch.Path());
    std::string document = Document(WP7Record(100, 'd', "key 0", "1600000000"));
    ASSERT_TRUE(SyncOnce(document));
    ExpectBothHold(document, 100, "key 0");

    // Lowered only after the first sync, which had to carry the file for "key 0" so that both
    // sides start out alike.
    const CScopedProgramSettings cap([](ProgramSettings& settings) { settings.phoneAttachmentCap = 8; });
    CScopedRecordingUI ui;
    ChangeOnTheDesktop(100, "key 1", 1700000000);
    // Taken before the sync, to show below that the phone's file was not replaced.
    const std::string phoneBytes = ReadBytes(PhoneFiles() / "64.tfa");
    // The result is kept and asserted further down with the second one, so that the checks of the
    // files and messages between them run in any case.
    const bool first = SyncOnce(document);
    EXPECT_EQ(ReadBytes(PhoneFiles() / "64.tfa"), phoneBytes);
    // The record takes the phone's key; the desktop's file, made for the
    // old one, cannot open it and goes.
    document = ChangeOnThePhone(document, 100, "key 2", "1800000000");
    const bool second = SyncOnce(document);
    EXPECT_EQ(VaultKey(100), "key 2");
    EXPECT_FALSE(fs::exists(Files() / "64.tfa"));
    EXPECT_TRUE(first && second);
    // The recorder was set up after the first, unbounded sync, so these are one message for each
    // of the two later ones. The record is named by its title, "record 100".
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages.back().args.at(0), LeftOutAttachmentsText({L"record 100"}));
}

} // namespace
