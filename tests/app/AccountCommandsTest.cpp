#include "app/AccountCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/WorkerRegistry.h"
#include "cloud/session/SessionState.h"
#include "platform/PathNames.h"
#include "platform/prefs/AppPrefMgr.h"
#include "platform/prefs/INIAppPrefs.h"
#include "support/FakeServices.h"
#include "support/RecordingUIServices.h"
#include "support/Unremovable.h"

namespace fs = std::filesystem;

namespace {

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
    bool ExportAllRecords() override
    {
        // The export reads the vault: it must still be there.
        events.push_back(fs::exists(database) ? "export" : "export without vault");
        return exported;
    }
    void Quit() override { events.push_back("quit"); }

    bool mayLeave = true;
    UIAnswer resetAnswer = UIAnswer::Cancel;
    bool unlocked = true;
    bool exported = true;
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
        ASSERT_NE(std::string(home).find("/tw-test-"), std::string::npos) << "not the test's own HOME";
        m_manager = CAppPrefMgr::GetInstance();
        m_manager->CreateFolders();
        m_prefsFile = m_manager->GetPreferencesFilePath();
        m_appFolder = m_manager->GetAppDataFolder();
        m_tempFolder = m_manager->GetTempFolder();
        ASSERT_FALSE(m_tempFolder.empty());
        m_data = fs::path(home) / "VaultData";
        m_backups = fs::path(home) / "MyBackups";
        m_manager->GetPrefs()->SetDatabaseFolderSetting(PathToWide(m_data));
        m_manager->GetPrefs()->SetBackupFolderSetting(PathToWide(m_backups));
        m_host.database = m_data / kDatabaseFileName;
        for (const fs::path& file :
             {m_host.database, m_data / "TarnwickDatabase.tdb.bak", m_data / "Files" / "1a.tfa",
              m_data / "Icons" / "1001.png", m_data / "Mine.txt", m_backups / "Backup" / "Backup-2026-12-01.twx.zip",
              m_backups / "Backup" / "Notes.txt", m_manager->GetBackupFolder() / "Backup-2026-11-30.twx.zip",
              m_tempFolder / "opened.pdf", m_appFolder / "SmartTypes" / "types.xml"})
            Touch(file);
        ASSERT_TRUE(fs::exists(m_prefsFile));
    }

    void TearDown() override
    {
        CSessionState::GetInstance().localDataErased = 0;
        // The next test finds the program's folders as a start makes them.
        m_manager->CreateFolders();
        m_manager->GetPrefs()->SetDatabaseFolderSetting(L"");
        m_manager->GetPrefs()->SetBackupFolderSetting(L"");
        std::error_code error;
        fs::remove_all(m_data, error);
        fs::remove_all(m_backups, error);
    }

    AccountEraseServices Services() { return {&m_workers, std::chrono::milliseconds(2000)}; }

    bool NothingErased() const
    {
        return fs::exists(m_host.database) && fs::exists(m_prefsFile) && fs::exists(m_tempFolder / "opened.pdf") &&
               fs::exists(m_backups / "Backup" / "Backup-2026-12-01.twx.zip") &&
               CSessionState::GetInstance().localDataErased.load() == 0;
    }

    // Nothing of ours is left: only what the person keeps in the folders
    // they chose.
    void ExpectAllErased() const
    {
        EXPECT_FALSE(fs::exists(m_appFolder));
        EXPECT_FALSE(fs::exists(m_tempFolder));
        EXPECT_FALSE(fs::exists(m_prefsFile));
        std::vector<std::string> left;
        for (const fs::path& folder : {m_data, m_backups})
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    left.push_back(fs::relative(entry.path(), folder.parent_path()).string());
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
    EXPECT_FALSE(RunLogout(m_host, Services()));
    m_host.mayLeave = false;
    EXPECT_FALSE(RunLogout(m_host, Services()));
    EXPECT_EQ(m_host.events, (std::vector<std::string>{"leave?"}));
    EXPECT_TRUE(NothingErased());
    EXPECT_EQ(m_ui->MessageIds(), (std::vector<int>{17, 17}));

    m_host.mayLeave = true;
    m_host.events.clear();
    EXPECT_TRUE(RunLogout(m_host, Services()));
    EXPECT_EQ(m_host.events, (std::vector<std::string>{"leave?", "quit"}));
    EXPECT_EQ(m_wifi->script.Count("StopServers"), 1);
    EXPECT_EQ(m_ui->waitCursorCount, 1);
    ExpectAllErased();
    // What the program does on its way out after the erase writes nothing.
    m_manager->GetPrefs()->SetPaneWidths(1, 2, 3);
    EXPECT_FALSE(fs::exists(m_prefsFile));
}

TEST_F(AccountCommandsTest, ResetErasesOnlyAfterTheUnlockAndAWrittenExport)
{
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.erased) {
            TearDown();
            SetUp();
        }
        m_host = CFakeHost{};
        m_host.database = m_data / kDatabaseFileName;
        m_host.resetAnswer = c.answer;
        m_host.unlocked = c.unlocked;
        m_host.mayLeave = c.mayLeave;
        m_host.exported = c.exported;
        EXPECT_EQ(RunReset(m_host, Services()), c.erased);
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
    ASSERT_TRUE(m_workers.Start(WorkerKind::CloudSync, [&](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawVaultAtStop = fs::exists(m_host.database);
    }));
    m_host.resetAnswer = UIAnswer::No;
    EXPECT_TRUE(RunReset(m_host, Services()));
    EXPECT_TRUE(sawVaultAtStop);
    EXPECT_FALSE(m_workers.IsAnyRunning());
    ExpectAllErased();

    TearDown();
    SetUp();
    // One that ignores the request outlives the wait: nothing is erased.
    CWorkerRegistry stubborn;
    std::atomic<bool> release{false};
    ASSERT_TRUE(stubborn.Start(WorkerKind::Import, [&](std::stop_token) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    m_host = CFakeHost{};
    m_host.database = m_data / kDatabaseFileName;
    m_host.resetAnswer = UIAnswer::No;
    EXPECT_FALSE(RunReset(m_host, {&stubborn, std::chrono::milliseconds(50)}));
    release = true;
    stubborn.Wait(WorkerKind::Import);
    EXPECT_EQ(m_host.events, (std::vector<std::string>{"reset?", "unlock"}));
    EXPECT_TRUE(NothingErased());
    ASSERT_FALSE(m_ui->messages.empty());
    EXPECT_EQ(m_ui->messages.back().args.at(0), std::wstring(kEraseBusyText));
}

TEST_F(AccountCommandsTest, WhatCouldNotBeErasedIsToldBeforeTheQuit)
{
    {
        const CScopedUnremovable locked(m_data / "Files");
        if (!locked.IsReady())
            GTEST_SKIP() << "no folder here can be kept from removal";
        EXPECT_TRUE(RunLogout(m_host, Services()));
    }
    EXPECT_EQ(m_host.events.back(), "quit");
    ASSERT_EQ(m_ui->messages.size(), 2u);
    EXPECT_EQ(m_ui->messages[1].args.at(0), EraseIncompleteText({m_data / "Files"}));
    EXPECT_FALSE(fs::exists(m_prefsFile));
}

} // namespace
