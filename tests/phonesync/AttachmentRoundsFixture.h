/*
 * Plays rounds of syncs between a vault on disk and a scripted phone made of a SQLite database and
 * a folder of attachment files. Helpers change one side between rounds, then SyncOnce turns the
 * phone's state into a JSON script and Run plays it against the real controller over a loopback
 * socket. What the desktop sends back becomes the phone's state for the next round, through the
 * caller's database path and the phone's folder. The vault helpers load it afresh from disk, so
 * the checks see what was saved and not what a controller holds in memory.
 */
#pragma once

// The rounds of syncs with the iPhone and Android test phones: a vault of
// its own, the phone's database and files in a scratch folder, and one sync
// at a time over loopback with the real controllers.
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

// Void helpers check with ASSERT, which on failure leaves the helper but not the test that called
// it. MakePhone, Run and Desktop return a value, so they use EXPECT: gtest's ASSERT needs a
// function returning void.
class AttachmentRoundsTest : public ::testing::Test {
protected:
    static constexpr char kRoundsPassword[] = "rounds password";

    // Gives the hex digits for an X'...' literal in SQL. The tests also use it for other raw text,
    // such as notes and category names. Phone() goes the other way, from hex back to the raw key.
    static std::string KeyHex(const std::string& key)
    {
        return ToHex(UserBytes::FromRawText(key).Vector());
    }

    // The phone sync's attachment bound, lowered for one test.
    static CScopedProgramSettings LowerAttachmentCap(std::uint64_t cap)
    {
        // The lambda copies the cap, so the returned object does not refer to the parameter.
        // Callers keep that object in a local for as long as the lowered bound should apply.
        return CScopedProgramSettings([cap](ProgramSettings& settings) { settings.phoneAttachmentCap = cap; });
    }

    // One side's view of a record after a sync. A missing desktop record gives the key "none"; the
    // tests expect "-" in file where the record names a key but its file is not there.
    struct SideState {
        std::string key;   // the record's attachment key
        std::string file;  // its file deciphered with that key
        std::string bytes; // the file's bytes
    };

    // Some tests call this again within a loop to start over with the same fixture, so it has to
    // clear what an earlier pass left. It does not empty m_folder: those tests remove PhoneFiles()
    // themselves.
    void SetUp() override
    {
        m_vaultPath = GetCurrentDatabasePath();
        std::filesystem::create_directories(m_vaultPath.parent_path());
        std::filesystem::remove(m_vaultPath);
        // What earlier syncs left of their phones goes with the vault.
        std::filesystem::remove_all(m_vaultPath.parent_path() / "PhoneRecords");
        m_files = CAppPrefMgr::GetInstance()->GetFilesFolder();
        std::filesystem::remove_all(m_files);
        std::filesystem::remove_all(CAppPrefMgr::GetInstance()->GetIconsFolder());
        std::filesystem::create_directories(m_files);
        CDatabaseObj vault(m_vaultPath);
        vault.SetMasterPassword(kRoundsPassword);
        ASSERT_TRUE(vault.StorePasswordCheckValue(kRoundsPassword));
        // Read back from the vault so that MakePhone can put the same check value into the phone's
        // database.
        const Bytes check = vault.GetPasswordCheckValue();
        m_check.assign(check.Data(), check.Data() + check.Length());
        ASSERT_TRUE(vault.SaveAll());
        // The settings are a singleton and outlive a test, so the mode is set again here. Tests
        // that want the phone's data to replace the desktop's set 1 after this.
        CSyncSettings::GetInstance().SetWiFiSyncMode(2);
    }

    // Runs what is still queued while the controllers and the scratch folder exist; the members
    // are destroyed only after TearDown.
    void TearDown() override { m_dispatcher.Loop().RunPending(); }

    // The values must match those of MakePhone for a record meant to be the same on both sides:
    // AddVaultRecord(1, 'R', "key 0", 100) pairs with {1, 'R', "key 0", 100}, and both name it
    // "record 1". An empty key leaves out the attachment name, the key and the file together.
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
        // Marks the change as not yet taken by the cloud; MarkTakenByTheCloud sets the opposite.
        // The attachment name is not touched, so the record should have been added with a key.
        record->SetSynced(false);
        WriteKeyedFile(m_files, duid, key, m_folder.Path());
        ASSERT_TRUE(vault.SaveAll());
    }

    // Each category starts at time 100, below the times the tests give to later changes. Unlike
    // the record helpers, this one stores through InsertCategory and calls no SaveAll.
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
    std::filesystem::path MakePhone(bool android, const std::vector<std::tuple<int, char, std::string, int>>& records)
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
            // The key is set by an UPDATE that finds the row by DUID, so the DUIDs in one call
            // must differ, or a later key would overwrite an earlier one.
            if (!key.empty())
                spec.sql.push_back("UPDATE RECORDSTABLE SET ATTKEY = X'" + KeyHex(key) +
                                   "' WHERE DUID = " + std::to_string(duid) + ";");
        }
        const std::filesystem::path path = m_folder / ("phone-" + std::to_string(++m_count) + ".db");
        EXPECT_TRUE(MakePhoneDb(path, spec));
        return path;
    }

    // The phone replaces the record's file: a new key, a new time, new bytes.
    void ChangeOnThePhone(const std::filesystem::path& db, std::int32_t duid, const std::string& key, std::int32_t time)
    {
        // The ATTNAME column stays as it is. An UPDATE that matches no row also yields empty text,
        // so the DUID has to be in the table already.
        ASSERT_EQ(Sqlite(db, "UPDATE RECORDSTABLE SET ATTKEY = X'" + KeyHex(key) + "', MODTIME = " +
                                 std::to_string(time) + " WHERE DUID = " + std::to_string(duid) + ";"),
                  "");
        WriteKeyedFile(PhoneFiles(), duid, key, m_folder.Path());
    }

    std::filesystem::path PhoneFiles() const { return m_folder / "phone files"; }

    // One two-way sync in which the phone sends every attachment file it
    // holds, as an app does that takes each file it received for a changed
    // one; `empty` names files it announces as empty instead. The phone then
    // keeps the database and the files the desktop sent. True on success.
    bool SyncOnce(bool android, std::filesystem::path& db, const std::vector<std::string>& empty = {})
    {
        // The directory iterator below throws if the folder is missing, as it is when no test has
        // written a phone file yet.
        std::filesystem::create_directories(PhoneFiles());
        Json files = Json::array();
        for (const auto& entry : std::filesystem::directory_iterator(PhoneFiles()))
            files.push_back(Json::array({entry.path().filename().string(), entry.path().string()}));
        // Reading /dev/null yields zero bytes, so the phone offers the name with nothing in it.
        for (const auto& name : empty)
            files.push_back(Json::array({name, "/dev/null"}));
        const std::filesystem::path out = m_folder / ("out-" + std::to_string(++m_count));
        const Json script = {{"platform", android ? "android" : "iphone"},
                             {"version", "8.3.2"},
                             {"db", db.string()},
                             {"attachments", files},
                             {"icons", Json::array()},
                             {"out", out.string()}};
        const bool success = Run(android, script);
        // A returned database moves to a new name and db is pointed at it, so the caller's next
        // SQL and sync work on what the phone received. With one MakePhone and one sync the
        // counter gives phone-1, out-2, script-3 and phone-kept-4. If none came back, db keeps its
        // old path.
        if (std::filesystem::exists(out / "TarnwickDataBase.db")) {
            db = m_folder / ("phone-kept-" + std::to_string(++m_count) + ".db");
            std::filesystem::rename(out / "TarnwickDataBase.db", db);
        }
        std::error_code none;
        // With the error code, a missing out folder ends the loop at once instead of throwing.
        // Received files overwrite the phone's copies, but nothing is deleted from its folder
        // here.
        for (std::filesystem::directory_iterator it(out, none), end; !none && it != end; it.increment(none)) {
            if (it->path().extension() == ".tfa")
                std::filesystem::copy_file(it->path(), PhoneFiles() / it->path().filename(), std::filesystem::copy_options::overwrite_existing);
        }
        return success;
    }

    // The phone runs on a second thread while the controller handles the connection on this one.
    // Listening starts before that thread does, so the port is known and the phone cannot connect
    // too early.
    bool Run(bool android, const Json& script)
    {
        const std::filesystem::path scriptPath = m_folder / ("script-" + std::to_string(++m_count) + ".json");
        // The temporary stream closes at the end of this statement, so the whole script is on disk
        // before the phone reads it.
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
        // The two controllers are sibling types, so the conditional needs the cast to settle on
        // their base class.
        CPhoneSessionController& controller = android ? static_cast<CPhoneSessionController&>(m_android) : m_iPhone;
        // Starts false, so a session that never reports its end counts as failed.
        bool success = false;
        const auto observer = std::make_shared<CEndObserver>(success);
        controller.AddWindow(observer);
        controller.HandleConnection(session);
        ClearThreadSyncLimits();
        ::close(connection);
        // The thread writes transcript, so it is read only after this join. The connection is
        // closed first, so a phone still reading from it sees the end and does not hold up the
        // join.
        phone.join();
        // Runs before RemoveWindow, so an end event still waiting in the loop would reach the
        // observer.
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
        // Only a missing record is caught here; one marked deleted can still be found by its DUID,
        // so tests check IsDeleted themselves.
        if (record == nullptr)
            return {"none", "", ""};
        const std::string key = record->GetAttachmentKey().GetRaw();
        return {key, DecipheredFile(m_files, duid, key, m_folder.Path()),
                ReadBytes(m_files / AttachmentFileName(duid))};
    }

    // The phone's record of the DUID: its key and its file deciphered with it.
    SideState Phone(const std::filesystem::path& db, std::int32_t duid)
    {
        // SQLite's hex() turns a NULL key into an empty string, so a record without a key reads as
        // an empty one.
        const std::string hex =
            Sqlite(db, "SELECT hex(ATTKEY) FROM RECORDSTABLE WHERE DUID = " + std::to_string(duid) + ";");
        const auto bytes = FromHex(hex);
        const std::string key = UserBytes::FromCipherBytes(bytes.data(), bytes.size()).GetRaw();
        return {key, DecipheredFile(PhoneFiles(), duid, key, m_folder.Path()),
                ReadBytes(PhoneFiles() / AttachmentFileName(duid))};
    }

    // Both sides name the key and hold the file made for it.
    void ExpectBothHold(const std::filesystem::path& db, std::int32_t duid, const std::string& key)
    {
        const SideState desktop = Desktop(duid);
        const SideState phone = Phone(db, duid);
        EXPECT_EQ(desktop.key, key);
        EXPECT_EQ(desktop.file, PlainFor(key));
        EXPECT_EQ(phone.key, key);
        EXPECT_EQ(phone.file, PlainFor(key));
        // Comparing the stored bytes as well catches a file that was enciphered anew on one side,
        // which would still decipher to the same text.
        EXPECT_EQ(phone.bytes, desktop.bytes);
    }

    class CEndObserver final : public ISyncObserver {
    public:
        // Holds a reference to the caller's flag, so the flag must outlive the observer's
        // registration; Run removes the observer before its local goes away.
        explicit CEndObserver(bool& success) : m_success(success) {}
        void OnSyncEvent(const SyncEvent& event) override
        {
            if (event.kind == SyncEvent::Kind::Ended)
                m_success = event.success;
        }

    private:
        bool& m_success;
    };

    // Members are destroyed in reverse order, so the controllers go first, while the dispatcher,
    // the time and the scratch folder still exist.
    CScopedMasterPassword m_password{kRoundsPassword};
    CScopedFakeDispatcher m_dispatcher;
    CScopedFakeTime m_time;
    CScratchFolder m_folder;
    std::filesystem::path m_vaultPath, m_files;
    std::vector<std::uint8_t> m_check;
    // Shared by the databases, scripts and out folders, and not reset by SetUp, so names stay
    // distinct through a whole test.
    int m_count = 0;
    CiPhoneSyncController m_iPhone;
    CAndroidSyncController m_android;
};

// Over the platforms (true Android).
class AttachmentPlatformTest : public AttachmentRoundsTest, public ::testing::WithParamInterface<bool> {};
