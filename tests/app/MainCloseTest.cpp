/*
 * Tests the order in which closing the main window asks, hides, stops background work, backs up
 * and leaves. The host records each step by name, and a fake worker with a real thread either
 * obeys a stop or ignores it, which decides between two endings: the window is destroyed after the
 * work has stopped, or the process is ended with the work still running and neither backup nor
 * destruction happens. The worker is installed process-wide, as are the preferences, so the
 * fixture takes both back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/BackgroundWork.h"
#include "app/MainClose.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeServices.h"
#include "support/RecordingUIServices.h"
#include "support/ScratchFolder.h"

namespace {

// Records the calls in order, so a test can compare the whole sequence; onBackup lets it look at
// other state at the very moment of the backup.
class CRecordingCloseHost final : public ICloseHost {
public:
    bool CanLeaveCurrentView() override
    {
        steps.push_back("ask");
        return canLeave;
    }
    void SavePaneWidths() override { steps.push_back("widths"); }
    void HideWindow() override { steps.push_back("hide"); }
    void MakeBackup() override
    {
        steps.push_back("backup");
        if (onBackup)
            onBackup();
    }
    void DestroyWindow() override { steps.push_back("destroy"); }
    void EndProcessNow() override { steps.push_back("end"); }
    bool canLeave = true;
    std::vector<std::string> steps;
    std::function<void()> onBackup;
};

// A cloud-sync worker that honours a stop only when `obeys`; the vault it
// works on is a shared object that must outlive it.
class CFakeSyncWork final : public IBackgroundWork {
public:
    explicit CFakeSyncWork(bool obeys) : m_obeys(obeys)
    {
        // Started in the constructor's body, when the mutex and flags declared below are already
        // initialised. The lambda takes its own copy of the shared pointer, so the vault lives at
        // least as long as the thread's function.
        m_thread = std::thread([this, vault = vault] {
            std::unique_lock lock(m_mutex);
            // A stop alone wakes a worker that does not obey, but the condition stays false and it
            // waits on for Release.
            m_changed.wait(lock, [&] { return m_release || (m_obeys && m_stop); });
            vault->push_back(1); // still uses what it was given
            m_done = true;
            m_changed.notify_all();
        });
    }
    ~CFakeSyncWork() override
    {
        // Has to come before the join: a worker that ignores stops would otherwise be waited for
        // without end.
        Release();
        m_thread.join();
    }
    bool IsImportRunning() const override { return importing; }
    bool StopCloudSync(std::chrono::milliseconds timeout) override
    {
        std::unique_lock lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
        // False means the time ran out with the worker still busy; a worker already done gives
        // true at once, so repeated closes do not wait again.
        return m_changed.wait_for(lock, timeout, [&] { return m_done; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_release = true;
        m_changed.notify_all();
    }

    bool importing = false;
    std::shared_ptr<std::vector<int>> vault = std::make_shared<std::vector<int>>();

private:
    const bool m_obeys;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    bool m_release = false;
    bool m_done = false;
    std::thread m_thread;
};

class MainCloseThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scratch folder exists, which the backup needs; one test points the setting elsewhere
        // to see the backup left out.
        prefs->SetDatabaseFolderSetting(data.Path().wstring());
        prefs->SetAutoLocalBackup(1);
    }
    void TearDown() override
    {
        InstallBackgroundWork(nullptr);
        prefs->SetDatabaseFolderSetting(L"");
        prefs->SetAutoLocalBackup(1);
    }
    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScratchFolder data;
    CScopedRecordingUI ui;
    CRecordingCloseHost host;
};

using Steps = std::vector<std::string>;

TEST_F(MainCloseThreadTest, AClosedWindowSavesHidesBacksUpAndGoes)
{
    auto work = std::make_shared<CFakeSyncWork>(true);
    InstallBackgroundWork(work);
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Asked), CloseOutcome::Closed);
    EXPECT_EQ(host.steps, (Steps{"ask", "widths", "hide", "backup", "destroy"}));

    // No backup when it is off or the database folder is gone; edits go
    // unasked after a cancelled unlock.
    prefs->SetAutoLocalBackup(0);
    host.steps.clear();
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Discarding), CloseOutcome::Closed);
    EXPECT_EQ(host.steps, (Steps{"widths", "hide", "destroy"}));
    prefs->SetAutoLocalBackup(1);
    // A path inside the scratch folder that is not created, so backups are on but their source is
    // missing.
    prefs->SetDatabaseFolderSetting((data / "gone").wstring());
    host.steps.clear();
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Asked), CloseOutcome::Closed);
    EXPECT_EQ(host.steps, (Steps{"ask", "widths", "hide", "destroy"}));
}

TEST_F(MainCloseThreadTest, PhoneSyncStopsBeforeTheBackupCopiesTheVault)
{
    CScopedFakeWiFiSync phones;
    phones->running = true;
    bool runningAtBackup = true;
    // Looks at the servers during the backup itself; a check after the close could not tell
    // whether they stopped before or after it.
    host.onBackup = [&] { runningAtBackup = phones->IsRunning(); };
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Asked), CloseOutcome::Closed);
    EXPECT_FALSE(runningAtBackup);
    EXPECT_EQ(phones->script.Count("StopServers"), 1);

    // A refused close leaves the phones syncing.
    phones->running = true;
    host.canLeave = false;
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Asked), CloseOutcome::Refused);
    EXPECT_TRUE(phones->IsRunning());
}

TEST_F(MainCloseThreadTest, CancelledEditsAndARunningImportKeepTheWindow)
{
    host.canLeave = false;
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Asked), CloseOutcome::Refused);
    EXPECT_EQ(host.steps, Steps{"ask"});

    auto work = std::make_shared<CFakeSyncWork>(true);
    work->importing = true;
    InstallBackgroundWork(work);
    host.steps.clear();
    host.canLeave = true;
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Asked), CloseOutcome::Refused);
    // The import is checked before the question about edits, so nobody is asked to give up edits
    // for a close that will be refused anyway.
    EXPECT_TRUE(host.steps.empty());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].args.at(0), L"Please wait until the import has finished.");

    // A close nobody can refuse leaves the import its vault: no backup, no
    // destruction.
    host.steps.clear();
    // The same import as above, but with a close that cannot be refused: the outcome is Abandoned
    // and the process is ended.
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Discarding), CloseOutcome::Abandoned);
    EXPECT_EQ(host.steps, (Steps{"widths", "hide", "end"}));
}

TEST_F(MainCloseThreadTest, ASyncWorkerThatOutlivesTheWaitIsLeftWhatItUses)
{
    auto work = std::make_shared<CFakeSyncWork>(false);
    InstallBackgroundWork(work);
    // The worker never stops: the wait runs out, so it is kept short.
    EXPECT_EQ(RunMainWindowClose(host, CloseKind::Asked, std::chrono::milliseconds(50)), CloseOutcome::Abandoned);
    EXPECT_EQ(host.steps, (Steps{"ask", "widths", "hide", "end"}));
    // The worker goes on with its vault afterwards (AddressSanitizer watches).
    InstallBackgroundWork(nullptr);
    // Watches the vault without keeping it alive. The reset below drops the last owner of the
    // fake, whose destructor releases and joins the thread; with the thread's copy and the member
    // gone, the vault must have expired.
    std::weak_ptr<std::vector<int>> vault = work->vault;
    work.reset();
    EXPECT_TRUE(vault.expired());
}

} // namespace
