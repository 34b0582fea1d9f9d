/*
 * Checks the logic behind the settings pages against a recorded host, a scripted cloud, a fake
 * Wi-Fi sync and recorded message boxes, so no window or network service is needed. A test calls a
 * model, then compares the return value, the stored preferences, the message ids and the host
 * calls it caused. The folder tests add a real vault on disk and move it between folders, with
 * failures injected through the file operations or a file size limit. Preferences, session flags
 * and the current database belong to the process and outlive a test, so values changed here are
 * put back by the test or by TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "security/Activation.h"
#include "app/MainViews.h"
#include "controls/PasswordUpdate.h"
#include "controls/StringTable.h"
#include "controls/WorkerRegistry.h"
#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "platform/Connectivity.h"
#include "platform/LogFont.h"
#include "platform/PathNames.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/AccountSettings.h"
#include "security/DataFolderMove.h"
#include "security/GeneralSettings.h"
#include "security/SettingsHost.h"
#include "security/SettingsWork.h"
#include "security/SyncSettings.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "support/FakeCloudClient.h"
#include "support/FakeDispatchLoop.h"
#include "support/FakeServices.h"
#include "support/FileSizeLimit.h"
#include "support/QuietViewHost.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// The frame's side of the cloud switch: what the view switching does.
using CViewHost = CQuietViewHost;

// Stands in for the application frame. Commands are appended to calls as short texts, so a test
// can check both that a step happened and in which order; the two busy questions are answered from
// plain flags that a test sets.
class CRecordingHost final : public ISettingsHost {
public:
    void ShowSettingsPage(int page) override { Call("page " + std::to_string(page)); }
    void RefreshNavigationPane() override { Call("refresh"); }
    // Not recorded in calls: the real view switching runs on the quiet view host, and its effect
    // is read from viewHost.syncs instead.
    CloudSwitch SwitchToCloudSync() override { return views.SwitchToCloudSync(); }
    void StartCloudSync(bool full) override { Call(full ? "cloud sync full" : "cloud sync"); }
    void StartWiFiSync() override { Call("wifi sync"); }
    void StartBackgroundBackup() override { Call("backup"); }
    void AddBackupRestoreButtons() override { Call("backup buttons"); }
    bool IsCloudSyncRunning() override { return cloudSyncRunning; }
    bool IsDataInUse() override { return dataInUse; }
    void ReloadIconLists() override { Call("icons"); }
    // The models get no progress object here and have to work without one.
    std::unique_ptr<IStartupProgress> OpenProgress() override { return nullptr; }
    void Logout() override { Call("logout"); }
    void ResetApplication() override { Call("reset"); }
    void CloseDiscardingEdits() override { Call("close"); }

    void Call(std::string what) { calls.push_back(std::move(what)); }
    bool Called(const std::string& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }

    CViewHost viewHost;
    CNavigationModel navigation;
    // Built from viewHost and navigation, so both must stay declared before it.
    CMainViews views{viewHost, navigation};
    std::vector<std::string> calls;
    bool cloudSyncRunning = false;
    bool dataInUse = false;
};

// Replaces what the settings models reach outside themselves: the internet state, the dialogs, the
// cloud, Wi-Fi sync and the host. The starting point is online with authorisation status 1; a test
// changes one condition at a time from there.
class SettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source reads online at the time it is asked, so a test goes offline by assigning the
        // member. It captures this, which is why TearDown has to replace it before the fixture is
        // destroyed.
        SetInternetStateSource([this] { return online; });
        prefs->SetAuthStatus(1);
    }
    void TearDown() override
    {
        // A switch to the cloud leaves a worker running that calls the fake cloud. Waiting comes
        // first, so that the worker has ended before the hooks and the fakes it may use go away.
        GetWorkerRegistry().Wait(WorkerKind::Other);
        SetInternetStateSource({});
        SetPasswordUpdateDialog(nullptr);
        SetActivationDialog(nullptr);
        auto& session = CSessionState::GetInstance();
        // The session object is a singleton; flags left set by a cloud switch would still be set
        // when the next test starts.
        session.refreshCloudViews = 0;
        session.cloudSwitchPending = 0;
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    std::shared_ptr<CRecordingHost> host = std::make_shared<CRecordingHost>();
    // Takes host in its initialiser, so host must stay declared above it.
    CGeneralSettingsModel general{host};
    bool online = true;
    // The fakes are members, and members are destroyed only after TearDown has run, so they still
    // exist while it waits for workers.
    CScopedRecordingUI ui;
    CScopedFakeCloudClient cloud;
    CScopedFakeWiFiSync wifi;
    CScopedFakeDispatcher dispatcher;
};

// Reading stops at the first character that does not belong to the number, so "12x" gives 12. Text
// without a leading number gives no value, which is different from "0"; a number too large for an
// int is held at INT_MAX.
TEST(SettingsTexts, LeadingIntegerReadsTheNumberAtTheStart)
{
    const std::pair<const wchar_t*, std::optional<int>> cases[] = {
        {L"", std::nullopt}, {L"abc", std::nullopt},    {L"0", 0}, {L"007", 7}, {L"12x", 12},
        {L" -3", -3},        {L"99999999999", INT_MAX},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(LeadingInteger(text), value) << std::wstring(text).size();
}

TEST(SettingsTexts, FontRestoreAndAddressTexts)
{
    LogFont font;
    EXPECT_EQ(StoredFontText(font), L"Open Sans, 10");
    font.SetFaceName(L"DejaVu Serif");
    font.height = 14;
    EXPECT_EQ(StoredFontText(font), L"DejaVu Serif, 14");
    // The text for a chosen font has no comma, while the stored form has one: "DejaVu Serif 14"
    // against "DejaVu Serif, 14".
    EXPECT_EQ(ChosenFontText(L"DejaVu Serif", 14), L"DejaVu Serif 14");

    EXPECT_EQ(RestoreSectionOf(1).title, L"Sync With Cloud");
    EXPECT_EQ(RestoreSectionOf(1).button, L"Custom Icons");
    EXPECT_TRUE(RestoreSectionOf(1).fullSync);
    // Only method 1 gets the cloud section with a full sync; the remaining methods share the one
    // that restores built-in items.
    for (const int method : {0, 2, 3}) {
        EXPECT_EQ(RestoreSectionOf(method).title, L"Restore");
        EXPECT_EQ(RestoreSectionOf(method).button, L"Default Types and Categories");
        EXPECT_FALSE(RestoreSectionOf(method).fullSync);
    }

    EXPECT_EQ(DesktopAddressText("192.168.1.20"), L"Desktop's IP address is 192.168.1.20");
    EXPECT_EQ(DesktopAddressText(""), L"Not connected to a network");
}

TEST_F(SettingsModelTest, GeneralEditsStoreOnlyAcceptedValues)
{
    // Auto-lock minutes: empty is 1, 0 keeps the stored delay and the text.
    prefs->SetAutoLockMinutes(25);
    // The rows depend on their order, since each starts from what the one before stored. From 25,
    // the empty text stores 1 and "0" leaves that 1; then 999 is stored and the second "0" leaves
    // 999.
    const struct {
        const wchar_t* typed;
        const wchar_t* shown;
        int stored;
    } minutes[] = {{L"", L"1", 1}, {L"0", L"0", 1}, {L"999", L"999", 999}, {L"0", L"0", 999}};
    for (const auto& row : minutes) {
        EXPECT_EQ(general.CommitAutoLockMinutes(row.typed), row.shown);
        EXPECT_EQ(prefs->GetAutoLockMinutes(), row.stored) << row.typed;
    }

    // Backup interval: 0 stores 1.
    general.CommitBackupInterval(L"0");
    // Zero is treated differently from the auto-lock field: there it is ignored, here it is raised
    // to the smallest interval.
    EXPECT_EQ(prefs->GetBackupIntervalDays(), 1);
    general.CommitBackupInterval(L"5");
    EXPECT_EQ(prefs->GetBackupIntervalDays(), 5);

    // Maximum backups: below 7 asks for more and shows the previous number.
    prefs->SetMaxBackups(30);
    EXPECT_EQ(general.CommitMaxBackups(L"6", L"30"), L"30");
    EXPECT_EQ(prefs->GetMaxBackups(), 30);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{73});
    // 7 is the lowest number accepted, so 6 and 7 test both sides of the limit. The second
    // argument is the text to fall back on when the typed one is refused.
    EXPECT_EQ(general.CommitMaxBackups(L"7", L"30"), L"7");
    EXPECT_EQ(prefs->GetMaxBackups(), 7);
    prefs->SetMaxBackups(30);
}

TEST_F(SettingsModelTest, AutomaticUpdatesIsAStoredSetting)
{
    for (const bool on : {true, false}) {
        general.SetOption(GeneralOption::AutomaticUpdates, on);
        EXPECT_EQ(prefs->GetAutomaticUpdateCheck(), on);
        EXPECT_EQ(general.GetOption(GeneralOption::AutomaticUpdates), on);
    }
}

TEST_F(SettingsModelTest, LastCharacterClassClearedKeepsTheStoredOnes)
{
    prefs->SetGeneratorCharClasses(kClassLower | kClassDigits);
    // The return value is the set in force afterwards, not the set asked for. Clearing the last
    // class passes 0, which is refused with message 67, and the stored lower case and digits come
    // back.
    EXPECT_EQ(general.CommitCharClasses(0), kClassLower | kClassDigits);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{67});
    EXPECT_EQ(prefs->GetGeneratorCharClasses(), kClassLower | kClassDigits);
    EXPECT_EQ(general.CommitCharClasses(kClassUpper), kClassUpper);
    EXPECT_EQ(prefs->GetGeneratorCharClasses(), kClassUpper);
    prefs->SetGeneratorCharClasses(15);
}

// The argument is the state before the click and the result is the state after it. Turning off
// (true to false) happens at once; turning on asks message 86 and happens only on Yes.
TEST_F(SettingsModelTest, ClearDataOnBlockAsksOnlyWhenTurnedOn)
{
    prefs->SetClearDataOnBlock(true);
    EXPECT_FALSE(general.ToggleClearDataOnBlock(true));
    EXPECT_FALSE(prefs->GetClearDataOnBlock());
    EXPECT_TRUE(ui->messages.empty());

    // Answers are used up in order: the first attempt gets No and stays off, the second gets Yes.
    ui->answers = {UIAnswer::No, UIAnswer::Yes};
    EXPECT_FALSE(general.ToggleClearDataOnBlock(false));
    EXPECT_FALSE(prefs->GetClearDataOnBlock());
    EXPECT_TRUE(general.ToggleClearDataOnBlock(false));
    EXPECT_TRUE(prefs->GetClearDataOnBlock());
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{86, 86}));
}

TEST_F(SettingsModelTest, FontSizeIsHeldToTheDialogsRange)
{
    // Sizes are held between 8 and 20: 6 becomes 8, 12 stays and 36 becomes 20. The returned text
    // shows the size that was stored, not the one chosen.
    for (const auto& [chosen, stored] : {std::pair{6, 8}, std::pair{12, 12}, std::pair{36, 20}}) {
        EXPECT_EQ(general.CommitFont(L"DejaVu Sans", chosen, 700), ChosenFontText(L"DejaVu Sans", stored));
        LogFont font;
        ASSERT_TRUE(prefs->GetFont(font));
        EXPECT_EQ(font.height, stored);
        EXPECT_EQ(font.GetFaceName(), L"DejaVu Sans");
        EXPECT_EQ(font.weight, 700);
    }
    prefs->SetFont(LogFont{});
}

TEST_F(SettingsModelTest, AutoBackupTurnedOnMakesABackup)
{
    // Turned off first, which must not start a backup, so the later call is a real change to on
    // whatever was stored before.
    general.SetAutoLocalBackup(false);
    EXPECT_FALSE(host->Called("backup"));
    general.SetAutoLocalBackup(true);
    EXPECT_TRUE(host->Called("backup"));
    EXPECT_EQ(prefs->GetAutoLocalBackup(), 1);
}

// The vault of the fixture, whose files the folder moves carry.
class FolderMoveTest : public SettingsModelTest {
protected:
    void SetUp() override
    {
        SettingsModelTest::SetUp();
        std::string reason;
        ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
        prefs->SetDatabaseFolderSetting(L"");
        prefs->SetBackupFolderSetting(L"");
        oldFolder = CAppPrefMgr::GetInstance()->GetAppDataFolder();
        fs::create_directories(oldFolder / "Icons");
        std::ofstream(oldFolder / "Icons" / "1001.png") << "icon";
        fs::create_directories(oldFolder / "PhoneRecords");
        std::ofstream(oldFolder / "PhoneRecords" / "android-1.ids") << "ids";
        // ExpectDataAt looks for this file under "Files" in the data folder, so GetFilesFolder has
        // to lie inside oldFolder for the checks to hold.
        std::ofstream(CAppPrefMgr::GetInstance()->GetFilesFolder() / "attachment.bin") << "file";
        // Markers beside the vault: a resend still owed, DUIDs never drawn again.
        for (const char* marker : {".resend", ".retired"})
            std::ofstream(oldFolder / (std::string(kDatabaseFileName) + marker)) << "1040187301";
        db = GetCurrentDatabase();
        // Counted before any move; ExpectDataAt compares a freshly loaded vault with this number.
        records = db->GetRecordList().GetCount();
    }
    // A successful move leaves the vault in the target folder. It is written back to oldFolder
    // while target still exists, and the folder setting is reset before the base class removes its
    // hooks.
    void TearDown() override
    {
        (void)db->SaveAs(oldFolder / kDatabaseFileName);
        prefs->SetDatabaseFolderSetting(L"");
        SettingsModelTest::TearDown();
    }
    // The data is whole at `folder`, and the vault reads back from there.
    void ExpectDataAt(const fs::path& folder)
    {
        EXPECT_TRUE(fs::exists(folder / "Icons" / "1001.png"));
        EXPECT_TRUE(fs::exists(folder / "Files" / "attachment.bin"));
        EXPECT_TRUE(fs::exists(folder / "PhoneRecords" / "android-1.ids"));
        for (const char* marker : {".resend", ".retired"})
            EXPECT_TRUE(fs::exists(folder / (std::string(kDatabaseFileName) + marker))) << marker;
        // A second database object loads the file from disk, so this checks what was written and
        // not what db still holds in memory.
        CDatabaseObj reopened(folder / kDatabaseFileName);
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_EQ(reopened.Load(), CDatabaseObj::kLoadOk);
        EXPECT_EQ(reopened.GetRecordList().GetCount(), records);
    }

    fs::path oldFolder;
    std::shared_ptr<CDatabaseObj> db;
    std::int32_t records = 0;
    CScratchFolder target;
};

// Renames across file systems fail; the copy or the removal of its source
// can be made to fail for one entry.
class CCrossDeviceOps final : public IDataFileOps {
public:
    // EXDEV is what a rename reports between file systems. It forces the mover to copy an entry
    // and then remove the source, so both later steps can be made to fail.
    int Rename(const fs::path&, const fs::path&) override { return EXDEV; }
    int Copy(const fs::path& from, const fs::path& to) override
    {
        if (from.filename() == failCopyOf)
            return EIO;
        return SystemDataFileOps().Copy(from, to);
    }
    int Remove(const fs::path& path) override
    {
        // The parent folder is compared as well as the name. Without that, putting things back
        // would also fail when it removes the copy of the same name from the target.
        if (path.filename() == failRemoveOf && path.parent_path() == source) {
            // Half of the tree went before the failure.
            std::error_code error;
            // The source is now incomplete, so a rollback that merely drops the copy would lose
            // 1001.png. The error code overload is used so that a problem here does not throw a
            // filesystem error.
            fs::remove_all(path / "1001.png", error);
            return EACCES;
        }
        return SystemDataFileOps().Remove(path);
    }
    int CreateFolders(const fs::path& path) override { return SystemDataFileOps().CreateFolders(path); }
    std::string failCopyOf, failRemoveOf;
    // Must be set to the folder being moved from for failRemoveOf to take effect.
    fs::path source;
};

TEST_F(FolderMoveTest, DatabaseFolderMovesIntoTheAccountsFolder)
{
    prefs->SetAccountEmail(L"robin/fair@example.org");
    ASSERT_TRUE(general.MoveDatabaseFolder(target.Path()));
    const fs::path moved = target / "robin-fair@example.org";
    EXPECT_EQ(prefs->GetDatabaseFolderSetting(), PathToWide(moved));
    EXPECT_EQ(db->GetPath(), moved / kDatabaseFileName);
    EXPECT_FALSE(fs::exists(oldFolder / kDatabaseFileName));
    EXPECT_FALSE(fs::exists(oldFolder / "Icons"));
    ExpectDataAt(moved);
    EXPECT_TRUE(host->Called("icons"));
    EXPECT_TRUE(ui->messages.empty());

    // The folder already chosen, or the one that holds the data: nothing.
    host->calls.clear();
    EXPECT_FALSE(general.MoveDatabaseFolder(moved));
    // Choosing the parent again leads to the same account folder, where the data already is.
    EXPECT_FALSE(general.MoveDatabaseFolder(target.Path()));
    EXPECT_TRUE(host->calls.empty());
    // False without a message means there was nothing to do; a refused or failed move returns
    // false and shows one message.
    EXPECT_TRUE(ui->messages.empty());
    prefs->SetAccountEmail(kFixtureEmail);
}

TEST_F(FolderMoveTest, RefusedMovesLeaveEverythingInPlace)
{
    // Clears the messages after counting them, so each case has to produce exactly one of its own.
    const auto expectUnmoved = [&](const char* why) {
        EXPECT_EQ(prefs->GetDatabaseFolderSetting(), L"") << why;
        EXPECT_EQ(db->GetPath(), oldFolder / kDatabaseFileName) << why;
        ExpectDataAt(oldFolder);
        EXPECT_EQ(ui->messages.size(), 1u) << why;
        ui->messages.clear();
    };
    // The address names the folder below the target, and ".." would lead to the parent of the
    // chosen folder instead.
    for (const wchar_t* email : {L"..", L".", L""}) {
        prefs->SetAccountEmail(email);
        EXPECT_FALSE(general.MoveDatabaseFolder(target.Path()));
        expectUnmoved("e-mail");
    }
    prefs->SetAccountEmail(kFixtureEmail);

    host->dataInUse = true;
    EXPECT_FALSE(general.MoveDatabaseFolder(target.Path()));
    expectUnmoved("busy");
    host->dataInUse = false;

    // A target that cannot be made.
    std::ofstream(target / "file") << "x";
    // The chosen path is a regular file, so no account folder can be created under it.
    EXPECT_FALSE(general.MoveDatabaseFolder(target / "file"));
    expectUnmoved("no target");
}

TEST_F(FolderMoveTest, AFailureMidwayPutsEverythingBack)
{
    CCrossDeviceOps ops;
    ops.source = oldFolder;
    // A model of its own, because the fixture's general does not use ops. ops is declared first
    // and so outlives the model.
    CGeneralSettingsModel model(host, ops);
    // Where the data would have gone. After a rollback this folder itself must be gone, not just
    // its contents.
    const fs::path moved = target / fs::path(kFixtureEmail);
    const auto expectBack = [&](const char* why) {
        EXPECT_EQ(prefs->GetDatabaseFolderSetting(), L"") << why;
        EXPECT_EQ(db->GetPath(), oldFolder / kDatabaseFileName) << why;
        ExpectDataAt(oldFolder);
        EXPECT_FALSE(fs::exists(moved)) << why;
        EXPECT_EQ(ui->messages.size(), 1u) << why;
        ui->messages.clear();
    };

    // Fails while the original vault is still in its place, so only what was moved before it has
    // to be undone.
    ops.failCopyOf = kDatabaseFileName;
    EXPECT_FALSE(model.MoveDatabaseFolder(target.Path()));
    expectBack("copy of the vault");

    // Cleared so that the vault copies this time and the removal of Icons is the only failure.
    ops.failCopyOf.clear();
    ops.failRemoveOf = "Icons";
    EXPECT_FALSE(model.MoveDatabaseFolder(target.Path()));
    expectBack("removal of the icons");

    // Every file moved (renamed), but the vault cannot be written there.
    {
        // The block lifts the limit before the vault is read back and before TearDown saves it
        // again. The move goes through general, so the failures set in ops play no part.
        const CScopedFileSizeLimit full(512);
        EXPECT_FALSE(general.MoveDatabaseFolder(target.Path()));
    }
    expectBack("save");
}

TEST_F(FolderMoveTest, BackupFolderMovesOrStays)
{
    const fs::path backups = CAppPrefMgr::GetInstance()->GetBackupFolder();
    std::ofstream(backups / "Backup-2024-12-01.twx.zip") << "zip";
    ASSERT_TRUE(general.MoveBackupFolder(target.Path()));
    // The setting holds the chosen folder while the files sit in its Backup subfolder. The
    // database setting differs: it holds the account folder itself.
    EXPECT_EQ(prefs->GetBackupFolderSetting(), PathToWide(target.Path()));
    EXPECT_TRUE(fs::exists(target / "Backup" / "Backup-2024-12-01.twx.zip"));

    // A folder that already holds backups of its own is not merged into.
    CScratchFolder other;
    // Left empty on purpose of the check: the mere existence of a Backup folder at the target is
    // enough to refuse the move.
    fs::create_directories(other / "Backup");
    EXPECT_FALSE(general.MoveBackupFolder(other.Path()));
    EXPECT_EQ(prefs->GetBackupFolderSetting(), PathToWide(target.Path()));
    EXPECT_TRUE(fs::exists(target / "Backup" / "Backup-2024-12-01.twx.zip"));
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), kBackupMoveFailed);
    // TearDown resets only the database folder, so the backup folder is reset here.
    prefs->SetBackupFolderSetting(L"");
}

TEST_F(FolderMoveTest, RestoreDefaultsBringsBackBuiltInItemsOnly)
{
    CCategoryItem* builtIn = nullptr;
    // There is no break, so the last built-in category found is the one used; any of them would
    // do.
    for (CBaseItem* item : db->GetCategoryList().Items())
        if (CCategoryList::IsDefaultCategoryUid(item->GetUid()))
            builtIn = static_cast<CCategoryItem*>(item);
    ASSERT_NE(builtIn, nullptr);
    // The UID and the name are copied now, and the items are looked up again after the restore, so
    // the checks do not depend on builtIn still being the item in the list.
    const UID builtInUid = builtIn->GetUid();
    const std::wstring builtInName = builtIn->GetName().GetText();
    ASSERT_TRUE(builtIn->SetName(L"Renamed"));
    ASSERT_TRUE(db->WriteCategory(builtIn));
    auto mine = std::make_shared<CCategoryItem>();
    ASSERT_TRUE(mine->SetName(L"Mine"));
    ASSERT_TRUE(db->InsertCategory(mine));
    const UID mineUid = mine->GetUid();

    EXPECT_TRUE(general.RestoreDefaultItems());
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{71});
    ASSERT_NE(db->GetCategoryList().FindByUID(builtInUid), nullptr);
    EXPECT_EQ(db->GetCategoryList().FindByUID(builtInUid)->GetName().GetText(), builtInName);
    ASSERT_NE(db->GetCategoryList().FindByUID(mineUid), nullptr);
    EXPECT_EQ(db->GetCategoryList().FindByUID(mineUid)->GetName().GetText(), L"Mine");

    // A write that fails is told, never reported as restored.
    ui->messages.clear();
    {
        const CScopedFileSizeLimit full(1);
        EXPECT_FALSE(general.RestoreDefaultItems());
    }
    ASSERT_EQ(ui->messages.size(), 1u);
    // A text without a message number is recorded with id 0 and the text as its first argument.
    EXPECT_EQ(ui->messages[0].id, 0);
    EXPECT_EQ(ui->messages[0].args.at(0), kRestoreDefaultsFailed);
}

TEST(DataMove, UndoPutsMovedEntriesBack)
{
    CScratchFolder from, to;
    fs::create_directories(from / "tree" / "sub");
    std::ofstream(from / "tree" / "sub" / "a") << "a";
    std::ofstream(from / "file") << "f";
    CDataMove move(SystemDataFileOps());
    ASSERT_TRUE(move.Move(from / "tree", to / "tree"));
    ASSERT_TRUE(move.Move(from / "file", to / "file"));
    // Nothing is ever replaced at a target.
    std::ofstream(from / "again") << "g";
    std::ofstream(to / "again") << "other";
    EXPECT_FALSE(move.Move(from / "again", to / "again"));
    EXPECT_TRUE(fs::exists(from / "again"));
    // Undo has to succeed although the last move was refused: it returns the tree and the file
    // that did move, and the refused entry never left its folder.
    ASSERT_TRUE(move.Undo());
    EXPECT_TRUE(fs::exists(from / "tree" / "sub" / "a"));
    EXPECT_TRUE(fs::exists(from / "file"));
    EXPECT_FALSE(fs::exists(to / "tree"));
    EXPECT_FALSE(fs::exists(to / "file"));
}

// The sync method switches over the fake cloud.
TEST_F(SettingsModelTest, CloudSwitchSetsTheMethodAndSendsSideFilesOnAThread)
{
    // Starts from Wi-Fi sync with offline mode on and the phone servers running, so the method,
    // the mode and the servers each have to change for the checks below to pass.
    prefs->SetSyncMethod(2);
    prefs->SetOfflineMode(1);
    wifi->running = true;
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(1));
    int viewUpdates = 0;
    CSyncSettingsModel model(host, [&] { ++viewUpdates; });
    ASSERT_TRUE(model.SwitchToCloud());
    EXPECT_EQ(prefs->GetOfflineMode(), 0);
    EXPECT_EQ(prefs->GetSyncMethod(), 1);
    EXPECT_EQ(prefs->GetFullSyncPending(), 1);
    EXPECT_EQ(CSessionState::GetInstance().refreshCloudViews.load(), 1);
    EXPECT_EQ(host->viewHost.syncs, std::vector<bool>{true});
    EXPECT_FALSE(wifi->running);
    EXPECT_EQ(viewUpdates, 1);
    // The side files go out on a worker, so the cloud's calls can be counted reliably only once it
    // has ended.
    GetWorkerRegistry().Wait(WorkerKind::Other);
    EXPECT_EQ(cloud->script.Count("SyncIconsAndAttachments"), 1);
    EXPECT_EQ(cloud->script.Calls().back().args, std::vector<std::wstring>{L"0"});
    prefs->SetFullSyncPending(0);
}

TEST_F(SettingsModelTest, RefusedSwitchesChangeNothing)
{
    prefs->SetSyncMethod(3);
    prefs->SetOfflineMode(1);
    int viewUpdates = 0;
    CSyncSettingsModel model(host, [&] { ++viewUpdates; });

    // Without a connection the three switches are refused before the service is asked, as the
    // request count further down shows.
    online = false;
    EXPECT_FALSE(model.SwitchToCloud());
    EXPECT_FALSE(model.SwitchToWiFi());
    EXPECT_FALSE(model.SwitchToNoSync());
    online = true;

    // With status 10 the activation dialog opens once for each attempt. It changes nothing here,
    // so both switches stay refused.
    prefs->SetAuthStatus(10);
    int activations = 0;
    SetActivationDialog([&] { ++activations; });
    EXPECT_FALSE(model.SwitchToCloud());
    EXPECT_FALSE(model.SwitchToWiFi());
    EXPECT_EQ(activations, 2);
    prefs->SetAuthStatus(1);

    host->cloudSyncRunning = true;
    EXPECT_FALSE(model.SwitchToWiFi());
    host->cloudSyncRunning = false;

    // The service refuses, or says the password changed and the update is
    // cancelled.
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(0));
    EXPECT_FALSE(model.SwitchToWiFi());
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(8));
    SetPasswordUpdateDialog([] { return false; });
    EXPECT_FALSE(model.SwitchToWiFi());

    // Only the last two attempts reached the service: one was answered with 0, the other with 8.
    // The cancelled password update must not send the method a second time, which would make this
    // 3.
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 2);
    EXPECT_EQ(prefs->GetSyncMethod(), 3);
    EXPECT_EQ(prefs->GetOfflineMode(), 1);
    EXPECT_EQ(viewUpdates, 0);
    EXPECT_TRUE(host->calls.empty());
    prefs->SetOfflineMode(0);
}

TEST_F(SettingsModelTest, PasswordChangedElsewhereIsTakenOverAndTheMethodSentAgain)
{
    prefs->SetSyncMethod(3);
    // Replies are taken in order: 8 says the password changed, and the repeated request after the
    // update gets 1.
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(8));
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(1));
    int updates = 0;
    // Counts the call and returns true, which tells the model that the new password was taken
    // over.
    SetPasswordUpdateDialog([&] { return ++updates > 0; });
    // No update callback is given, so the switch also has to work with an empty one.
    CSyncSettingsModel model(host, {});
    ASSERT_TRUE(model.SwitchToWiFi());
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(cloud->script.Count("SaveSyncMethod"), 2);
    EXPECT_EQ(prefs->GetSyncMethod(), 2);
    // The whole list is compared, so an extra step or another order fails too.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"backup buttons", "wifi sync", "backup", "refresh"}));

    // No sync stops the phone servers too.
    wifi->running = true;
    cloud->script.Script("SaveSyncMethod", ReplyWithCode(1));
    host->calls.clear();
    ASSERT_TRUE(model.SwitchToNoSync());
    EXPECT_EQ(prefs->GetSyncMethod(), 3);
    EXPECT_FALSE(wifi->running);
    // The same steps as for Wi-Fi, without the start of a sync.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"backup buttons", "backup", "refresh"}));
}

TEST_F(SettingsModelTest, ModeRadiosMapToTheStoredModes)
{
    // Rows: Synchronize, Desktop Overwrites Device, Device Overwrites Desktop.
    for (const auto& [row, mode] : {std::pair{0, 2}, std::pair{1, 0}, std::pair{2, 1}}) {
        // The row numbers are not the stored numbers: row 0 is stored as 2, row 1 as 0 and row 2
        // as 1. Both directions are checked, so the two mappings must be changed together.
        CSyncSettingsModel::SetModeRow(true, row);
        EXPECT_EQ(prefs->GetSyncMode(true), mode);
        EXPECT_EQ(CSyncSettingsModel::ModeRow(true), row);
    }
    CSyncSettingsModel::SetModeRow(false, 1);
    EXPECT_EQ(prefs->GetSyncMode(false), 0);
    // Stored values outside 0 to 2 fall back to the first row.
    for (const int stored : {-1, 7})
        EXPECT_EQ(RowOfSyncMode(stored), 0) << stored;
    // Only Wi-Fi sync, method 2, lets the person choose a mode.
    for (const auto& [method, enabled] : {std::pair{1, false}, std::pair{2, true}, std::pair{3, false}}) {
        prefs->SetSyncMethod(method);
        EXPECT_EQ(CSyncSettingsModel::ModeRadiosEnabled(), enabled);
    }
}

TEST_F(SettingsModelTest, AccountTextsFollowTheMethodAndOfflineMode)
{
    // Only the cloud method offers Logout and hides the offline row; the others offer Reset and
    // show it. The link names the opposite of the current state, and its trailing space is part of
    // the expected text.
    const struct {
        int method;
        int offline;
        const wchar_t* button;
        const wchar_t* sync;
        bool row;
        const wchar_t* state;
        const wchar_t* link;
    } cases[] = {
        {1, 0, L"Logout", L"Cloud Sync", false, L"Off", L"Turn On "},
        {2, 0, L"Reset", L"Local Wifi Sync", true, L"Off", L"Turn On "},
        {3, 1, L"Reset", L"No Sync", true, L"On", L"Turn Off "},
        {0, 0, L"Reset", L"", true, L"Off", L"Turn On "},
    };
    for (const auto& row : cases) {
        prefs->SetSyncMethod(row.method);
        prefs->SetOfflineMode(row.offline);
        const AccountPageTexts texts = ReadAccountPageTexts();
        EXPECT_EQ(texts.button, row.button) << row.method;
        EXPECT_EQ(texts.syncMethod, row.sync) << row.method;
        EXPECT_EQ(texts.offlineRow, row.row) << row.method;
        EXPECT_EQ(texts.offlineState, row.state) << row.method;
        EXPECT_EQ(texts.offlineLink, row.link) << row.method;
    }

    // The toggle flips the mode and asks the service about the account.
    prefs->SetOfflineMode(0);
    ToggleOfflineMode();
    EXPECT_EQ(prefs->GetOfflineMode(), 1);
    ToggleOfflineMode();
    EXPECT_EQ(prefs->GetOfflineMode(), 0);
    // One request for each toggle, so turning offline mode on asks the service as well.
    EXPECT_EQ(cloud->script.Count("CheckUser"), 2);

    // Logout or reset by the method at the click.
    prefs->SetSyncMethod(1);
    // The method is read from the preferences at each call: 1 logs out, and 2, set in between,
    // resets.
    LogoutOrReset(*host);
    prefs->SetSyncMethod(2);
    LogoutOrReset(*host);
    EXPECT_EQ(host->calls, (std::vector<std::string>{"logout", "reset"}));
    prefs->SetSyncMethod(0);
}

} // namespace
