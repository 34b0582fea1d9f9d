/*
 * Exercises the backup list's view model without a real service, thread or window. Work the model
 * starts lands in a deque, and what a worker posts for the window thread waits in a fake dispatch
 * loop, so each test decides when either part runs. The fake service logs its calls in order, the
 * recording UI logs messages and supplies answers, and the list itself travels through the cached
 * text in the preferences. A typical test fills or refreshes the list, selects a row, starts an
 * action, runs the worker and compares the logs.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "session/SessionState.h"
#include "cloudsync/BackupViewModel.h"
#include "platform/MessageIds.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "support/FakeDispatchLoop.h"
#include "support/FakeTime.h"
#include "support/RecordingUIServices.h"

namespace fs = std::filesystem;

namespace {

// lockedFileId names f2, so the second row is the master. Its time cannot be parsed, which gives a
// row with a dash for the date.
constexpr wchar_t kTwoBackups[] =
    LR"({"intStatus":1,"bkupList":{"backups":"2","lastBackupTime":"","lockedFileId":"f2",)"
    LR"("0":{"fid":"f1","ts":"2023-11-14 22:13:20","recs":"12"},"1":{"fid":"f2","ts":"bad","recs":"3"}}})";

// Answers from the test; records what was asked.
class CFakeBackupService final : public IBackupService {
public:
    int GetBackupList() override
    {
        calls.push_back("list");
        // The list is not returned but left in the preferences cache, where the model reads it.
        // With nothing set in listed, the cache stays as it was.
        if (!listed.empty())
            CAppPrefMgr::GetInstance()->GetPrefs()->SetBackupListCache(listed);
        return listResult;
    }
    int BackupRecords() override
    {
        calls.push_back("make");
        return result;
    }
    int LockBackup(const std::string& fileId, int lock) override
    {
        calls.push_back("lock " + fileId + " " + std::to_string(lock));
        return result;
    }
    int DownloadBackup(const std::string& fileId, const fs::path& folder) override
    {
        calls.push_back("download " + fileId + " " + folder.string());
        return result;
    }
    // The swap is recorded when it runs, on the window thread.
    std::function<bool()> RestoreBackup(const std::string& fileId) override
    {
        // The future is invalid unless a test sets it, so normally nothing waits. When set,
        // entered tells the test that the worker has arrived here. A promise can be fulfilled
        // once, so a service object supports one such held restore; a second would throw.
        if (release.valid()) {
            entered.set_value();
            release.wait();
        }
        calls.push_back("restore " + fileId);
        // The outcome is fixed at fetch time, so changing result later does not affect a swap
        // already handed out. The function holds a plain pointer to the service, which therefore
        // has to live until the swap has run.
        return [this, fileId, done = result > 0] {
            calls.push_back("swap " + fileId);
            return done;
        };
    }
    std::optional<fs::path> ChooseFolder(const std::wstring&, const fs::path& start) override
    {
        calls.push_back("choose " + start.string());
        return folder;
    }

    std::wstring listed;
    int listResult = 1;
    int result = 1;
    // Empty stands for a cancelled folder dialog.
    std::optional<fs::path> folder;
    std::vector<std::string> calls;
    // When set, the restore waits for it in the worker.
    std::promise<void> entered;
    std::shared_future<void> release;
};

class BackupViewModelTest : public ::testing::Test {
protected:
    BackupViewModelTest()
    {
        prefs->SetBackupListCache(L"");
        prefs->SetBackupSaveFolder(L"");
        // With key65 at 2 the model takes part in refreshes; a test below sets it to 1 to show
        // that a worker then asks nothing.
        prefs->SetKey65(2);
        // Records the state at each change notice, so tests can compare the whole sequence and not
        // just the last state.
        model->changed = [this] { states.push_back(model->State()); };
    }
    ~BackupViewModelTest() override { prefs->SetBackupListCache(L""); }

    // Runs the waiting worker on this thread, then the window thread's share.
    void RunWorker()
    {
        ASSERT_FALSE(work.empty());
        auto next = std::move(work.front());
        // The step is moved out and its slot removed before it runs, so work queued meanwhile does
        // not get mixed up with it.
        work.pop_front();
        next(std::stop_token());
        dispatcher.Loop().RunPending();
    }

    std::shared_ptr<CINIAppPrefs> prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CScopedFakeDispatcher dispatcher;
    CScopedRecordingUI ui;
    CScopedFakeTime time;
    std::shared_ptr<CFakeBackupService> service = std::make_shared<CFakeBackupService>();
    std::deque<std::function<void(std::stop_token)>> work;
    // The starter only queues the step and reports true, meaning accepted. It captures the fixture
    // and uses work, which is declared earlier and so outlives the model.
    std::shared_ptr<CBackupViewModel> model =
        std::make_shared<CBackupViewModel>(service, [this](std::function<void(std::stop_token)> fn) {
            work.push_back(std::move(fn));
            return true;
        });
    std::vector<BackupViewState> states;
};

} // namespace

TEST_F(BackupViewModelTest, AnEmptyCacheGoesEmptyThenLoadingThenList)
{
    service->listed = kTwoBackups;
    model->SetUp(false);
    EXPECT_EQ(states, std::vector<BackupViewState>{BackupViewState::Empty});
    EXPECT_EQ(model->HeadingText(), kNoBackupsText);
    EXPECT_TRUE(model->ShowsMakeMaster());
    // Only one refresh at a time.
    model->StartListRefresh(true);
    ASSERT_EQ(work.size(), 1u);

    // Run by hand instead of through RunWorker, which would empty the dispatch loop at once and
    // leave no chance to look between the two halves.
    auto step = std::move(work.front());
    work.pop_front();
    step(std::stop_token());
    // Nothing reaches the model off the window thread.
    EXPECT_EQ(states.size(), 1u);
    dispatcher.Loop().RunPending();
    EXPECT_EQ(states,
              (std::vector<BackupViewState>{BackupViewState::Empty, BackupViewState::Loading, BackupViewState::List}));
    EXPECT_EQ(model->HeadingText(), kRecentBackupsText);
    ASSERT_EQ(model->Rows().size(), 2u);
    EXPECT_FALSE(model->IsRefreshing());
}

TEST_F(BackupViewModelTest, LoadingTextsAndAFailedRefreshKeepsTheList)
{
    prefs->SetBackupListCache(kTwoBackups);
    EXPECT_EQ(model->StatusText(), kBackupLoadingFirstText);
    model->SetUp(false);
    // A result of 0 means that the refresh failed. The rows read from the cache stay, and the list
    // is still shown next to the Failure state.
    service->listResult = 0;
    work.front()(std::stop_token());
    work.pop_front();
    ASSERT_EQ(dispatcher.Loop().RunPending(), 2);
    EXPECT_EQ(model->State(), BackupViewState::Failure);
    EXPECT_EQ(model->Rows().size(), 2u);
    EXPECT_TRUE(model->ShowsList());
    EXPECT_FALSE(model->ShowsMakeMaster());
    // A later refresh may start again.
    model->StartListRefresh(true);
    EXPECT_EQ(work.size(), 1u);
}

// Leaving the backups entry, or the view going, while the request runs:
// nothing more reaches the model.
TEST_F(BackupViewModelTest, LeavingTheEntryOrTheViewStopsTheResults)
{
    service->listed = kTwoBackups;
    model->SetUp(false);
    // The change comes after the refresh was queued but before the worker runs. The worker notices
    // it and does not ask the service, so the state list gets no Loading.
    prefs->SetKey65(1);
    RunWorker();
    EXPECT_EQ(states, std::vector<BackupViewState>{BackupViewState::Empty});
    EXPECT_EQ(service->calls, std::vector<std::string>{});

    prefs->SetKey65(2);
    model->StartListRefresh(true);
    // The step is kept while the model goes, which shows that it holds the service but not the
    // model: the list request is still made, gone is expired, and the two queued callbacks run
    // without effect.
    auto orphan = std::move(work.back());
    work.clear();
    std::weak_ptr<CBackupViewModel> gone = model;
    model.reset();
    orphan(std::stop_token());
    EXPECT_EQ(dispatcher.Loop().RunPending(), 2);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(service->calls, std::vector<std::string>{"list"});

    // Without a view (after a sync) the refresh asks nothing.
    auto other = std::make_shared<CBackupViewModel>(service, [](auto) { return true; });
    other->StartListRefresh(false);
    EXPECT_FALSE(other->IsRefreshing());
}

TEST_F(BackupViewModelTest, ASyncInProgressAsksForTheRefreshLater)
{
    // The session is a singleton, so the flag is cleared before the call to make the 1 meaningful,
    // and again afterwards for later tests.
    CSessionState::GetInstance().refreshCloudViews = 0;
    model->SetUp(true);
    EXPECT_TRUE(work.empty());
    EXPECT_EQ(CSessionState::GetInstance().refreshCloudViews, 1);
    CSessionState::GetInstance().refreshCloudViews = 0;
}

TEST_F(BackupViewModelTest, RowsTheMasterAndTheLockValue)
{
    prefs->SetBackupListCache(kTwoBackups);
    model->Fill();
    const auto& rows = model->Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Title(), L"November 14, 2023 at 10:13 PM");
    EXPECT_EQ(rows[0].Detail(), L"12 records");
    // The first dash is the unreadable date, and " - Master" is added because f2 is the locked
    // file.
    EXPECT_EQ(rows[1].Title(), L"- - Master");
    EXPECT_FALSE(model->ButtonsEnabled());

    model->Select(1);
    EXPECT_TRUE(model->ButtonsEnabled());
    EXPECT_EQ(model->ToggleCaption(), L"UNLOCK");
    model->ToggleMaster();
    // The lock change refreshed the list and dropped the selection, so a row has to be chosen
    // again. The master row sends lock 0, any other row sends 1.
    model->Select(0);
    EXPECT_EQ(model->ToggleCaption(), L"MAKE MASTER");
    model->ToggleMaster();
    EXPECT_EQ(service->calls, (std::vector<std::string>{"lock f2 0", "list", "lock f1 1", "list"}));
    // The list was filled again: no selection.
    EXPECT_FALSE(model->ButtonsEnabled());

    service->calls.clear();
    // A failed lock asks for no new list, so the selection on row 0 survives. Each failed action
    // shows its own message.
    service->result = 0;
    model->Select(0);
    model->ToggleMaster();
    model->MakeMasterBackup();
    EXPECT_EQ(service->calls, (std::vector<std::string>{"lock f1 1", "make"}));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{kMsgMakeMasterFailed, kMsgMakeMasterBackupFailed}));
    EXPECT_EQ(model->Selection(), 0);
}

TEST_F(BackupViewModelTest, DateTexts)
{
    CScopedFakeTime utc(0, std::make_shared<CFakeTimeZone>(0));
    // Hour 0 is shown as 12 AM and hour 12 as 12 PM, and the seconds are dropped, not rounded. A
    // day that does not exist, hour 24, a T as separator, a trailing space or empty text gives a
    // dash.
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"2023-11-14 22:13:20", L"November 14, 2023 at 10:13 PM"},
        {"2024-01-05 00:07:00", L"January 05, 2024 at 12:07 AM"},
        {"2024-06-30 12:00:59", L"June 30, 2024 at 12:00 PM"},
        {"2023-02-30 10:00:00", L"-"},
        {"2023-11-14 24:00:00", L"-"},
        {"2023-11-14T22:13:20", L"-"},
        {"2023-11-14 22:13:20 ", L"-"},
        {"", L"-"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(BackupDateText(text), shown) << text;
    // The zone is 3600 seconds ahead: 23:30 on the last day of 2023 becomes 00:30, which moves
    // day, month and year on.
    CScopedFakeTime east(0, std::make_shared<CFakeTimeZone>(3600));
    EXPECT_EQ(BackupDateText("2023-12-31 23:30:00"), L"January 01, 2024 at 12:30 AM");
}

TEST_F(BackupViewModelTest, DownloadAsksForAFolderAndRemembersIt)
{
    prefs->SetBackupListCache(kTwoBackups);
    prefs->SetBackupSaveFolder(L"/start");
    model->Fill();
    // Without a selection nothing happens, not even the folder question.
    model->Download();
    EXPECT_TRUE(service->calls.empty());

    model->Select(0);
    model->Download(); // cancelled
    EXPECT_EQ(service->calls, std::vector<std::string>{"choose /start"});
    EXPECT_TRUE(work.empty());
    service->folder = "/chosen";
    // A failed download must not remember the folder. That is why the next question starts from
    // /start again, as the call list below shows.
    service->result = 0;
    model->Download();
    RunWorker();
    EXPECT_EQ(prefs->GetBackupSaveFolder(), L"/start");
    service->result = 1;
    model->Download();
    // The download runs on the worker; the folder is remembered after it.
    EXPECT_TRUE(model->IsBusy());
    EXPECT_EQ(model->BusyText(), kBackupDownloadingText);
    EXPECT_EQ(prefs->GetBackupSaveFolder(), L"/start");
    RunWorker();
    EXPECT_FALSE(model->IsBusy());
    EXPECT_EQ(prefs->GetBackupSaveFolder(), L"/chosen");
    EXPECT_EQ(service->calls, (std::vector<std::string>{"choose /start", "choose /start", "download f1 /chosen",
                                                        "choose /start", "download f1 /chosen"}));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{kMsgBackupDownloaded});
}

TEST_F(BackupViewModelTest, RestoreAsksFirstNamingTheDate)
{
    prefs->SetBackupListCache(kTwoBackups);
    model->Fill();
    model->Select(0);
    // No ends the restore before any work is queued. Answers are queued ahead because Restore asks
    // during the call.
    ui->answers.push_back(UIAnswer::No);
    model->Restore();
    EXPECT_TRUE(service->calls.empty());
    EXPECT_TRUE(work.empty());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_NE(ui->messages[0].args[0].find(L"November 14, 2023 at 10:13 PM"), std::wstring::npos);

    ui->answers.push_back(UIAnswer::Yes);
    // With result 0 the swap is still run and reports false. The three zeros in the message list
    // are the questions; the failed restore adds no message and the successful one adds its own.
    service->result = 0;
    model->Restore();
    RunWorker();
    ui->answers.push_back(UIAnswer::Yes);
    service->result = 1;
    model->Restore();
    RunWorker();
    EXPECT_EQ(service->calls, (std::vector<std::string>{"restore f1", "swap f1", "restore f1", "swap f1"}));
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{0, 0, 0, kMsgDatabaseRestored}));
}

// While a restore runs on its worker the buttons wait, a second restore or
// download is refused, and the swap and message come on the window thread.
TEST_F(BackupViewModelTest, ARunningRestoreHoldsTheButtonsAndEndsOnTheWindowThread)
{
    prefs->SetBackupListCache(kTwoBackups);
    model->Fill();
    model->Select(0);
    EXPECT_TRUE(model->ButtonsEnabled());
    std::promise<void> release;
    service->release = release.get_future().share();
    ui->answers.push_back(UIAnswer::Yes);
    model->Restore();
    ASSERT_EQ(work.size(), 1u);
    // A real thread is used because the step blocks inside the service. The step is moved into the
    // lambda before the thread starts, so removing its slot on the next line does not touch it.
    std::jthread worker([step = std::move(work.front())] { step(std::stop_token()); });
    work.pop_front();
    // Waits until the worker is inside RestoreBackup; without this the checks below could run
    // before the restore had begun.
    service->entered.get_future().wait();
    EXPECT_TRUE(model->IsBusy());
    EXPECT_EQ(model->BusyText(), kBackupRestoringText);
    EXPECT_FALSE(model->ButtonsEnabled());
    EXPECT_FALSE(model->MakeMasterEnabled());

    // Refused without a question or a request.
    model->Restore();
    // With a folder to choose, a download would go ahead if the busy model did not refuse it.
    service->folder = "/chosen";
    model->Download();
    model->ToggleMaster();
    model->MakeMasterBackup();
    EXPECT_TRUE(work.empty());
    EXPECT_TRUE(service->calls.empty());
    EXPECT_EQ(ui->messages.size(), 1u);

    // Released, the worker's result waits for the window thread.
    EXPECT_EQ(dispatcher.Loop().QueuedCount(), 0u);
    release.set_value();
    // Blocks until the worker has posted its result. The join after it makes sure the worker has
    // finished writing to the call list before this thread reads it.
    ASSERT_TRUE(dispatcher.Loop().WaitForQueued(1));
    worker.join();
    EXPECT_EQ(service->calls, std::vector<std::string>{"restore f1"});
    // The model stays busy after the worker has ended, since the swap is still to come in
    // RunPending.
    EXPECT_TRUE(model->IsBusy());
    dispatcher.Loop().RunPending();
    EXPECT_EQ(service->calls, (std::vector<std::string>{"restore f1", "swap f1"}));
    EXPECT_FALSE(model->IsBusy());
    EXPECT_TRUE(model->ButtonsEnabled());
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{0, kMsgDatabaseRestored}));
}

TEST_F(BackupViewModelTest, AResultAfterTheViewWentIsDropped)
{
    prefs->SetBackupListCache(kTwoBackups);
    model->Fill();
    model->Select(0);
    ui->answers.push_back(UIAnswer::Yes);
    model->Restore();
    ASSERT_EQ(work.size(), 1u);
    // The model goes between queueing and running. The worker still fetches the backup, but the
    // callback on the window thread finds no model and leaves the swap undone.
    model.reset();
    RunWorker();
    // Fetched, never swapped, and nobody told.
    EXPECT_EQ(service->calls, std::vector<std::string>{"restore f1"});
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{0});
}

TEST_F(BackupViewModelTest, AWorkerThatCannotStartLeavesTheButtons)
{
    prefs->SetBackupListCache(kTwoBackups);
    // The starter reports false, so no step will ever come back to end the busy state. The model
    // has to leave it by itself, or the buttons would stay disabled.
    auto refused = std::make_shared<CBackupViewModel>(service, [](auto) { return false; });
    refused->Fill();
    refused->Select(0);
    ui->answers.push_back(UIAnswer::Yes);
    refused->Restore();
    EXPECT_FALSE(refused->IsBusy());
    EXPECT_TRUE(refused->ButtonsEnabled());
}
