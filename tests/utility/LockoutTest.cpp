/*
 * Checks what happens after wrong unlock attempts: the count-down shown to the person, the erase
 * of local data at the limit, and the counter that survives between sessions. The count-down tests
 * swap in a fake clock and a recording UI, so the waits are read back as data. The erase tests
 * work on the real folders and settings of the process-wide preference manager, so their fixture
 * has to put both back. The counter tests use scratch folders and leave that manager alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/FileLog.h"
#include "platform/PlatformTestSupport.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "utility/FailedAttempts.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr UIWindowId kUnlockWindow = 0x51;

std::vector<std::wstring> Captions(const CRecordingUIServices& ui)
{
    std::vector<std::wstring> texts;
    for (const auto& [window, text] : ui.captions) {
        // A caption sent to another window fails the test but the loop goes on, as a fatal ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_EQ(window, kUnlockWindow);
        texts.push_back(text);
    }
    return texts;
}

} // namespace

TEST(LockoutCountdown, CaptionsAndWaitsGrowWithTheFailures)
{
    struct Case {
        int failures;
        int seconds; // -1: no count-down
    };
    // From the third failure on, each one adds five seconds: 3 gives 5, 4 gives 10, and 9 gives (9
    // - 2) * 5 = 35. Two failures are still free.
    for (const Case c : {Case{2, -1}, Case{3, 5}, Case{4, 10}, Case{9, 35}}) {
        // Both fakes are made anew for each case, so captions and sleeps of one case never count
        // in the next.
        CScopedFakeTime time;
        CScopedRecordingUI ui;
        int finished = 0;
        std::size_t captionsWhenFinished = 0;
        CAppUtility::GetInstance().RunLockoutCountdown(c.failures, kUnlockWindow, [&] {
            ++finished;
            // Noted at the moment of the callback, so that a caption set after it would show up
            // below as a difference.
            captionsWhenFinished = ui->captions.size();
        });

        EXPECT_EQ(finished, 1) << c.failures;
        // Without a count-down the callback must still have run once, or the caller would wait for
        // it forever.
        if (c.seconds < 0) {
            EXPECT_TRUE(ui->captions.empty());
            EXPECT_TRUE(time.Clock().Sleeps().empty());
            continue;
        }
        EXPECT_EQ(Captions(*ui), LockoutCaptions(c.seconds)) << c.failures;
        EXPECT_EQ(captionsWhenFinished, ui->captions.size());
        // Each caption stands for one second: s + 1 waits in all.
        const std::vector<std::chrono::nanoseconds> waits(std::size_t(c.seconds) + 1, 1000ms);
        EXPECT_EQ(time.Clock().Sleeps(), waits) << c.failures;
        // Each wait is seen twice: as the delay asked of the UI, and as a sleep on the fake clock
        // when the timer is run at once.
        EXPECT_EQ(ui->timerDelays, std::vector<std::chrono::milliseconds>(waits.size(), 1000ms));
    }
}

TEST(LockoutCountdown, RunsFromTimersWithoutHoldingTheWindowThread)
{
    CScopedFakeTime time;
    CScopedRecordingUI ui;
    // Timers now queue up until the test runs them, which shows what the call does before it
    // returns.
    ui->runTimersAtOnce = false;
    bool finished = false;

    CAppUtility::GetInstance().RunLockoutCountdown(4, kUnlockWindow, [&] { finished = true; });

    // Back at once, with the first caption up and one timer waiting.
    EXPECT_EQ(Captions(*ui), std::vector<std::wstring>{L"Wait (10 sec)"});
    EXPECT_FALSE(finished);
    EXPECT_TRUE(time.Clock().Sleeps().empty());
    ASSERT_EQ(ui->pendingTimers.size(), 1u);

    ASSERT_TRUE(ui->RunNextTimer());
    EXPECT_EQ(ui->captions.back().second, L"Wait (9 sec)");
    // Each step queues the next one, so this runs until the queue is empty and the callback has
    // been called.
    while (ui->RunNextTimer()) {
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(Captions(*ui), LockoutCaptions(10));
}

TEST(LockoutCountdown, WithoutTimersOfItsOwnAServiceStillWaits)
{
    CScopedFakeTime time;
    InstallUIServices(nullptr);
    bool finished = false;
    CAppUtility::GetInstance().RunLockoutCountdown(3, kUnlockWindow, [&] { finished = true; });
    EXPECT_TRUE(finished);
    // Three failures give 5 seconds, hence 5 + 1 = 6 sleeps, all done before the call returned.
    EXPECT_EQ(time.Clock().Sleeps().size(), 6u);
}

class AttemptLimitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager = CAppPrefMgr::GetInstance();
        m_app = m_manager->GetAppDataFolder();
        // An empty path would put the files below into the current directory, so the test stops
        // here.
        ASSERT_FALSE(m_app.empty());
        // Kept for TearDown, because the tests change the setting and the erase resets it.
        m_clearDataOnBlock = m_manager->GetPrefs()->GetClearDataOnBlock();
        WriteTextFile(m_app / "TarnwickDatabase.tdb", "vault");
        WriteTextFile(m_manager->GetFilesFolder() / "0000002a.tfa", "attachment");
        WriteTextFile(m_manager->GetBackupFolder() / "Backup-2024-01-31.twx.zip", "backup");
    }

    // The erase takes the folders of the process-wide manager: the tests after
    // this one find them as at start, without this test's files.
    void TearDown() override
    {
        // Removing a file that is already gone is no error, so the same lines serve after an erase
        // and after a test that kept everything.
        fs::remove(m_app / "TarnwickDatabase.tdb");
        fs::remove(m_manager->GetFilesFolder() / "0000002a.tfa");
        fs::remove(m_manager->GetBackupFolder() / "Backup-2024-01-31.twx.zip");
        for (const fs::path& folder : {m_manager->GetPreferencesFolder(), m_manager->GetBackupFolder(),
                                       m_manager->GetSmartTypesFolder(), m_manager->GetSearchHistoryFolder()})
            fs::create_directories(folder);
        m_manager->GetPrefs()->SetClearDataOnBlock(m_clearDataOnBlock);
    }

    std::shared_ptr<CAppPrefMgr> m_manager;
    fs::path m_app;
    bool m_clearDataOnBlock = true;
};

TEST_F(AttemptLimitTest, ErasesTheLocalDataWhenTheSettingIsOn)
{
    m_manager->GetPrefs()->SetClearDataOnBlock(true);
    // Puts a line into the log whose absence later proves that the old log was erased.
    LogPrintf("Attempt limit test: before the erase");
    CAppUtility::GetInstance().OnAttemptLimitReached();
    EXPECT_FALSE(fs::exists(m_app / "TarnwickDatabase.tdb"));
    // The log went with the data, and the program, which goes on, logs again.
    LogPrintf("Attempt limit test: after the erase");
    const std::string log = ReadTextFile(CFileLog::GetPath());
    EXPECT_EQ(log.find("before the erase"), std::string::npos);
    EXPECT_NE(log.find("after the erase"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_app / "Files"));
    // The folders are there again, empty, as a first start makes them.
    EXPECT_TRUE(fs::is_empty(m_app / "Backup"));
    EXPECT_TRUE(fs::is_directory(m_manager->GetPreferencesFilePath().parent_path()));
    // The erase ends in a first start: the setting is back at its default.
    EXPECT_TRUE(m_manager->GetPrefs()->GetClearDataOnBlock());
}

TEST_F(AttemptLimitTest, LeavesEveryFileWhenTheSettingIsOff)
{
    m_manager->GetPrefs()->SetClearDataOnBlock(false);
    // Stops the test if the setting did not take, before the call below could erase the data.
    ASSERT_FALSE(m_manager->GetPrefs()->GetClearDataOnBlock());
    CAppUtility::GetInstance().OnAttemptLimitReached();
    EXPECT_EQ(ReadTextFile(m_app / "TarnwickDatabase.tdb"), "vault");
    EXPECT_EQ(ReadTextFile(m_manager->GetFilesFolder() / "0000002a.tfa"), "attachment");
    EXPECT_EQ(ReadTextFile(m_manager->GetBackupFolder() / "Backup-2024-01-31.twx.zip"), "backup");
}

TEST(FailedAttempts, CountsInThePreferencesAndResetsAfterAnUnlock)
{
    CScratchFolder folder("attempts");
    auto prefs = std::make_shared<CINIAppPrefs>(folder / "Preferences.ini");
    prefs->SetFailedAttempts(4); // left by the last session
    // The counter gets its preferences through this function, which also shares ownership of them.
    CFailedAttempts attempts([prefs] { return prefs; });

    EXPECT_EQ(attempts.GetCount(), 4);
    EXPECT_EQ(attempts.RecordFailure(), 5);
    EXPECT_EQ(prefs->GetFailedAttempts(), 5);
    // Goes one past the stored maximum: the counter returns 11 while the preferences stay at 10.
    for (int expected = 6; expected <= 11; ++expected)
        EXPECT_EQ(attempts.RecordFailure(), expected);
    EXPECT_TRUE(attempts.IsLimitReached());
    // The file keeps at most 10.
    EXPECT_EQ(prefs->GetFailedAttempts(), 10);

    // Both counts must go to 0, as a stored one left behind would be picked up by the next
    // session, like the 4 above.
    attempts.Reset();
    EXPECT_EQ(attempts.GetCount(), 0);
    EXPECT_EQ(prefs->GetFailedAttempts(), 0);
    EXPECT_FALSE(attempts.IsLimitReached());
}

TEST(FailedAttempts, APreferencesFileThatCannotBeWrittenStillReachesTheLimit)
{
    CScratchFolder folder("attempts-unwritable");
    // A folder where the file should be: nothing can be read or written.
    fs::create_directories(folder / "Preferences.ini");
    auto prefs = std::make_shared<CINIAppPrefs>(folder / "Preferences.ini");
    CFailedAttempts attempts([prefs] { return prefs; });

    // The count has to live in the object too: read back from the preferences, it would be 0 each
    // time and the limit would never come.
    for (int expected = 1; expected <= kFailedAttemptLimit; ++expected)
        EXPECT_EQ(attempts.RecordFailure(), expected);
    EXPECT_EQ(prefs->GetFailedAttempts(), 0);
    EXPECT_TRUE(attempts.IsLimitReached());
}
