// Two installations of the program (each its own vault and last sync time)
// kept in step through the local cloud test server by the main window's sync
// worker, from the sign-in result on.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "../cloudsync/SyncVault.h"
#include "FakeBackgroundHost.h"
#include "LocalCloudServer.h"
#include "cloud/CloudService.h"
#include "cloudsync/SyncDriver.h"
#include "phonesync/KeptPhone.h"
#include "phonesync/PhoneDbFixture.h"
#include "phonesync/PhoneSessionController.h"
#include "phonesync/SyncSettings.h"
#include "phonesync/SyncSocket.h"
#include "phonesync/WP7SyncController.h"
#include "phonesync/TestPhone.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "prefs/AppPrefMgr.h"
#include "records/RecordCommands.h"
#include "records/RecordListModel.h"
#include "storage/CurrentDatabase.h"
#include "support/FakeTime.h"
#include "support/LoopbackPhone.h"
#include "support/MasterPassword.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace {

// The vault's file as "duid:value:flags" per record, then its named items;
// each side keeps its own modification times.
std::string Contents(SyncVault& vault)
{
    return std::regex_replace(vault.File(), std::regex(R"((\d+:[^:]*:\d+):\d+ )"), "$1 ");
}

struct Installation {
    explicit Installation(const std::filesystem::path& folder) : vault(folder) {}
    SyncVault vault;
    std::int32_t lastSync = 0;
};

class TwoInstallationsTest : public CloudServerTest {
protected:
    TwoInstallationsTest()
    {
        InstallCloudClient(CCloudClient::GetShared());
        InstallCloudSyncDriver();
        SetCurrentDatabasePathProvider([this] { return m_current; });
        CAppPrefMgr::GetInstance()->m_signInStatus = 1;
    }
    ~TwoInstallationsTest() override
    {
        GetWorkerRegistry().Wait(WorkerKind::CheckUser);
        (void)ReleaseCurrentDatabase();
        SetCurrentDatabasePathProvider({});
        SetSyncDriver({});
        InstallCloudClient(nullptr);
        CAppPrefMgr::GetInstance()->m_signInStatus = 0;
        prefs->SetSyncMethod(0);
        prefs->SetPasswordTime(true, 0);
        prefs->SetKey77(0);
    }

    // The program starts on this installation's vault and preferences, and
    // syncs as the window does after a sign-in with 1.
    void Sync(Installation& installation)
    {
        installation.vault.db.reset();
        (void)ReleaseCurrentDatabase();
        m_current = installation.vault.path;
        ASSERT_EQ(GetCurrentDatabase()->LoadAndApplySort(), CDatabaseObj::kLoadOk);
        prefs->SetSyncMethod(1);
        prefs->SetKey77(1);
        prefs->SetPasswordTime(true, installation.lastSync);
        background->OnLoginCompleted({1, true}, false);
        ASSERT_TRUE(background->IsCloudSyncRunning());
        SettleBackgroundWork(dispatch.Loop());
        EXPECT_FALSE(background->IsCloudSyncRunning());
        EXPECT_FALSE(HasPendingChanges(*GetCurrentDatabase()));
        installation.lastSync = prefs->GetPasswordTime(true);
        (void)ReleaseCurrentDatabase();
        installation.vault.db = std::make_unique<CDatabaseObj>(installation.vault.path);
        ASSERT_EQ(installation.vault.db->Load(), CDatabaseObj::kLoadOk);
    }

    // One whole session of the test phone with the database `spec` makes, on
    // the installation's vault in the mode.
    // Two records made on A under the phone's master password, synced to B;
    // the password's check value, which the phone's file carries.
    Bytes TwoRecordsOnBoth()
    {
        constexpr char kPhonePassword[] = "master password";
        a.vault.db->SetMasterPassword(kPhonePassword);
        EXPECT_TRUE(a.vault.db->StorePasswordCheckValue(kPhonePassword));
        a.vault.AddRecord(5, 1005, "bank", 100);
        a.vault.AddRecord(7, 1007, "mail", 100);
        Bytes checkValue = a.vault.db->GetPasswordCheckValue();
        Sync(a);
        Sync(b);
        return checkValue;
    }

    void PhoneSync(Installation& installation, bool android, int mode, const PhoneDbSpec& spec)
    {
        ASSERT_TRUE(MakePhoneDb(scratch / "phone.db", spec));
        const Json script = {{"platform", android ? "android" : "iphone"},
                             {"version", "8.3.2"},
                             {"db", (scratch / "phone.db").string()},
                             {"attachments", Json::array()},
                             {"icons", Json::array()},
                             {"out", (scratch / "phone-out").string()}};
        std::ofstream(scratch / "script.json") << script.dump();
        installation.vault.db.reset();
        m_current = installation.vault.path;
        const int savedMode = CSyncSettings::GetInstance().GetWiFiSyncMode();
        CSyncSettings::GetInstance().SetWiFiSyncMode(mode);
        std::uint16_t port = 0;
        const int listener = ListenOnLoopback(port);
        EXPECT_GE(listener, 0);
        std::string transcript;
        std::thread phone([&] {
            transcript =
                CTestPhone("session " + std::to_string(port) + " " + (scratch / "script.json").string()).Transcript();
        });
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        {
            CSyncSession session("127.0.0.1");
            session.SetSocket(connection);
            SetThreadSyncLimits({std::chrono::milliseconds(5000), std::chrono::milliseconds(120000)});
            std::unique_ptr<CPhoneSessionController> controller;
            if (android)
                controller = std::make_unique<CAndroidSyncController>();
            else
                controller = std::make_unique<CiPhoneSyncController>();
            controller->HandleConnection(session);
            ClearThreadSyncLimits();
        }
        ::close(connection);
        phone.join();
        dispatch.Loop().RunPending();
        // Ended, and without the failure code.
        EXPECT_NE(transcript.find("\nD EndConnection\n"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("\nD SyncFailed\n"), std::string::npos) << transcript;
        CSyncSettings::GetInstance().SetWiFiSyncMode(savedMode);
        (void)ReleaseCurrentDatabase();
        installation.vault.db = std::make_unique<CDatabaseObj>(installation.vault.path);
        ASSERT_EQ(installation.vault.db->Load(), CDatabaseObj::kLoadOk);
    }

    // One whole session of the kept phone on the installation's vault in the
    // mode; true when it ended well.
    bool KeptPhoneSync(Installation& installation, CKeptPhone& phone, int mode)
    {
        installation.vault.db.reset();
        m_current = installation.vault.path;
        const int savedMode = CSyncSettings::GetInstance().GetWiFiSyncMode();
        CSyncSettings::GetInstance().SetWiFiSyncMode(mode);
        std::unique_ptr<CSyncController> controller;
        if (phone.GetKind() == CKeptPhone::WindowsPhone) {
            // The Windows Phone session merges into the program's open vault.
            (void)ReleaseCurrentDatabase();
            GetCurrentDatabase()->SetMasterPassword("master password");
            EXPECT_EQ(GetCurrentDatabase()->LoadAndApplySort(), CDatabaseObj::kLoadOk);
            WP7Sync::WP7SyncHost host;
            host.isLocked = [] { return false; };
            host.currentDatabase = [] { return PeekCurrentDatabase(); };
            host.filesFolder = [] { return CAppPrefMgr::GetInstance()->GetFilesFolder(); };
            controller = std::make_unique<WP7Sync::CWP7SyncController>(host);
        } else if (phone.IsAndroid()) {
            controller = std::make_unique<CAndroidSyncController>();
        } else {
            controller = std::make_unique<CiPhoneSyncController>();
        }
        std::string transcript;
        const bool ended = phone.Sync(*controller, &transcript);
        dispatch.Loop().RunPending();
        EXPECT_TRUE(ended) << transcript;
        CSyncSettings::GetInstance().SetWiFiSyncMode(savedMode);
        (void)ReleaseCurrentDatabase();
        installation.vault.db = std::make_unique<CDatabaseObj>(installation.vault.path);
        EXPECT_EQ(installation.vault.db->Load(), CDatabaseObj::kLoadOk);
        return ended;
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScopedMasterPassword password;
    CScopedFakeDispatcher dispatch;
    CFakeBackgroundHost host;
    std::shared_ptr<CMainBackground> background = std::make_shared<CMainBackground>(host);
    CScratchFolder scratch;
    Installation a{scratch / "a"};
    Installation b{scratch / "b"};
    std::filesystem::path m_current;
};

TEST_F(TwoInstallationsTest, ThreadEditsOnEitherSideReachTheOther)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    a.vault.AddCategory(0x201, L"Work", 100);
    Sync(a);
    EXPECT_GT(a.lastSync, 0);

    Sync(b);
    EXPECT_EQ(Contents(b.vault), "5:bank:2 CWork:2 ");

    CRecord* edited = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_NE(edited, nullptr);
    ASSERT_TRUE(edited->SetFieldValueRaw(0, "bank (new pin)"));
    edited->SetModTime(edited->GetModTime() + 1);
    edited->SetSynced(false);
    ASSERT_TRUE(b.vault.db->WriteRecord(edited));
    b.vault.AddRecord(7, 1007, "mail", 300);
    Sync(b);

    Sync(a);
    const std::string expected = "5:bank (new pin):2 7:mail:2 CWork:2 ";
    EXPECT_EQ(Contents(a.vault), expected);
    EXPECT_EQ(Contents(b.vault), expected);
    EXPECT_TRUE(host.Called("records"));
}

std::string LiveValues(CDatabaseObj& vault, int field);

// The program's clock stands at `seconds` while `change` runs: a change
// made by the person at that moment.
void At(std::int64_t seconds, const std::function<void()>& change)
{
    SetClock(std::make_shared<CFakeClock>(seconds * 1'000'000'000));
    change();
    SetClock(nullptr);
}

// An edit of field `field` of record `duid` saved now, as the form saves it.
void EditNow(CDatabaseObj& vault, std::int32_t duid, int field, const char* text)
{
    const CRecord* named = vault.GetRecordList().FindByDUID(duid);
    ASSERT_NE(named, nullptr);
    const auto result = vault.ChangeRecords({RecordRef::Of(*named)}, [&](CRecord& record) {
        EXPECT_TRUE(record.SetFieldValueRaw(field, text));
        record.SetSynced(false);
        record.Touch();
        return true;
    });
    EXPECT_EQ(result.written, 1u);
}

struct QuietListHost : IRecordListHost {
    void ShowRecordDetails(CRecord*) override {}
    void RefreshRecordList() override {}
    void StartSendChanges() override {}
};

// The live records holding `text` in `field`.
std::vector<const CRecord*> Holding(CDatabaseObj& vault, int field, const std::string& text)
{
    std::vector<const CRecord*> found;
    for (const auto* item : vault.GetRecordList().Items())
        if (const auto* record = static_cast<const CRecord*>(item);
            !record->IsDeleted() && record->GetFieldValue(field).GetRaw() == text)
            found.push_back(record);
    return found;
}

// B deletes a record changed 5 s before (its deletion stamped 1,000 s
// ahead, as deleting the current record does); A edits it 3 s later and
// syncs. The edit is kept as a new record on both, the record stays
// deleted on both, and A is told once.
TEST_F(TwoInstallationsTest, AnEditMadeAfterADeletionStampedAheadIsKeptAsANewRecordOnBoth)
{
    const std::int64_t start = NowSeconds();
    a.vault.AddRecord(5, 1005, "bank", static_cast<std::int32_t>(start));
    Sync(a);
    Sync(b);
    At(start + 5, [&] { EXPECT_TRUE(DeleteRecordsNow(*b.vault.db, {RecordRef(5, MakeUidFromNumber(1005))}, true)); });
    At(start + 8, [&] { EditNow(*a.vault.db, 5, 2, "new pin"); });
    Sync(b);
    CScopedRecordingUI ui;
    Sync(a);
    Sync(b);
    std::size_t told = 0;
    for (const auto& message : ui->messages)
        told += std::count(message.args.begin(), message.args.end(), kEditKeptOverDeletionText);
    EXPECT_EQ(told, 1u);
    for (Installation* at : {&a, &b}) {
        SCOPED_TRACE(at == &a ? "A" : "B");
        const CBaseItem* deleted = at->vault.db->GetRecordList().FindByUID(MakeUidFromNumber(1005));
        EXPECT_TRUE(deleted == nullptr || deleted->IsDeleted());
        const auto kept = Holding(*at->vault.db, 2, "new pin");
        ASSERT_EQ(kept.size(), 1u) << Contents(at->vault);
        EXPECT_EQ(kept[0]->GetFieldValue(0).GetRaw(), "bank");
        EXPECT_NE(kept[0]->GetUid(), MakeUidFromNumber(1005));
        EXPECT_EQ(LiveValues(*at->vault.db, 0), std::to_string(kept[0]->GetLocalId()) + ":bank; ");
    }
}

// The same, but A syncs first: B's deletion, stamped ahead and not sent yet,
// meets A's edit, which it never saw. The edit stands on both and B is told
// once.
TEST_F(TwoInstallationsTest, ADeletionStampedAheadGivesWayToAnEditItNeverSaw)
{
    const std::int64_t start = NowSeconds();
    a.vault.AddRecord(5, 1005, "bank", static_cast<std::int32_t>(start));
    Sync(a);
    Sync(b);
    At(start + 5, [&] { EXPECT_TRUE(DeleteRecordsNow(*b.vault.db, {RecordRef(5, MakeUidFromNumber(1005))}, true)); });
    At(start + 8, [&] { EditNow(*a.vault.db, 5, 2, "new pin"); });
    Sync(a);
    CScopedRecordingUI ui;
    Sync(b);
    Sync(a);
    std::size_t told = 0;
    for (const auto& message : ui->messages)
        told += std::count(message.args.begin(), message.args.end(), kDeletionGaveWayText);
    EXPECT_EQ(told, 1u);
    for (Installation* at : {&a, &b}) {
        SCOPED_TRACE(at == &a ? "A" : "B");
        EXPECT_EQ(LiveValues(*at->vault.db, 2), "5:new pin; ");
        EXPECT_EQ(at->vault.db->GetRecordList().FindByDUID(5)->GetUid(), MakeUidFromNumber(1005));
    }
}

// B moves a record to another category 5 s after it was made; A edits it
// 4 s later. The move is stamped when it was made, so A's edit is the later
// change and every installation ends with it.
TEST_F(TwoInstallationsTest, AnEditMadeAfterAMoveElsewhereIsTheLaterChangeEverywhere)
{
    const std::int64_t start = NowSeconds();
    a.vault.AddCategory(0x201, L"Home", static_cast<std::int32_t>(start));
    a.vault.AddCategory(0x202, L"Work", static_cast<std::int32_t>(start));
    CRecord* record = a.vault.AddRecord(5, 1005, "bank", static_cast<std::int32_t>(start));
    record->SetCategoryItem(a.vault.db->GetCategoryList().FindByUID(MakeUidFromNumber(0x201)));
    ASSERT_TRUE(a.vault.db->WriteRecord(record));
    Sync(a);
    Sync(b);
    At(start + 5, [&] {
        QuietListHost host;
        prefs->SetCategoryFilter(kNoFilterUid);
        prefs->SetTypeFilter(kNoFilterUid);
        CRecordListModel list(*b.vault.db, *prefs, host);
        list.Rebuild(nullptr);
        list.ToggleSelectMode();
        ASSERT_EQ(list.Shown().size(), 1u);
        list.ToggleCheck(0);
        EXPECT_TRUE(list.MoveCheckedToCategory(MakeUidFromNumber(0x202)));
    });
    At(start + 9, [&] { EditNow(*a.vault.db, 5, 1, "new user"); });
    Sync(b);
    Sync(a);
    Sync(b);
    for (Installation* at : {&a, &b}) {
        SCOPED_TRACE(at == &a ? "A" : "B");
        const CRecord* got = at->vault.db->GetRecordList().FindByDUID(5);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->GetFieldValue(1).GetRaw(), "new user");
        // The whole record as A saved it.
        EXPECT_EQ(got->GetCategoryUid(), MakeUidFromNumber(0x201));
        EXPECT_EQ(got->GetModTime(), start + 9);
    }
}

// The Android app keeps identifiers of its own for the desktop's records. When
// its data replaces the vault's, the vault's records keep the identifiers the
// service knows them by: the next syncs bring each record once, everywhere.
TEST_F(TwoInstallationsTest, AnAndroidPhoneReplacingTheVaultLeavesEachRecordOnceInTheCloud)
{
    const Bytes checkValue = TwoRecordsOnBoth();
    ASSERT_EQ(Contents(b.vault), "5:bank:2 7:mail:2 ");

    // The phone: the same two records under identifiers of its own.
    PhoneDbSpec spec;
    spec.android = true;
    spec.deletedWithTime = true;
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob({checkValue.Data(), checkValue.Data() + checkValue.Length()}),
                                   nullptr, 1.5, "a", "b"});
    for (const auto& [duid, uid, value, time] :
         {std::tuple{5, "00000000000000E5", "bank", 100}, std::tuple{7, "00000000000000E7", "mail", 100}}) {
        RecordRow row;
        row.uid = uid;
        row.duid = duid;
        row.values[0] = value;
        row.modTime = time;
        spec.Add("RECORDSTABLE", row.ToJson());
    }
    PhoneSync(a, true, 1, spec);
    ASSERT_EQ(Contents(a.vault), "5:bank:2 7:mail:2 ");
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(7)->GetUid(), MakeUidFromNumber(1007));

    Sync(a);
    Sync(b);
    Sync(a);
    EXPECT_EQ(Contents(a.vault), "5:bank:2 7:mail:2 ");
    EXPECT_EQ(Contents(b.vault), "5:bank:2 7:mail:2 ");
}

class PhoneReplacesTest : public TwoInstallationsTest, public testing::WithParamInterface<bool> {};

// The phone's data replaces the vault's without one of its records: the
// next incremental cloud sync sends that record's deletion, and the other
// installation and the service agree with the phone.
TEST_P(PhoneReplacesTest, ARecordThePhonesDataRemovesIsDeletedOnTheOtherInstallationToo)
{
    const bool android = GetParam();
    const Bytes checkValue = TwoRecordsOnBoth();
    ASSERT_GT(a.lastSync, 0);
    PhoneDbSpec spec;
    spec.android = android;
    spec.deletedWithTime = true;
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob({checkValue.Data(), checkValue.Data() + checkValue.Length()}),
                                   nullptr, 1.5, "a", "b"});
    RecordRow row;
    row.uid = android ? "00000000000000E5" : UidToHexString(MakeUidFromNumber(1005));
    row.duid = 5;
    row.values[0] = "bank";
    row.modTime = 100;
    spec.Add("RECORDSTABLE", row.ToJson());
    PhoneSync(a, android, 1, spec);
    ASSERT_EQ(LiveValues(*a.vault.db, 0), "5:bank; ");
    Sync(a);
    Sync(b);
    Sync(a);
    EXPECT_EQ(LiveValues(*a.vault.db, 0), "5:bank; ");
    EXPECT_EQ(LiveValues(*b.vault.db, 0), "5:bank; ");
}

INSTANTIATE_TEST_SUITE_P(Phones, PhoneReplacesTest, testing::Bool(),
                         [](const auto& c) { return std::string(c.param ? "Android" : "iPhone"); });

// An edit and a deletion made here while offline, then a two-way sync with a
// phone that holds both records as before: the next cloud sync still sends
// them, and the other installation takes both.
TEST_F(TwoInstallationsTest, ChangesMadeHereBeforeAPhoneSyncStillReachTheCloud)
{
    const Bytes checkValue = TwoRecordsOnBoth();
    ASSERT_EQ(Contents(b.vault), "5:bank:2 7:mail:2 ");

    CRecord* edited = a.vault.db->GetRecordList().FindByDUID(5);
    CRecord* deleted = a.vault.db->GetRecordList().FindByDUID(7);
    ASSERT_TRUE(edited != nullptr && deleted != nullptr);
    ASSERT_TRUE(edited->SetFieldValueRaw(0, "bank (new pin)"));
    for (CRecord* record : {edited, deleted}) {
        record->SetModTime(record->GetModTime() + 1);
        record->SetSynced(false);
    }
    deleted->SetDeleted(true);
    ASSERT_TRUE(a.vault.db->WriteRecord(edited) && a.vault.db->WriteRecord(deleted));

    PhoneDbSpec spec;
    spec.deletedWithTime = true;
    spec.Add("DATABASEINFOTABLE", {"Phone", 9, RawBlob({checkValue.Data(), checkValue.Data() + checkValue.Length()}),
                                   nullptr, 1.5, "a", "b"});
    for (const auto& [duid, uid, value] : {std::tuple{5, 1005, "bank"}, std::tuple{7, 1007, "mail"}}) {
        RecordRow row;
        row.uid = UidToHexString(MakeUidFromNumber(uid));
        row.duid = duid;
        row.values[0] = value;
        row.modTime = a.vault.db->GetRecordList().FindByDUID(duid)->GetModTime() - 1;
        spec.Add("RECORDSTABLE", row.ToJson());
    }
    PhoneSync(a, false, 2, spec);

    Sync(a);
    Sync(b);
    const CRecord* gone = b.vault.db->GetRecordList().FindByDUID(7);
    EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
    const CRecord* changed = b.vault.db->GetRecordList().FindByDUID(5);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->GetFieldValue(0).GetRaw(), "bank (new pin)");
}

// "duid:value of the field" per live record, by DUID.
std::string LiveValues(CDatabaseObj& vault, int field)
{
    std::map<std::int32_t, std::string> values;
    for (const auto* item : vault.GetRecordList().Items()) {
        if (!item->IsDeleted())
            values[item->GetLocalId()] += static_cast<const CRecord*>(item)->GetFieldValue(field).GetRaw() + ";";
    }
    std::string text;
    for (const auto& [duid, value] : values)
        text += std::to_string(duid) + ":" + value + " ";
    return text;
}

// A window held a record named by DUID and UID when a receive moved it aside
// and put another device's record under its DUID: the star and the deletion
// reach the person's record on both installations; the other device's
// record stays as it was everywhere.
TEST_F(TwoInstallationsTest, ThreadAWindowActAfterARenumberingReachesThePersonsRecordEverywhere)
{
    a.vault.AddRecord(5, 1005, "bank", 100);
    Sync(a);
    Sync(b);
    a.vault.AddRecord(9, 1009, "mine", 200);
    const RecordRef named = RecordRef::Of(*a.vault.db->GetRecordList().FindByDUID(9));
    b.vault.AddRecord(9, 2009, "theirs", 150);
    Sync(b);
    Sync(a);
    const auto find = [](CDatabaseObj& vault, std::uint16_t uid) {
        return static_cast<const CRecord*>(vault.GetRecordList().FindByUID(MakeUidFromNumber(uid)));
    };
    ASSERT_NE(find(*a.vault.db, 1009)->GetLocalId(), 9);

    ASSERT_EQ(ToggleRecordFavourite(*a.vault.db, named, 0), FavouriteResult::Written);
    Sync(a);
    Sync(b);
    for (auto* vault : {&a.vault, &b.vault}) {
        ASSERT_NE(find(*vault->db, 1009), nullptr);
        EXPECT_TRUE(find(*vault->db, 1009)->IsFavorite());
        EXPECT_FALSE(find(*vault->db, 2009)->IsFavorite());
    }
    ASSERT_TRUE(DeleteRecordsNow(*a.vault.db, {named}, false));
    Sync(a);
    Sync(b);
    for (auto* vault : {&a.vault, &b.vault}) {
        const CRecord* mine = find(*vault->db, 1009);
        EXPECT_TRUE(mine == nullptr || mine->IsDeleted());
        EXPECT_EQ(LiveValues(*vault->db, 0), "5:bank; 9:theirs; ");
    }
}

std::vector<std::uint8_t> CheckBytes(const Bytes& value)
{
    return {value.Data(), value.Data() + value.Length()};
}

const char* KindName(CKeptPhone::Kind kind)
{
    switch (kind) {
    case CKeptPhone::iPhone:
        return "iPhone";
    case CKeptPhone::AndroidOwnUids:
        return "AndroidOwnUids";
    case CKeptPhone::AndroidDesktopUids:
        return "AndroidDesktopUids";
    case CKeptPhone::WindowsPhone:
        return "WindowsPhone";
    }
    return "";
}

struct PhoneEdit {
    const char* name;
    bool onThePhone;
    int field; // 0 the title
};

const PhoneEdit kPhoneEdits[] = {
    {"TitleOnTheDesktop", false, 0},
    {"TitleOnThePhone", true, 0},
    {"OtherFieldOnTheDesktop", false, 1},
    {"OtherFieldOnThePhone", true, 1},
};

class PhoneEditTable : public TwoInstallationsTest,
                       public testing::WithParamInterface<std::tuple<CKeptPhone::Kind, PhoneEdit, int>> {};

// A record that went to the phone is edited on one side, then synced with
// the phone and through the cloud: each record stays once on every side,
// with the vault's identifier, and every side ends with the text the mode
// keeps: the newer one in a two-way sync, the phone's when its data replaces
// the vault's.
TEST_P(PhoneEditTable, EachRecordStaysOnceWithTheTextTheModeKeeps)
{
    const auto& [kind, edit, mode] = GetParam();
    const Bytes check = TwoRecordsOnBoth();
    CKeptPhone phone(scratch / "phone", kind, CheckBytes(check));
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    ASSERT_EQ(phone.Titles(), (std::vector<std::string>{"5:bank", "7:mail"}));
    const std::string before = LiveValues(*a.vault.db, edit.field);

    const std::string text = "edited on the " + std::string(edit.onThePhone ? "phone" : "desktop");
    if (edit.onThePhone) {
        phone.Edit(5, edit.field, text, 300);
    } else {
        CRecord* record = a.vault.db->GetRecordList().FindByDUID(5);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValueRaw(edit.field, text));
        record->SetModTime(300);
        record->SetSynced(false);
        ASSERT_TRUE(a.vault.db->WriteRecord(record));
    }
    const bool kept = mode == kSynchronize || edit.onThePhone;
    std::string expected = before;
    if (kept)
        expected.replace(expected.find(':') + 1, expected.find(';') - expected.find(':') - 1, text);
    const std::string value5 = expected.substr(2, expected.find(';') - 2);

    for (const int sync : {mode, int(kSynchronize)}) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(KeptPhoneSync(a, phone, sync));
        EXPECT_EQ(LiveValues(*a.vault.db, edit.field), expected);
        EXPECT_EQ(phone.Titles().size(), 2u);
        EXPECT_EQ(phone.Value(5, edit.field), value5);
        EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetUid(), MakeUidFromNumber(1005));
        EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(7)->GetUid(), MakeUidFromNumber(1007));
    }
    Sync(a);
    Sync(b);
    Sync(a);
    EXPECT_EQ(LiveValues(*b.vault.db, edit.field), expected);
    EXPECT_EQ(LiveValues(*a.vault.db, edit.field), expected);
    EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(5)->GetUid(), MakeUidFromNumber(1005));
}

INSTANTIATE_TEST_SUITE_P(PhonesEditsModes, PhoneEditTable,
                         testing::Combine(testing::Values(CKeptPhone::iPhone, CKeptPhone::AndroidOwnUids,
                                                          CKeptPhone::AndroidDesktopUids, CKeptPhone::WindowsPhone),
                                          testing::ValuesIn(kPhoneEdits),
                                          testing::Values(kSynchronize, kDeviceOverwritesDesktop)),
                         [](const auto& c) {
                             return std::string(KindName(std::get<0>(c.param))) + std::get<1>(c.param).name +
                                    (std::get<2>(c.param) == kSynchronize ? "TwoWay" : "PhoneOverwrites");
                         });

class KeptPhoneTest : public TwoInstallationsTest, public testing::WithParamInterface<CKeptPhone::Kind> {};

// A two-way phone sync, then an incremental cloud sync: the phone's new
// record and its edit reach the other installation.
TEST_P(KeptPhoneTest, ThePhonesNewRecordAndEditReachTheOtherInstallation)
{
    const Bytes check = TwoRecordsOnBoth();
    CKeptPhone phone(scratch / "phone", GetParam(), CheckBytes(check));
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    Sync(a);
    ASSERT_GT(a.lastSync, 0);
    phone.Edit(7, 0, "mail (new address)", 300);
    phone.MakeRecord(9, "00000000000000F9", "made on the phone", 300);
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    Sync(a);
    Sync(b);
    EXPECT_EQ(LiveValues(*b.vault.db, 0), "5:bank; 7:mail (new address); 9:made on the phone; ");
}

// The phone made a record of its own under the DUID of a desktop record that
// nobody changed since the last sync: both records stay, on every side.
TEST_P(KeptPhoneTest, APhoneRecordOnAnUnchangedDesktopRecordsDuidKeepsBoth)
{
    const Bytes check = TwoRecordsOnBoth();
    CKeptPhone phone(scratch / "phone", GetParam(), CheckBytes(check));
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    phone.MakeRecord(5, "00000000000000F5", "made on the phone", 300);
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    const std::string values = LiveValues(*a.vault.db, 0);
    EXPECT_NE(values.find("5:bank; 7:mail; "), std::string::npos) << values;
    EXPECT_NE(values.find(":made on the phone; "), std::string::npos) << values;
    EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(5)->GetUid(), MakeUidFromNumber(1005));
    const auto titles = phone.Titles();
    EXPECT_EQ(titles.size(), 3u);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "5:bank"), titles.end());
    Sync(a);
    Sync(b);
    EXPECT_EQ(LiveValues(*b.vault.db, 0), values);
}

// A record made on the phone whose file the phone first announces empty and
// sends whole at the next sync: no side ever holds an empty file, both end
// with the phone's bytes, and the record reaches the other installation.
TEST_P(KeptPhoneTest, ANewPhoneRecordsFileAnnouncedEmptyThenSentWholeEndsOnBothSides)
{
    const Bytes check = TwoRecordsOnBoth();
    CKeptPhone phone(scratch / "phone", GetParam(), CheckBytes(check));
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    phone.MakeRecord(9, "00000000000000F9", "scan", 300, "key 9");
    std::ofstream(phone.Home() / "9.tfa", std::ios::binary).flush();
    const auto files = CAppPrefMgr::GetInstance()->GetFilesFolder();
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(files / "9.tfa", error) && std::filesystem::file_size(files / "9.tfa") == 0);
    const std::string bytes(10000, 'p');
    std::ofstream(phone.Home() / "9.tfa", std::ios::binary) << bytes;
    for (int sync = 1; sync <= 2; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
        EXPECT_EQ(ReadBytes(files / "9.tfa"), bytes);
        EXPECT_EQ(ReadBytes(phone.Home() / "9.tfa"), bytes);
        EXPECT_EQ(a.vault.db->GetRecordList().FindByDUID(9)->GetAttachmentKey().GetRaw(), "key 9");
    }
    Sync(a);
    Sync(b);
    ASSERT_NE(b.vault.db->GetRecordList().FindByDUID(9), nullptr);
    EXPECT_EQ(b.vault.db->GetRecordList().FindByDUID(9)->GetAttachmentKey().GetRaw(), "key 9");
}

// A record made here went to the phone before it reached the service; then
// another device's record came under its DUID and the receive moved ours
// aside. The next phone sync finds ours where it went: every side ends with
// each record once, the other device's untouched.
TEST_P(KeptPhoneTest, APhoneSyncAfterACloudSyncMovedARecordAsideKeepsEachRecordOnce)
{
    const Bytes check = TwoRecordsOnBoth();
    CKeptPhone phone(scratch / "phone", GetParam(), CheckBytes(check));
    a.vault.AddRecord(9, 1009, "mine", 200);
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    // Older than ours: a match by DUID alone would put ours over it.
    b.vault.AddRecord(9, 2009, "theirs", 150);
    Sync(b);
    Sync(a);
    const auto duidOf = [](CDatabaseObj& vault, std::uint16_t uid) {
        const CBaseItem* item = vault.GetRecordList().FindByUID(MakeUidFromNumber(uid));
        return item != nullptr ? item->GetLocalId() : 0;
    };
    const std::int32_t moved = duidOf(*a.vault.db, 1009);
    ASSERT_NE(moved, 0);
    ASSERT_NE(moved, 9);
    ASSERT_EQ(duidOf(*a.vault.db, 2009), 9);
    std::map<std::int32_t, std::string> records{{5, "bank"}, {7, "mail"}, {9, "theirs"}, {moved, "mine"}};
    std::string expected;
    std::vector<std::string> titles;
    for (const auto& [duid, title] : records) {
        expected += std::to_string(duid) + ":" + title + "; ";
        titles.push_back(std::to_string(duid) + ":" + title);
    }
    std::sort(titles.begin(), titles.end());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
        Sync(a);
        Sync(b);
        for (auto* vault : {&a.vault, &b.vault}) {
            EXPECT_EQ(LiveValues(*vault->db, 0), expected);
            EXPECT_EQ(duidOf(*vault->db, 1009), moved);
            EXPECT_EQ(duidOf(*vault->db, 2009), 9);
        }
        auto onPhone = phone.Titles();
        std::sort(onPhone.begin(), onPhone.end());
        EXPECT_EQ(onPhone, titles);
    }
}

struct ListlessEdit {
    const char* name;
    int field; // 0 the title
    // Made before the sync without a list, else after it.
    bool beforeListlessSync;
};

class AndroidWithoutListTest : public TwoInstallationsTest, public testing::WithParamInterface<ListlessEdit> {};

// An Android phone holding the vault's records under identifiers of its own
// with no list of its last sync here (the first sync since lists were kept,
// or after one was lost): the DUID decides, never a title, and the list that
// sync writes fits the phone. A record the desktop edits (its title, or
// another field; before that sync or after it) stays one record, and so
// does the one nobody edited, on both sides.
TEST_P(AndroidWithoutListTest, ARecordEditedOnTheDesktopIsNeverSplit)
{
    const ListlessEdit& edit = GetParam();
    const Bytes check = TwoRecordsOnBoth();
    CKeptPhone phone(scratch / "phone", CKeptPhone::AndroidOwnUids, CheckBytes(check));
    phone.MakeRecord(5, "00000000000000E5", "bank", 150);
    phone.MakeRecord(7, "00000000000000E7", "mail", 150);
    const auto editOnDesktop = [&] {
        CRecord* record = a.vault.db->GetRecordList().FindByDUID(5);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->SetFieldValueRaw(edit.field, "edited"));
        record->SetModTime(300);
        record->SetSynced(false);
        ASSERT_TRUE(a.vault.db->WriteRecord(record));
    };
    if (edit.beforeListlessSync)
        editOnDesktop();
    ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
    if (!edit.beforeListlessSync)
        editOnDesktop();
    const std::string expected = edit.field == 0 ? "5:edited; 7:mail; " : "5:bank; 7:mail; ";
    for (int sync = 1; sync <= 2; ++sync) {
        SCOPED_TRACE(sync);
        ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
        EXPECT_EQ(LiveValues(*a.vault.db, 0), expected);
        EXPECT_EQ(phone.Titles().size(), 2u);
        EXPECT_EQ(phone.Value(5, edit.field), "edited");
    }
}

const ListlessEdit kListlessEdits[] = {
    {"TitleBefore", 0, true},
    {"OtherFieldBefore", 1, true},
    {"TitleAfter", 0, false},
    {"OtherFieldAfter", 1, false},
};

INSTANTIATE_TEST_SUITE_P(Edits, AndroidWithoutListTest, testing::ValuesIn(kListlessEdits),
                         [](const auto& c) { return std::string(c.param.name); });

// The list of an Android phone's last sync still reads but does not describe
// the phone (identifiers it does not hold, or lines missing): the log says
// so, the DUID decides, nothing is split, and the next sync has a list that
// fits again.
TEST_F(TwoInstallationsTest, AnAndroidListThatDoesNotFitThePhoneIsLoggedAndSplitsNothing)
{
    const Bytes check = TwoRecordsOnBoth();
    for (const char* lines : {"5 00000000000000AA c 00000000000003ED\n7 00000000000000BB c 00000000000003EF\n",
                              "5 00000000000000AA p\n"}) {
        SCOPED_TRACE(lines);
        CKeptPhone phone(scratch / ("phone" + std::to_string(std::strlen(lines))), CKeptPhone::AndroidOwnUids,
                         CheckBytes(check));
        ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
        ASSERT_EQ(LiveValues(*a.vault.db, 0), "5:bank; 7:mail; ");
        std::filesystem::path list;
        // Beside it lie the notes of what the phone received.
        for (const auto& entry : std::filesystem::directory_iterator(a.vault.path.parent_path() / "PhoneRecords"))
            if (entry.path().extension() == ".ids")
                list = entry.path();
        ASSERT_FALSE(list.empty());
        std::ofstream(list, std::ios::trunc) << "phone record ids 1\n" << lines;
        const auto logged = std::filesystem::file_size(CFileLog::GetPath());
        for (int sync = 1; sync <= 2; ++sync) {
            SCOPED_TRACE(sync);
            ASSERT_TRUE(KeptPhoneSync(a, phone, kSynchronize));
            EXPECT_EQ(LiveValues(*a.vault.db, 0), "5:bank; 7:mail; ");
            EXPECT_EQ(phone.Titles(), (std::vector<std::string>{"5:bank", "7:mail"}));
        }
        const std::string log = ReadBytes(CFileLog::GetPath()).substr(logged);
        std::size_t told = 0;
        for (auto at = log.find("does not fit the phone"); at != std::string::npos;
             at = log.find("does not fit the phone", at + 1))
            ++told;
        EXPECT_EQ(told, 1u) << log;
        std::filesystem::remove(list);
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, KeptPhoneTest,
                         testing::Values(CKeptPhone::iPhone, CKeptPhone::AndroidOwnUids, CKeptPhone::AndroidDesktopUids,
                                         CKeptPhone::WindowsPhone),
                         [](const auto& c) { return std::string(KindName(c.param)); });

} // namespace
