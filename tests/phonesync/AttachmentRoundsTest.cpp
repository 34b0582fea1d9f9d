// Attachment files over several syncs with the iPhone and Android test phones:
// after every sync both sides hold the file the record's key was made for.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/UserBytes.h"
#include "phonesync/KeyedFiles.h"
#include "phonesync/LeftOutFiles.h"
#include "phonesync/PhoneEditsMet.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneMerge.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/PhoneSyncFixture.h"
#include "phonesync/SyncEvents.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/TestPhone.h"
#include "phonesync/PhoneNotesKey.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeDispatchLoop.h"
#include "support/FakeTime.h"
#include "support/Hex.h"
#include "support/LoopbackPhone.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScopedProgramSettings.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRoundsPassword[] = "rounds password";

std::string KeyHex(const std::string& key)
{
    return ToHex(UserBytes::FromRawText(key).Vector());
}

// The phone sync's attachment bound, lowered for one test.
CScopedProgramSettings LowerAttachmentCap(std::uint64_t cap)
{
    return CScopedProgramSettings([cap](ProgramSettings& settings) { settings.phoneAttachmentCap = cap; });
}

struct SideState {
    std::string key;   // the record's attachment key
    std::string file;  // its file deciphered with that key
    std::string bytes; // the file's bytes
};

class AttachmentRoundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_vaultPath = GetCurrentDatabasePath();
        fs::create_directories(m_vaultPath.parent_path());
        fs::remove(m_vaultPath);
        // What earlier syncs left of their phones goes with the vault.
        fs::remove_all(m_vaultPath.parent_path() / "PhoneRecords");
        m_files = CAppPrefMgr::GetInstance()->GetFilesFolder();
        fs::remove_all(m_files);
        fs::remove_all(CAppPrefMgr::GetInstance()->GetIconsFolder());
        fs::create_directories(m_files);
        CDatabaseObj vault(m_vaultPath);
        vault.SetMasterPassword(kRoundsPassword);
        ASSERT_TRUE(vault.StorePasswordCheckValue(kRoundsPassword));
        const Bytes check = vault.GetPasswordCheckValue();
        m_check.assign(check.Data(), check.Data() + check.Length());
        ASSERT_TRUE(vault.SaveAll());
        CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    }

    void TearDown() override { m_dispatcher.Loop().RunPending(); }

    void AddVaultRecord(std::int32_t duid, char uid, const std::string& key, std::int32_t time)
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        auto record = std::make_unique<CRecord>();
        record->SetLocalId(duid);
        record->SetUid(UidOfLetter(uid));
        record->SetModTime(time);
        ASSERT_TRUE(record->SetFieldValueRaw(0, "record " + std::to_string(duid)));
        // As the test phone's rows hold it: both sides start alike.
        ASSERT_TRUE(record->SetNotes("notes"));
        if (!key.empty()) {
            ASSERT_TRUE(record->SetAttachmentNameRaw("scan.pdf"));
            ASSERT_TRUE(record->SetAttachmentKey(key));
            WriteKeyedFile(m_files, duid, key, m_folder.Path());
        }
        vault.AddRecordItem(std::move(record));
        ASSERT_TRUE(vault.SaveAll());
    }

    // The desktop replaces the record's file, as attaching another one does.
    void ChangeOnTheDesktop(std::int32_t duid, const std::string& key, std::int32_t time)
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault.GetRecordList().FindByDUID(duid);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetAttachmentKey(key));
        record->SetModTime(time);
        record->SetSynced(false);
        WriteKeyedFile(m_files, duid, key, m_folder.Path());
        ASSERT_TRUE(vault.SaveAll());
    }

    void AddVaultCategory(char uid, const wchar_t* name)
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        auto category = std::make_shared<CCategoryItem>();
        category->SetUid(UidOfLetter(uid));
        category->SetModTime(100);
        ASSERT_TRUE(category->SetName(name));
        ASSERT_TRUE(vault.InsertCategory(category));
    }

    // A cloud sync took the record's change, as a send marks it.
    void MarkTakenByTheCloud(std::int32_t duid)
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault.GetRecordList().FindByDUID(duid);
        ASSERT_NE(record, nullptr);
        record->SetSynced(true);
        ASSERT_TRUE(vault.SaveAll());
    }

    // A phone database with the records "duid:uid letter:key:time" (no key: no attachment).
    fs::path MakePhone(bool android, const std::vector<std::tuple<int, char, std::string, int>>& records)
    {
        PhoneDbSpec spec;
        spec.android = android;
        spec.deletedWithTime = true;
        spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob(m_check), nullptr, 1.5, "a", "b"});
        for (const auto& [duid, uid, key, time] : records) {
            RecordRow row;
            row.uid = UidToHexString(UidOfLetter(uid));
            row.duid = duid;
            row.values[0] = "record " + std::to_string(duid);
            row.attachmentName = key.empty() ? "" : "scan.pdf";
            row.modTime = time;
            spec.Add("RECORDSTABLE", row.ToJson());
            if (!key.empty())
                spec.sql.push_back("UPDATE RECORDSTABLE SET ATTKEY = X'" + KeyHex(key) +
                                   "' WHERE DUID = " + std::to_string(duid) + ";");
        }
        const fs::path path = m_folder / ("phone-" + std::to_string(++m_count) + ".db");
        EXPECT_TRUE(MakePhoneDb(path, spec));
        return path;
    }

    // The phone replaces the record's file: a new key, a new time, new bytes.
    void ChangeOnThePhone(const fs::path& db, std::int32_t duid, const std::string& key, std::int32_t time)
    {
        ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET ATTKEY = X'" + KeyHex(key) + "', MODTIME = " +
                                 std::to_string(time) + " WHERE DUID = " + std::to_string(duid) + ";"),
                  "");
        WriteKeyedFile(PhoneFiles(), duid, key, m_folder.Path());
    }

    fs::path PhoneFiles() const { return m_folder / "phone files"; }

    // One two-way sync in which the phone sends every attachment file it
    // holds, as an app does that takes each file it received for a changed
    // one; `empty` names files it announces as empty instead. The phone then
    // keeps the database and the files the desktop sent. True on success.
    bool SyncOnce(bool android, fs::path& db, const std::vector<std::string>& empty = {})
    {
        fs::create_directories(PhoneFiles());
        Json files = Json::array();
        for (const auto& entry : fs::directory_iterator(PhoneFiles()))
            files.push_back(Json::array({entry.path().filename().string(), entry.path().string()}));
        for (const auto& name : empty)
            files.push_back(Json::array({name, "/dev/null"}));
        const fs::path out = m_folder / ("out-" + std::to_string(++m_count));
        const Json script = {{"platform", android ? "android" : "iphone"},
                             {"version", "8.3.2"},
                             {"db", db.string()},
                             {"attachments", files},
                             {"icons", Json::array()},
                             {"out", out.string()}};
        const bool success = Run(android, script);
        if (fs::exists(out / "TarnwickDataBase.db")) {
            db = m_folder / ("phone-kept-" + std::to_string(++m_count) + ".db");
            fs::rename(out / "TarnwickDataBase.db", db);
        }
        std::error_code none;
        for (fs::directory_iterator it(out, none), end; !none && it != end; it.increment(none)) {
            if (it->path().extension() == ".tfa")
                fs::copy_file(it->path(), PhoneFiles() / it->path().filename(), fs::copy_options::overwrite_existing);
        }
        return success;
    }

    bool Run(bool android, const Json& script)
    {
        const fs::path scriptPath = m_folder / ("script-" + std::to_string(++m_count) + ".json");
        std::ofstream(scriptPath) << script.dump();
        std::uint16_t port = 0;
        const int listener = ListenOnLoopback(port);
        EXPECT_GE(listener, 0);
        std::string transcript;
        std::thread phone([&] {
            transcript = CTestPhone("session " + std::to_string(port) + " " + scriptPath.string()).Transcript();
        });
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        CSyncSession session("127.0.0.1");
        session.SetSocket(connection);
        SetThreadSyncLimits({std::chrono::milliseconds(5000), std::chrono::milliseconds(120000)});
        CPhoneSessionController& controller = android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone;
        bool success = false;
        const auto observer = std::make_shared<CEndObserver>(success);
        controller.AddWindow(observer);
        controller.HandleConnection(session);
        ClearThreadSyncLimits();
        ::close(connection);
        phone.join();
        m_dispatcher.Loop().RunPending();
        controller.RemoveWindow(observer.get());
        EXPECT_TRUE(success) << transcript;
        return success;
    }

    // The vault's record: its key, and its file in "Files" deciphered with it.
    SideState Desktop(std::int32_t duid)
    {
        CDatabaseObj vault(m_vaultPath);
        EXPECT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* record = vault.GetRecordList().FindByDUID(duid);
        if (record == nullptr)
            return {"none", "", ""};
        const std::string key = record->GetAttachmentKey().GetRaw();
        return {key, DecipheredFile(m_files, duid, key, m_folder.Path()),
                ReadBytes(m_files / AttachmentFileName(duid))};
    }

    // The phone's record of the DUID: its key and its file deciphered with it.
    SideState Phone(const fs::path& db, std::int32_t duid)
    {
        const std::string hex =
            Sqlite(db, "SELECT hex(ATTKEY) FROM RECORDSTABLE WHERE DUID = " + std::to_string(duid) + ";");
        const auto bytes = FromHex(hex);
        const std::string key = UserBytes::FromCipherBytes(bytes.data(), bytes.size()).GetRaw();
        return {key, DecipheredFile(PhoneFiles(), duid, key, m_folder.Path()),
                ReadBytes(PhoneFiles() / AttachmentFileName(duid))};
    }

    // Both sides name the key and hold the file made for it.
    void ExpectBothHold(const fs::path& db, std::int32_t duid, const std::string& key)
    {
        const SideState desktop = Desktop(duid);
        const SideState phone = Phone(db, duid);
        EXPECT_EQ(desktop.key, key);
        EXPECT_EQ(desktop.file, PlainFor(key));
        EXPECT_EQ(phone.key, key);
        EXPECT_EQ(phone.file, PlainFor(key));
        EXPECT_EQ(phone.bytes, desktop.bytes);
    }

    class CEndObserver final : public ISyncObserver {
    public:
        explicit CEndObserver(bool& success) : m_success(success) {}
        void OnSyncEvent(const SyncEvent& event) override
        {
            if (event.kind == SyncEvent::Kind::Ended)
                m_success = event.success;
        }

    private:
        bool& m_success;
    };

    CScopedMasterPassword m_password{kRoundsPassword};
    CScopedFakeDispatcher m_dispatcher;
    CScopedFakeTime m_time;
    CScratchFolder m_folder;
    fs::path m_vaultPath, m_files;
    std::vector<std::uint8_t> m_check;
    int m_count = 0;
    CiPhoneSyncController m_iPhone;
    CAndroidSyncController m_android;
};

// Over the platforms (true Android) and the side that replaces the file (true the phone).
class AttachmentRoundsTable : public AttachmentRoundsTest,
                              public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(AttachmentRoundsTable, AfterEverySyncBothSidesHoldTheFileOfTheRecordsKey)
{
    const auto [android, onPhone] = GetParam();
    AddVaultRecord(1, 'R', "key 0", 100);
    // The Android phone knows the desktop's record under an identifier of its own.
    fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "key 0", 100}});
    WriteKeyedFile(PhoneFiles(), 1, "key 0", m_folder.Path());
    ASSERT_TRUE(SyncOnce(android, db));
    ExpectBothHold(db, 1, "key 0");
    // Changed before syncs 1 and 3; syncs 2 and 4 find it unchanged.
    for (int sync = 1; sync <= 4; ++sync) {
        SCOPED_TRACE(sync);
        const std::string key = "key " + std::to_string(sync % 2 == 1 ? sync : sync - 1);
        if (sync % 2 == 1) {
            if (onPhone)
                ChangeOnThePhone(db, 1, key, 1000 * sync);
            else
                ChangeOnTheDesktop(1, key, 1000 * sync);
        }
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 1, key);
    }
}

INSTANTIATE_TEST_SUITE_P(PlatformsAndSides, AttachmentRoundsTable, testing::Combine(testing::Bool(), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<bool, bool>>& c) {
                             return std::string(std::get<0>(c.param) ? "Android" : "iPhone") +
                                    (std::get<1>(c.param) ? "ChangedOnThePhone" : "ChangedOnTheDesktop");
                         });

class AttachmentPlatformTest : public AttachmentRoundsTest, public ::testing::WithParamInterface<bool> {};

// A new phone record's file, announced empty at first and sent whole at the
// next sync with the record unchanged: no side ever holds an empty file, and
// both end with the real one.
TEST_P(AttachmentPlatformTest, AFileAnnouncedEmptyIsAwaitedThenTaken)
{
    const bool android = GetParam();
    AddVaultRecord(1, 'R', "", 100);
    fs::path db = MakePhone(android, {{1, 'R', "", 100}, {2, 'P', "key p", 500}});
    ASSERT_TRUE(SyncOnce(android, db, {"2.tfa"}));
    EXPECT_EQ(Desktop(2).key, "key p");
    EXPECT_EQ(Desktop(2).file, "-");
    EXPECT_EQ(Phone(db, 2).file, "-");
    WriteKeyedFile(PhoneFiles(), 2, "key p", m_folder.Path());
    for (int sync = 2; sync <= 3; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 2, "key p");
    }
}

// A record the phone made on the DUID of a desktop record that the phone never
// had: both records stay, each with its own content and file.
TEST_P(AttachmentPlatformTest, APhoneRecordOnADesktopRecordsDuidKeepsBoth)
{
    const bool android = GetParam();
    AddVaultRecord(1, 'R', "", 100);
    fs::path db = MakePhone(android, {{1, 'R', "", 100}});
    ASSERT_TRUE(SyncOnce(android, db));
    // Since then the desktop made record 7, and the phone one of its own that
    // drew the same DUID.
    AddVaultRecord(7, 'D', "key d", 2000);
    std::string columns = "'" + UidToHexString(UidOfLetter('N')) + "', 7, RESERVED, CATUID, TYPEUID, X'" +
                          ToHex(UserBytes::FromRawText("phone made").Vector()) + "'";
    for (int value = 2; value <= 10; ++value)
        columns += ", VALUE" + std::to_string(value);
    columns += ", NOTES, ISCUSTOM, CUSTOMUID, FLAGS, ATTNAME, X'" + KeyHex("key n") + "', EXTRA, 3000";
    ASSERT_EQ(
        Sqlite(db, "UPDATE RECORDSTABLE SET ATTNAME = X'" + ToHex(UserBytes::FromRawText("scan.pdf").Vector()) +
                       "' WHERE DUID = 1; INSERT INTO RECORDSTABLE SELECT " + columns +
                       " FROM RECORDSTABLE WHERE DUID = 1; UPDATE RECORDSTABLE SET ATTNAME = NULL WHERE DUID = 1;"),
        "");
    WriteKeyedFile(PhoneFiles(), 7, "key n", m_folder.Path());
    ASSERT_TRUE(SyncOnce(android, db));

    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CRecord* desktopMade = vault.GetRecordList().FindByDUID(7);
    ASSERT_NE(desktopMade, nullptr);
    EXPECT_EQ(desktopMade->GetUid(), UidOfLetter('D'));
    EXPECT_EQ(desktopMade->GetFieldValue(0).GetRaw(), "record 7");
    const CRecord* phoneMade = nullptr;
    for (const auto* item : vault.GetRecordList().Items()) {
        if (item->GetUid() == UidOfLetter('N'))
            phoneMade = static_cast<const CRecord*>(item);
    }
    ASSERT_NE(phoneMade, nullptr);
    EXPECT_NE(phoneMade->GetLocalId(), 7);
    EXPECT_EQ(phoneMade->GetFieldValue(0).GetRaw(), "phone made");
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM RECORDSTABLE;"), "3");
    ExpectBothHold(db, 7, "key d");
    ExpectBothHold(db, phoneMade->GetLocalId(), "key n");
}

// The phone's data replaces the desktop's: a record whose file the phone
// announces empty under another key than the desktop's file was made for
// keeps no file of the old key; under the same key it keeps the desktop's.
TEST_P(AttachmentPlatformTest, ThePhonesDataKeepsOnlyAFileOfTheKeyItNames)
{
    const bool android = GetParam();
    AddVaultRecord(1, 'R', "key 0", 100);
    AddVaultRecord(2, 'S', "key 2", 100);
    fs::path db = MakePhone(android, {{1, 'R', "key 1", 500}, {2, 'S', "key 2", 500}});
    CSyncSettings::GetInstance().SetWiFiSyncMode(1);
    ASSERT_TRUE(SyncOnce(android, db, {"1.tfa", "2.tfa"}));
    EXPECT_EQ(Desktop(1).key, "key 1");
    EXPECT_EQ(Desktop(1).file, "-");
    EXPECT_EQ(Desktop(2).file, PlainFor("key 2"));
}

// A large attachment (40 MiB under the 64 MiB bound, scaled down with the
// bound so that the test moves little), sent to the phone and sent back by
// it whole at the next sync (the phone sends every file it holds): both syncs
// end well and both sides hold the same bytes.
TEST_P(AttachmentPlatformTest, ALargeAttachmentGoesToThePhoneAndComesBack)
{
    const bool android = GetParam();
    const auto cap = LowerAttachmentCap(1u << 20);
    AddVaultRecord(1, 'R', "", 100);
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CRecord* record = vault.GetRecordList().FindByDUID(1);
        ASSERT_TRUE(record->SetAttachmentNameRaw("film.mp4") && record->SetAttachmentKey("key big"));
        ASSERT_TRUE(vault.SaveAll());
    }
    std::string big(640u << 10, '\0');
    for (std::size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>(i / 4096);
    std::ofstream(m_files / AttachmentFileName(1), std::ios::binary) << big;
    fs::path db = MakePhone(android, {{1, 'R', "key big", 100}});
    for (int sync = 1; sync <= 2; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(SyncOnce(android, db));
        EXPECT_TRUE(ReadBytes(PhoneFiles() / AttachmentFileName(1)) == big);
        EXPECT_TRUE(ReadBytes(m_files / AttachmentFileName(1)) == big);
    }
}

// With the bound lowered, a desktop file above it never goes to the phone
// and a phone's file above it is left out when it comes: both syncs end
// well, the rest is synced, and the person hears which records were left out.
TEST_P(AttachmentPlatformTest, AttachmentsAboveTheBoundAreLeftOutAndTheRestIsSynced)
{
    const bool android = GetParam();
    const auto cap = LowerAttachmentCap(64 * 1024);
    CScopedRecordingUI ui;
    AddVaultRecord(1, 'R', "key 1", 100);
    AddVaultRecord(2, 'S', "key 2", 100);
    const std::string large(100 * 1024, 'L');
    std::ofstream(m_files / AttachmentFileName(1), std::ios::binary) << large;
    fs::path db = MakePhone(android, {{1, 'R', "key 1", 100}, {2, 'S', "key 2", 100}, {3, 'P', "key 3", 500}});
    fs::create_directories(PhoneFiles());
    std::ofstream(PhoneFiles() / AttachmentFileName(3), std::ios::binary) << large;
    for (int sync = 1; sync <= 2; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(SyncOnce(android, db));
        EXPECT_FALSE(fs::exists(PhoneFiles() / AttachmentFileName(1)));
        EXPECT_FALSE(fs::exists(m_files / AttachmentFileName(3)));
        EXPECT_EQ(ReadBytes(m_files / AttachmentFileName(1)), large);
        ExpectBothHold(db, 2, "key 2");
        EXPECT_EQ(Desktop(3).key, "key 3");
        ASSERT_EQ(ui->messages.size(), std::size_t(sync));
        EXPECT_EQ(ui->messages.back().args.at(0), LeftOutAttachmentsText({L"record 1", L"record 3"}));
    }
}

// The phone's data replaces the desktop's, and the phone's copy of a file
// above the bound is left out: the desktop keeps its own, made for the same
// key, as it does for a file the phone announces empty.
TEST_P(AttachmentPlatformTest, ThePhonesDataKeepsTheDesktopsFileOfTheSameKeyWhenThePhonesIsLeftOut)
{
    const bool android = GetParam();
    const auto cap = LowerAttachmentCap(64 * 1024);
    AddVaultRecord(1, 'R', "key 1", 100);
    const std::string large(100 * 1024, 'L');
    std::ofstream(m_files / AttachmentFileName(1), std::ios::binary) << large;
    fs::path db = MakePhone(android, {{1, 'R', "key 1", 100}});
    fs::create_directories(PhoneFiles());
    std::ofstream(PhoneFiles() / AttachmentFileName(1), std::ios::binary) << large;
    CSyncSettings::GetInstance().SetWiFiSyncMode(1);
    ASSERT_TRUE(SyncOnce(android, db));
    EXPECT_EQ(ReadBytes(m_files / AttachmentFileName(1)), large);
}

// The phone replaces a record's file under the same attachment key and
// changes the record (newer): its file wins on both sides, at that sync and
// the next. Above the bound it is left out and stays on the phone as it is:
// the desktop's file of the same key is older and never goes over it.
TEST_P(AttachmentPlatformTest, AFileReplacedOnThePhoneUnderTheSameKeyComesWithItsNewerRecord)
{
    const bool android = GetParam();
    for (const bool aboveTheBound : {false, true}) {
        SCOPED_TRACE(aboveTheBound ? "above the bound" : "below the bound");
        SetUp();
        fs::remove_all(PhoneFiles());
        const auto cap = LowerAttachmentCap(64 * 1024);
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "key 1", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "key 1", 100}});
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path());
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 1, "key 1");
        const std::string replaced = aboveTheBound ? std::string(100 * 1024, 'N') : "the phone's new file";
        ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET MODTIME = 2000 WHERE DUID = 1;"), "");
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path(), replaced);
        const std::string phoneBytes = ReadBytes(PhoneFiles() / AttachmentFileName(1));
        for (int sync = 2; sync <= 3; ++sync) {
            SCOPED_TRACE(sync);
            ASSERT_TRUE(SyncOnce(android, db));
            EXPECT_EQ(Phone(db, 1).key, "key 1");
            EXPECT_EQ(Desktop(1).key, "key 1");
            EXPECT_TRUE(ReadBytes(PhoneFiles() / AttachmentFileName(1)) == phoneBytes);
            if (!aboveTheBound) {
                EXPECT_EQ(Desktop(1).file, replaced);
            }
        }
    }
}

// The phone deletes two records (its deletion rows carry no content), one
// of which the desktop changed after the phone last received it: that one
// stays with its new file and goes back to the phone, whatever the times and
// whether or not the cloud took the change meanwhile, and the person is told
// once; the other, which the phone had as it is, goes as the phone deleted it.
TEST_P(AttachmentPlatformTest, APhoneDeletionNeverTakesADesktopChangeItDidNotSee)
{
    const bool android = GetParam();
    for (const bool cloudTookTheChange : {false, true}) {
        SCOPED_TRACE(cloudTookTheChange ? "the cloud took the change" : "no sync took the change");
        SetUp();
        fs::remove_all(PhoneFiles());
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "key 1", 100);
        AddVaultRecord(2, 'S', "", 100);
        fs::path db =
            MakePhone(android, {{1, android ? 'X' : 'R', "key 1", 100}, {2, android ? 'Y' : 'S', "", 100}});
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path());
        ASSERT_TRUE(SyncOnce(android, db));
        ExpectBothHold(db, 1, "key 1");
        ChangeOnTheDesktop(1, "key 2", 150);
        if (cloudTookTheChange)
            MarkTakenByTheCloud(1);
        ASSERT_EQ(Sqlite(db, "INSERT INTO DELETEDRECORDSTABLE SELECT UID, DUID FROM RECORDSTABLE; "
                             "DELETE FROM RECORDSTABLE;"),
                  "");
        fs::remove(PhoneFiles() / AttachmentFileName(1));
        for (int sync = 2; sync <= 3; ++sync) {
            SCOPED_TRACE(sync);
            ASSERT_TRUE(SyncOnce(android, db));
            ExpectBothHold(db, 1, "key 2");
            EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM RECORDSTABLE WHERE DUID = 2;"), "0");
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            const CRecord* kept = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(kept, nullptr);
            EXPECT_FALSE(kept->IsDeleted());
            EXPECT_EQ(kept->IsSynced(), cloudTookTheChange);
            const CRecord* gone = vault.GetRecordList().FindByDUID(2);
            EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
            ASSERT_EQ(ui->messages.size(), 1u);
            EXPECT_EQ(ui->messages.front().args.at(0), kKeptOverPhoneDeletionText);
        }
    }
}

// The same for a category: renamed here after the phone received it, and
// taken by the cloud, it meets the phone's deletion stamped by a clock far
// ahead. The rename stays and goes back to the phone, and the person is told
// once; a category the phone had as it is goes.
TEST_P(AttachmentPlatformTest, APhoneDeletionNeverTakesACategoryChangeItDidNotSee)
{
    const bool android = GetParam();
    CScopedRecordingUI ui;
    AddVaultCategory('C', L"Work");
    AddVaultCategory('D', L"Home");
    AddVaultRecord(1, 'R', "", 100);
    fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}});
    ASSERT_TRUE(SyncOnce(android, db));
    ASSERT_EQ(Sqlite(db, "SELECT count(*) FROM CATAGORIESTABLE;"), "2");
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        CCategoryItem* category = vault.GetCategoryList().FindByUID(UidOfLetter('C'));
        ASSERT_NE(category, nullptr);
        ASSERT_TRUE(category->SetName(L"Work renamed"));
        category->SetModTime(150);
        category->SetSynced(true);
        ASSERT_TRUE(vault.WriteCategory(category));
    }
    ASSERT_EQ(Sqlite(db, "INSERT INTO DELETEDCATAGORIESTABLE SELECT UID, 4000000000 FROM CATAGORIESTABLE; "
                         "DELETE FROM CATAGORIESTABLE;"),
              "");
    ASSERT_TRUE(SyncOnce(android, db));
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CCategoryItem* kept = vault.GetCategoryList().FindByUID(UidOfLetter('C'));
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->IsDeleted());
    EXPECT_EQ(kept->GetName().GetText(), L"Work renamed");
    const CCategoryItem* gone = vault.GetCategoryList().FindByUID(UidOfLetter('D'));
    EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
    EXPECT_EQ(Sqlite(db, "SELECT UID FROM CATAGORIESTABLE;"), UidToHexString(UidOfLetter('C')));
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages.front().args.at(0), kItemKeptOverPhoneDeletionText);
}

// The mirror case: a record deleted here (stamped ahead) that the phone
// changed after it last received it. The deletion did not see that change:
// the record stays on both sides with the phone's change (its new file too),
// pending for the cloud, and the person is told once. One the phone left as
// it received it goes from the phone as deleted here.
TEST_P(AttachmentPlatformTest, ADeletionHereNeverTakesAPhoneChangeItDidNotSee)
{
    const bool android = GetParam();
    enum class OnThePhone { TextEdited, FileReplaced, Unchanged, UnchangedWithDate };
    for (const auto change :
         {OnThePhone::TextEdited, OnThePhone::FileReplaced, OnThePhone::Unchanged, OnThePhone::UnchangedWithDate}) {
        SCOPED_TRACE(int(change));
        SetUp();
        fs::remove_all(PhoneFiles());
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "key 1", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "key 1", 100}});
        WriteKeyedFile(PhoneFiles(), 1, "key 1", m_folder.Path());
        if (change == OnThePhone::UnchangedWithDate) {
            // A date the phone keeps in a form of its own, read back in another.
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            CRecord* record = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(record, nullptr);
            ASSERT_TRUE(record->SetFieldValueRaw(CRecord::kDateField, "12/31/2029"));
            record->SetModTime(200);
            ASSERT_TRUE(vault.SaveAll());
        }
        ASSERT_TRUE(SyncOnce(android, db));
        {
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            CRecord* record = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(record, nullptr);
            record->SetDeleted(true);
            record->SetSynced(false);
            record->SetModTime(2000);
            ASSERT_TRUE(vault.SaveAll());
        }
        if (change == OnThePhone::TextEdited) {
            ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET MODTIME = 300, NOTES = X'" + KeyHex("the phone's note") +
                                     "' WHERE DUID = 1;"),
                      "");
        } else if (change == OnThePhone::FileReplaced) {
            ChangeOnThePhone(db, 1, "key 2", 300);
        }
        ASSERT_TRUE(SyncOnce(android, db));
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* record = vault.GetRecordList().FindByDUID(1);
        ASSERT_NE(record, nullptr);
        if (change == OnThePhone::Unchanged || change == OnThePhone::UnchangedWithDate) {
            EXPECT_TRUE(record->IsDeleted());
            EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM RECORDSTABLE;"), "0");
            EXPECT_TRUE(ui->messages.empty());
            continue;
        }
        EXPECT_FALSE(record->IsDeleted());
        EXPECT_FALSE(record->IsSynced());
        if (change == OnThePhone::TextEdited) {
            EXPECT_EQ(record->GetNotes().GetRaw(), "the phone's note");
        }
        ExpectBothHold(db, 1, change == OnThePhone::FileReplaced ? "key 2" : "key 1");
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages.front().args.at(0), kPhoneChangeKeptOverDeletionText);
    }
}

// Both sides changed a record since the phone last received it: the newer
// change is kept whole on both, and the person hears once which side's was.
// A star is no change: an older one, or one side's edit alone, tells
// nothing; a newer star here still takes the phone's edit, and says so.
TEST_P(AttachmentPlatformTest, AnEditOfBothSidesThatGivesWayIsTold)
{
    const bool android = GetParam();
    const struct Case {
        const char* name;
        const char* here; // the desktop's note, or nullptr for a star
        bool starHere;
        std::int32_t hereTime;
        const char* kept;
        const wchar_t* told;
    } cases[] = {
        {"both edited, the phone later", "desktop's", false, 250, "phone's", kPhoneEditGaveWayText},
        {"both edited, here later", "desktop's", false, 350, "desktop's", kDesktopEditWonText},
        {"only the phone edited", nullptr, false, 0, "phone's", nullptr},
        {"starred here, earlier", nullptr, true, 250, "phone's", nullptr},
        {"starred here, later: the phone's edit is gone", nullptr, true, 350, "notes", kDesktopEditWonText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}});
        ASSERT_TRUE(SyncOnce(android, db));
        if (c.here != nullptr || c.starHere) {
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            CRecord* record = vault.GetRecordList().FindByDUID(1);
            ASSERT_NE(record, nullptr);
            if (c.here != nullptr) {
                ASSERT_TRUE(record->SetNotes(c.here));
            }
            record->SetFavorite(c.starHere);
            record->SetSynced(false);
            record->SetModTime(c.hereTime);
            ASSERT_TRUE(vault.SaveAll());
        }
        ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET MODTIME = 300, NOTES = X'" + KeyHex("phone's") +
                                 "' WHERE DUID = 1;"),
                  "");
        ui->messages.clear();
        ASSERT_TRUE(SyncOnce(android, db));
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* record = vault.GetRecordList().FindByDUID(1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetNotes().GetRaw(), c.kept);
        ASSERT_EQ(ui->messages.size(), c.told != nullptr ? 1u : 0u);
        if (c.told != nullptr) {
            EXPECT_EQ(ui->messages.front().args.at(0), c.told);
        }
    }
}

// And the mirror for a category: deleted here (stamped ahead) after the
// phone received it, renamed on the phone since. The rename stays on both
// sides and the person is told once; one the phone left alone goes.
TEST_P(AttachmentPlatformTest, ACategoryDeletionHereNeverTakesAPhoneChangeItDidNotSee)
{
    const bool android = GetParam();
    CScopedRecordingUI ui;
    AddVaultCategory('C', L"Work");
    AddVaultCategory('D', L"Home");
    AddVaultRecord(1, 'R', "", 100);
    fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}});
    ASSERT_TRUE(SyncOnce(android, db));
    {
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        for (const char letter : {'C', 'D'}) {
            CCategoryItem* category = vault.GetCategoryList().FindByUID(UidOfLetter(letter));
            ASSERT_NE(category, nullptr);
            category->SetDeleted(true);
            category->SetSynced(false);
            category->SetModTime(2000);
            ASSERT_TRUE(vault.WriteCategory(category));
        }
    }
    ASSERT_EQ(Sqlite(db, "UPDATE CATAGORIESTABLE SET NAME = X'" + KeyHex("Work, renamed on the phone") +
                             "', MODTIME = 300 WHERE UID = '" + UidToHexString(UidOfLetter('C')) + "';"),
              "");
    ASSERT_TRUE(SyncOnce(android, db));
    CDatabaseObj vault(m_vaultPath);
    ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
    const CCategoryItem* kept = vault.GetCategoryList().FindByUID(UidOfLetter('C'));
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->IsDeleted());
    EXPECT_FALSE(kept->IsSynced());
    EXPECT_EQ(kept->GetName().GetText(), L"Work, renamed on the phone");
    const CCategoryItem* gone = vault.GetCategoryList().FindByUID(UidOfLetter('D'));
    EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
    EXPECT_EQ(Sqlite(db, "SELECT UID FROM CATAGORIESTABLE;"), UidToHexString(UidOfLetter('C')));
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages.front().args.at(0), kPhoneItemChangeKeptOverDeletionText);
}

INSTANTIATE_TEST_SUITE_P(Platforms, AttachmentPlatformTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& platform) {
                             return platform.param ? "Android" : "iPhone";
                         });

} // namespace

namespace {

// The key store reads the password of the vault object being changed.
class CVaultPasswordSource final : public IMasterPasswordSource {
public:
    explicit CVaultPasswordSource(const CDatabaseObj& vault) : m_vault(vault) {}
    SystemBytes GetMasterPasswordBytes() const override { return m_vault.GetPasswordBytes(); }

private:
    const CDatabaseObj& m_vault;
};

} // namespace

// A new master password between two syncs, by either way it comes: the
// phone's deletion of a record it had as it is still takes it, silently; a
// record changed here after the phone got it still stays and is told.
TEST_P(AttachmentPlatformTest, APhoneDeletionCountsAsBeforeAfterANewMasterPassword)
{
    const bool android = GetParam();
    // As at start-up.
    KeepPhoneNotesWithVaultKey();
    struct Uninstall {
        ~Uninstall() { CDatabaseObj::SetKeyChangeListener(nullptr); }
    } uninstall;
    for (const bool ownChange : {true, false}) {
        SCOPED_TRACE(ownChange ? "changed here" : "taken from elsewhere");
        SetUp();
        CScopedRecordingUI ui;
        AddVaultRecord(1, 'R', "", 100);
        AddVaultRecord(2, 'S', "", 100);
        fs::path db = MakePhone(android, {{1, android ? 'X' : 'R', "", 100}, {2, android ? 'Y' : 'S', "", 100}});
        ASSERT_TRUE(SyncOnce(android, db));
        const auto previous = CCipherKeyStore::GetInstance().GetPasswordSource();
        {
            CDatabaseObj vault(m_vaultPath);
            ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
            ASSERT_TRUE(vault.GetRecordList().FindByDUID(2)->SetFieldValueRaw(0, "changed here"));
            vault.GetRecordList().FindByDUID(2)->SetModTime(150);
            ASSERT_TRUE(vault.SaveAll());
            CCipherKeyStore::GetInstance().SetPasswordSource(std::make_shared<CVaultPasswordSource>(vault));
            vault.SetMasterPassword(kRoundsPassword);
            const bool changed = ownChange ? vault.PrepareReencryption("n3w master") && vault.CommitReencryption(false)
                                           : vault.ReencryptAll("n3w master", true);
            CCipherKeyStore::GetInstance().SetPasswordSource(previous);
            ASSERT_TRUE(changed);
            vault.ClearResendPending();
            const Bytes check = vault.GetPasswordCheckValue();
            // The phone's app is given the new password too.
            ASSERT_EQ(Sqlite(db, "UPDATE DATABASEINFOTABLE SET PWDCHECK = X'" + ToHex(check.Data(), check.Length()) + "';"),
                      "");
        }
        m_password.Set("n3w master");
        ASSERT_EQ(Sqlite(db, "INSERT INTO DELETEDRECORDSTABLE SELECT UID, DUID FROM RECORDSTABLE; "
                             "DELETE FROM RECORDSTABLE;"),
                  "");
        ASSERT_TRUE(SyncOnce(android, db));
        CDatabaseObj vault(m_vaultPath);
        ASSERT_EQ(vault.Load(), CDatabaseObj::kLoadOk);
        const CRecord* gone = vault.GetRecordList().FindByDUID(1);
        EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
        const CRecord* kept = vault.GetRecordList().FindByDUID(2);
        ASSERT_NE(kept, nullptr);
        EXPECT_FALSE(kept->IsDeleted());
        EXPECT_EQ(kept->GetFieldValue(0).GetRaw(), "changed here");
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages.front().args.at(0), kKeptOverPhoneDeletionText);
        m_password.Set(kRoundsPassword);
    }
}
