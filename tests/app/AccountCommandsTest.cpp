/*
 * Runs logout and reset against real files in the test's own HOME and checks what is left on disk.
 * The fixture lays out a vault, its backups and the program's files, while a scripted host and
 * fake services write each step they are asked for into one list of events. The tests compare that
 * list for the order of steps, then check that either nothing or everything of the program's has
 * gone. The last test stands apart and counts unsent data over a fixture vault.
 */
#include "app/AccountCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/WorkerRegistry.h"
#include "session/SessionState.h"
#include "platform/Autostart.h"
#include "platform/FileLog.h"
#include "platform/KnownFolders.h"
#include "platform/PathNames.h"
#include "platform/ProgramSettings.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeServices.h"
#include "support/RecordingUIServices.h"
#include "support/Unremovable.h"

namespace fs = std::filesystem;

namespace {

// An output stream does not make folders, so the parents come first. The content is of no matter;
// the tests ask only whether a file exists.
void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// The frame's part, scripted; every step is written to `events`.
class CFakeHost final : public IAccountCommandHost {
public:
    bool CanLeaveCurrentView() override
    {
        events.push_back("leave?");
        return mayLeave;
    }
    UIAnswer AskResetQuestion() override
    {
        events.push_back("reset?");
        return resetAnswer;
    }
    bool ConfirmWithUnlock() override
    {
        events.push_back("unlock");
        return unlocked;
    }
    void ClearSelectMode() override { events.push_back("clear select"); }
    std::optional<fs::path> ExportAllRecords() override
    {
        // The export reads the vault: it must still be there.
        events.push_back(fs::exists(database) ? "export" : "export without vault");
        // No path stands for an export that was not made, which must stop the erase.
        if (!exported)
            return std::nullopt;
        // By default this is "Exports" beside the vault's folder, in HOME, which the erase does
        // not touch. Only the path is given; no file is written, so the commands are tested on
        // where an export went, not on what is in it.
        return exportTo.empty() ? database.parent_path().parent_path() / "Exports" / "all.twx.zip" : exportTo;
    }
    void Quit() override { events.push_back("quit"); }

    bool mayLeave = true;
    UIAnswer resetAnswer = UIAnswer::Cancel;
    bool unlocked = true;
    bool exported = true;
    fs::path exportTo; // empty: a folder of the person's own
    fs::path database;
    std::vector<std::string> events;
};

// A vault in the test's HOME, with the folders a chosen database and backup
// folder bring, our files in each, and what else the person keeps there.
class AccountCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        ASSERT_NE(home, nullptr);
        // The erase removes real files, so a HOME without this mark ends the set-up with a fatal
        // failure, and the test's body does not run.
        ASSERT_NE(std::string(home).find("/tw-test-"), std::string::npos) << "not the test's own HOME";
        m_manager = CAppPrefMgr::GetInstance();
        m_manager->CreateFolders();
        m_prefsFile = m_manager->GetPreferencesFilePath();
        m_appFolder = m_manager->GetAppDataFolder();
        m_tempFolder = m_manager->GetTempFolder();
        ASSERT_FALSE(m_tempFolder.empty());
        m_data = fs::path(home) / "VaultData";
        m_backups = fs::path(home) / "MyBackups";
        // Both folders are ones a person might choose, outside the program's own, so the erase has
        // to pick its files out of them instead of removing them whole.
        m_manager->GetPrefs()->SetDatabaseFolderSetting(PathToWide(m_data));
        m_manager->GetPrefs()->SetBackupFolderSetting(PathToWide(m_backups));
        m_host.database = m_data / kDatabaseFileName;
        // Mine.txt and Notes.txt are the person's and must outlive the erase; the other files here
        // must go with it. ExpectAllErased relies on this split.
        for (const fs::path& file :
             {m_host.database, m_data / "TarnwickDatabase.tdb.bak", m_data / "Files" / "1a.tfa",
              m_data / "Icons" / "1001.png", m_data / "Mine.txt", m_backups / "Backup" / "Backup-2026-12-01.twx.zip",
              m_backups / "Backup" / "Notes.txt", m_manager->GetBackupFolder() / "Backup-2026-11-30.twx.zip",
              m_tempFolder / "opened.pdf", m_appFolder / "SmartTypes" / "types.xml"})
            Touch(file);
        // The program's files outside its folders, and the person's settings.
        for (const fs::path& file :
             {m_data / "TarnwickDatabase.tdb.lock", GetPlacementStorePath(), GetAutostartEntryPath(), SettingsFile()})
            Touch(file);
        // Makes sure there is a log, so that finding none after the erase proves something.
        LogPrintf("Account commands test: a vault at %s", m_data.c_str());
        ASSERT_TRUE(fs::exists(m_prefsFile));
        ASSERT_TRUE(fs::exists(CFileLog::GetPath()));
    }

    static fs::path SettingsFile() { return GetSettingsFilePath(); }

    void TearDown() override
    {
        // The session state is shared by the whole process. A flag left at 1 would make
        // NothingErased fail in the next test.
        CSessionState::GetInstance().localDataErased = 0;
        // The erase closed this process's log; the next test logs again.
        CFileLog::Reopen();
        std::error_code ignored;
        for (const fs::path& file : {GetPlacementStorePath(), GetAutostartEntryPath(), SettingsFile()})
            fs::remove(file, ignored);
        // The next test finds the program's folders as a start makes them,
        // without what this one put there when nothing was erased.
        std::error_code error;
        for (const fs::path& file : {m_manager->GetBackupFolder() / "Backup-2026-11-30.twx.zip",
                                     m_tempFolder / "opened.pdf", m_appFolder / "SmartTypes" / "types.xml"})
            fs::remove(file, error);
        m_manager->CreateFolders();
        // The preferences belong to the shared manager and outlast the fixture, so the chosen
        // folders are taken out of them before the folders themselves are removed.
        m_manager->GetPrefs()->SetDatabaseFolderSetting(L"");
        m_manager->GetPrefs()->SetBackupFolderSetting(L"");
        fs::remove_all(m_data, error);
        fs::remove_all(m_backups, error);
    }

    // The folders as SetUp made them, and a host that has done nothing.
    void StartAfresh()
    {
        TearDown();
        SetUp();
        // SetUp sets only the host's database path, so the old answers and events would stay
        // without a new host. That new host has lost the path, which is why it is set again. The
        // recorded messages and the unsent counts are not reset here; a test that loops does that
        // itself.
        m_host = CFakeHost{};
        m_host.database = m_data / kDatabaseFileName;
    }

    // Nothing waits to be sent unless a test says so.
    AccountEraseServices Services()
    {
        AccountEraseServices services;
        services.workers = &m_workers;
        // Long enough for a worker that heeds the stop request; a test of one that does not puts
        // in a shorter wait.
        services.workerWait = std::chrono::milliseconds(2000);
        // The counts change only when the send runs. A logout that counted before sending would
        // see m_unsent as the test set it and ask about the wrong numbers. The callbacks hold the
        // fixture, so the services must not outlive it.
        services.sendPending = [this] {
            m_host.events.push_back("send");
            m_unsent = m_unsentAfterSend;
        };
        services.countUnsent = [this] { return m_unsent; };
        return services;
    }
    UnsentData m_unsent;
    UnsentData m_unsentAfterSend;

    bool NothingErased() const
    {
        // Takes one file from each of four places, the vault, the preferences, the temporary
        // folder and the backups, and the flag that a finished erase sets.
        return fs::exists(m_host.database) && fs::exists(m_prefsFile) && fs::exists(m_tempFolder / "opened.pdf") &&
               fs::exists(m_backups / "Backup" / "Backup-2026-12-01.twx.zip") &&
               CSessionState::GetInstance().localDataErased.load() == 0;
    }

    // Nothing of ours is left: only what the person keeps in the folders
    // they chose, and the settings file.
    void ExpectAllErased() const
    {
        // For the program's own folders the folder itself must be gone, not just its files; in the
        // chosen ones only single files are named here, and the walk below finds any others.
        for (const fs::path& gone : {m_appFolder, m_tempFolder, m_prefsFile, m_host.database,
                                     m_data / "TarnwickDatabase.tdb.lock", CFileLog::GetPath(), GetPlacementStorePath(),
                                     GetPlacementStorePath().parent_path(), GetAutostartEntryPath()})
            EXPECT_FALSE(fs::exists(gone)) << gone;
        EXPECT_TRUE(fs::exists(SettingsFile()));
        // What the program logs on its way out makes no new log.
        LogPrintf("Account commands test: after the erase");
        EXPECT_FALSE(fs::exists(CFileLog::GetPath()));
        std::vector<std::string> left;
        // Walking without an error code throws if a folder is missing, so both chosen folders must
        // still exist. Paths are taken from the folder's parent, which gives "VaultData/Mine.txt",
        // and empty subfolders do not count.
        for (const fs::path& folder : {m_data, m_backups})
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    left.push_back(fs::relative(entry.path(), folder.parent_path()).string());
        // The order in which a directory is walked is not specified, so the names are sorted
        // before they are compared.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"MyBackups/Backup/Notes.txt", "VaultData/Mine.txt"}));
        EXPECT_EQ(CSessionState::GetInstance().localDataErased.load(), 1);
    }

    std::shared_ptr<CAppPrefMgr> m_manager;
    fs::path m_prefsFile;
    fs::path m_appFolder;
    fs::path m_tempFolder;
    fs::path m_data;
    fs::path m_backups;
    CWorkerRegistry m_workers;
    CFakeHost m_host;
    CScopedRecordingUI m_ui;
    CScopedFakeWiFiSync m_wifi;
};

TEST_F(AccountCommandsTest, LogoutAsksThenErasesEverythingOfOursAndQuits)
{
    // No, and Yes with edits the person stays with, change nothing.
    m_ui->answers = {UIAnswer::No};
    // Only this run has an answer queued. The later ones go past the question on what the recorder
    // answers when its queue is empty.
    EXPECT_FALSE(RunLogout(m_host, Services()));
    m_host.mayLeave = false;
    EXPECT_FALSE(RunLogout(m_host, Services()));
    // Two runs but one "leave?": the first ended at the question, before the view was asked.
    EXPECT_EQ(m_host.events, (std::vector<std::string>{"leave?"}));
    EXPECT_TRUE(NothingErased());
    // Message 17 came up in both runs, so the question is put before the view is asked to close.
    EXPECT_EQ(m_ui->MessageIds(), (std::vector<int>{17, 17}));

    m_host.mayLeave = true;
    m_host.events.clear();
    EXPECT_TRUE(RunLogout(m_host, Services()));
    // With nothing unsent there is neither a second question nor an export between the send and
    // the quit.
    EXPECT_EQ(m_host.events, (std::vector<std::string>{"leave?", "send", "quit"}));
    // Counted over all three runs, so the two that were given up did not stop the servers.
    EXPECT_EQ(m_wifi->script.Count("StopServers"), 1);
    EXPECT_EQ(m_ui->waitCursorCount, 1);
    ExpectAllErased();
    // What the program does on its way out after the erase writes nothing.
    m_manager->GetPrefs()->SetPaneWidths(1, 2, 3);
    EXPECT_FALSE(fs::exists(m_prefsFile));
}

TEST_F(AccountCommandsTest, ResetErasesOnlyAfterTheUnlockAndAWrittenExport)
{
    // The events are the whole list in order, so each case also proves which steps were not
    // reached. "yes, edits kept", for one, ends at "leave?" and must show no export.
    struct Case {
        const char* name;
        UIAnswer answer;
        bool unlocked;
        bool mayLeave;
        bool exported;
        std::vector<std::string> events;
        bool erased;
    };
    const Case cases[] = {
        {"cancel", UIAnswer::Cancel, true, true, true, {"reset?"}, false},
        {"yes, unlock cancelled", UIAnswer::Yes, false, true, true, {"reset?", "unlock"}, false},
        {"yes, edits kept", UIAnswer::Yes, true, false, true, {"reset?", "unlock", "leave?"}, false},
        {"yes, export cancelled",
         UIAnswer::Yes,
         true,
         true,
         false,
         {"reset?", "unlock", "leave?", "clear select", "export"},
         false},
        {"no, unlock cancelled", UIAnswer::No, false, true, true, {"reset?", "unlock"}, false},
        // No does not ask the view.
        {"no", UIAnswer::No, true, false, true, {"reset?", "unlock", "quit"}, true},
        {"yes, exported",
         UIAnswer::Yes,
         true,
         true,
         true,
         {"reset?", "unlock", "leave?", "clear select", "export", "quit"},
         true},
        // An export the erase would take with it is no export.
        {"yes, exported into the program's own folder",
         UIAnswer::Yes,
         true,
         true,
         true,
         {"reset?", "unlock", "leave?", "clear select", "export"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have erased everything, so each one starts from newly made folders.
        StartAfresh();
        m_host.resetAnswer = c.answer;
        m_host.unlocked = c.unlocked;
        m_host.mayLeave = c.mayLeave;
        m_host.exported = c.exported;
        // The case is known by the words "own folder" in its name; renamed, it would export to the
        // default place and be erased. The path is set after StartAfresh, which replaces the host.
        if (std::string(c.name).find("own folder") != std::string::npos)
            m_host.exportTo = m_appFolder / "all.twx.zip";
        m_ui->messages.clear();
        EXPECT_EQ(RunReset(m_host, Services()), c.erased);
        if (!m_host.exportTo.empty()) {
            // Only the export into the program's folder is refused with a message, and it must be
            // the only one shown.
            ASSERT_EQ(m_ui->messages.size(), 1u);
            EXPECT_EQ(m_ui->messages[0].args.at(0), std::wstring(kExportInsideLocalDataText));
        }
        EXPECT_EQ(m_host.events, c.events);
        if (c.erased)
            ExpectAllErased();
        else
            EXPECT_TRUE(NothingErased());
    }
}

TEST_F(AccountCommandsTest, WorkersStopBeforeTheEraseAndOneThatWillNotStopPreventsIt)
{
    // A worker that writes the vault until told to stop sees it whole.
    std::atomic<bool> sawVaultAtStop{false};
    // The worker looks for the vault only after it is told to stop. Finding it shows that the
    // erase had not begun while the worker was still running.
    ASSERT_TRUE(m_workers.Start(WorkerKind::CloudSync, [&](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawVaultAtStop = fs::exists(m_host.database);
    }));
    // No is the shortest way to the erase: it asks for the unlock but for neither the view nor an
    // export.
    m_host.resetAnswer = UIAnswer::No;
    EXPECT_TRUE(RunReset(m_host, Services()));
    EXPECT_TRUE(sawVaultAtStop);
    EXPECT_FALSE(m_workers.IsAnyRunning());
    ExpectAllErased();

    StartAfresh();
    // One that ignores the request outlives the wait: nothing is erased.
    CWorkerRegistry stubborn;
    std::atomic<bool> release{false};
    // This worker takes the stop token but never looks at it; only `release` ends it.
    ASSERT_TRUE(stubborn.Start(WorkerKind::Import, [&](std::stop_token) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    m_host.resetAnswer = UIAnswer::No;
    AccountEraseServices impatient = Services();
    impatient.workers = &stubborn;
    // The wait is bound to run out here, so it is kept short.
    impatient.workerWait = std::chrono::milliseconds(50);
    EXPECT_FALSE(RunReset(m_host, impatient));
    // The thread reads `release` by reference, so it is let go and waited for before anything is
    // checked. A fatal check that left the test sooner would leave it running on a variable that
    // is gone.
    release = true;
    stubborn.Wait(WorkerKind::Import);
    // The refusal comes after the unlock, and without an erase there is no "quit" either.
    EXPECT_EQ(m_host.events, (std::vector<std::string>{"reset?", "unlock"}));
    EXPECT_TRUE(NothingErased());
    ASSERT_FALSE(m_ui->messages.empty());
    EXPECT_EQ(m_ui->messages.back().args.at(0), std::wstring(kEraseBusyText));
}

// Unsent changes and records kept here alone are named before a logout
// erases them, with the export first on offer.
TEST_F(AccountCommandsTest, LogoutSendsFirstAndNeverErasesUnsentDataWithoutAsking)
{
    struct Case {
        const char* name;
        // The first number is changes not yet sent, the second records kept only here. From {4, 2}
        // to {1, 2} the send got three of four changes through, while the two local records stay
        // as they are, since a send does not take them.
        UnsentData before;
        UnsentData afterSend;
        std::vector<UIAnswer> answers; // to message 17, then to the loss
        bool exported;
        std::vector<std::string> events;
        bool erased;
    };
    const Case cases[] = {
        {"the send clears everything: no question", {4, 0}, {0, 0}, {UIAnswer::Yes}, true, {"leave?", "send", "quit"},
         true},
        {"left unsent, Cancel", {4, 2}, {1, 2}, {UIAnswer::Yes, UIAnswer::Cancel}, true, {"leave?", "send"}, false},
        {"Yes, the export cancelled", {4, 2}, {1, 2}, {UIAnswer::Yes, UIAnswer::Yes}, false,
         {"leave?", "send", "clear select", "export"}, false},
        {"Yes, exported", {0, 2}, {0, 2}, {UIAnswer::Yes, UIAnswer::Yes}, true,
         {"leave?", "send", "clear select", "export", "quit"}, true},
        {"No: the person chose to lose them", {3, 0}, {3, 0}, {UIAnswer::Yes, UIAnswer::No}, true,
         {"leave?", "send", "quit"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        m_host.exported = c.exported;
        m_unsent = c.before;
        m_unsentAfterSend = c.afterSend;
        m_ui->messages.clear();
        m_ui->answers = {c.answers.begin(), c.answers.end()};
        EXPECT_EQ(RunLogout(m_host, Services()), c.erased);
        EXPECT_EQ(m_host.events, c.events);
        // A second answer means that the question about the loss is expected. Its text must carry
        // the counts after the send: for {4, 2} and then {1, 2} it names 1 change, not 4. The size
        // is asserted first because the message is then read by its index.
        if (c.answers.size() > 1) {
            ASSERT_GE(m_ui->messages.size(), 2u);
            EXPECT_EQ(m_ui->messages[1].args.at(0), LogoutLossText(c.afterSend));
        }
        if (c.erased)
            ExpectAllErased();
        else
            EXPECT_TRUE(NothingErased());
    }
    // The wording follows the number, "1 change" but "2 records".
    EXPECT_NE(LogoutLossText({1, 2}).find(L"2 records kept only on this computer"), std::wstring::npos);
    EXPECT_NE(LogoutLossText({1, 2}).find(L"1 change not yet sent"), std::wstring::npos);
}

TEST_F(AccountCommandsTest, WhatTheEraseRemovesIsKnownBeforeIt)
{
    const fs::path home = std::getenv("HOME");
    // Most of these files do not exist: the answer has to come from the path alone, since an
    // export is judged by where it lies. The "-other" folder begins with the same text as the
    // program's folder but is a different one, so comparing the paths as plain text would get it
    // wrong.
    const std::pair<fs::path, bool> cases[] = {
        {m_appFolder / "export.twx.zip", true},
        {m_appFolder, true},
        {m_tempFolder / "a" / "b.csv", true},
        {m_data / "Files" / "export.csv", true},
        {m_data / kDatabaseFileName, true},
        {m_backups / "Backup" / "export.twx", true},
        // The rest of the folders the person chose, and anywhere else.
        {m_data / "export.twx.zip", false},
        {m_backups / "export.twx.zip", false},
        {home / "Documents" / "export.twx.zip", false},
        {m_appFolder.parent_path() / (m_appFolder.filename().string() + "-other") / "x.csv", false},
    };
    for (const auto& [path, erased] : cases)
        EXPECT_EQ(m_manager->IsErasedWithLocalData(path), erased) << path;
    // A way through a link to the program's folder is the folder.
    const fs::path link = home / "shortcut";
    fs::create_directory_symlink(m_appFolder, link);
    EXPECT_TRUE(m_manager->IsErasedWithLocalData(link / "export.twx.zip"));
    // Removes the link itself and leaves the folder it points to, which TearDown still uses.
    fs::remove(link);
}

TEST_F(AccountCommandsTest, WhatCouldNotBeErasedIsToldBeforeTheQuit)
{
    {
        // The guard ends with this block, before TearDown removes the data folder. The messages
        // and events are checked after it because they are already recorded.
        const CScopedUnremovable locked(m_data / "Files");
        if (!locked.IsReady())
            GTEST_SKIP() << "no folder here can be kept from removal";
        // True although one folder stays: an erase that is not complete still goes on to the quit.
        EXPECT_TRUE(RunLogout(m_host, Services()));
    }
    EXPECT_EQ(m_host.events.back(), "quit");
    // The first message is the logout question, the second names what is left.
    ASSERT_EQ(m_ui->messages.size(), 2u);
    EXPECT_EQ(m_ui->messages[1].args.at(0), EraseIncompleteText({m_data / "Files"}));
    // One folder that cannot be removed does not keep the rest from being erased.
    EXPECT_FALSE(fs::exists(m_prefsFile));
}

} // namespace

#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

// Counted over a real vault: with cloud sync what the service lacks, without
// it every record, since none is kept anywhere else.
TEST(LogoutLoss, CountsWhatOnlyThisComputerHolds)
{
    std::string reason;
    ASSERT_TRUE(MakeFixtureVault(reason)) << reason;
    const auto database = GetCurrentDatabase();
    // Types and categories can be pending as well. They are cleared so that the counts below come
    // from the records alone.
    database->GetTypesList().MarkAllPending(false);
    database->GetCategoryList().MarkAllPending(false);
    int live = 0;
    int localOnly = 0;
    for (auto* item : database->GetRecordList().Items()) {
        item->SetSynced(true);
        // Each condition adds 0 or 1, so these are the records not deleted, and those of them that
        // are local only.
        live += !item->IsDeleted();
        localOnly += item->IsLocalOnly() && !item->IsDeleted();
    }
    ASSERT_GT(localOnly, 0);
    // Leaves at least three live records that are not local only, which is what the marking loop
    // below needs: with 2 local ones there must be 5 or more live.
    ASSERT_GT(live, localOnly + 2);
    UnsentData unsent = CountUnsentData(*database, true);
    EXPECT_EQ(unsent.localOnlyRecords, localOnly);
    EXPECT_EQ(unsent.pendingChanges, 0);

    // Two edits and a deletion not yet sent; a deleted local-only record
    // owes the service nothing.
    int marked = 0;
    for (auto* item : database->GetRecordList().Items())
        if (!item->IsLocalOnly() && !item->IsDeleted() && marked < 3) {
            item->SetSynced(false);
            // The third record marked is deleted too. It still counts as a change, as the service
            // has yet to learn of the deletion, so two edits and one deletion make 3.
            if (++marked == 3)
                item->SetDeleted(true);
        }
    EXPECT_EQ(CountUnsentData(*database, true).pendingChanges, 3);
    EXPECT_EQ(CountUnsentData(*database, true).localOnlyRecords, localOnly);
    unsent = CountUnsentData(*database, false);
    // Without cloud sync each live record counts as held only here, and the loop deleted one: 10
    // live records would give 9. Nothing is pending, since there is no service to send to.
    EXPECT_EQ(unsent.localOnlyRecords, live - 1);
    EXPECT_EQ(unsent.pendingChanges, 0);
    // The fixture is the process's current database, so it is let go before another test runs.
    ASSERT_TRUE(ReleaseCurrentDatabase());
}

} // namespace
