/*
 * Drives the dashboard model with a fixture vault, a fake cloud client and a fake dispatch loop,
 * and checks what reaches a recording panel. Workers run in the background and post their results
 * to the loop; a posted result waits until the test thread calls RunPending, often through
 * Deliver, so a test can act between the two. The statistics result starts the password analysis,
 * so a full update takes two deliveries. Session flags and the current database outlive a test,
 * hence the cleaning up in TearDown.
 */
#include "records/DashboardModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "controls/StringTable.h"
#include "session/SessionState.h"
#include "fixture/FixtureVault.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "records/DashboardTexts.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "storage/PasswordHealth.h"
#include "support/FakeCloudClient.h"
#include "support/FakeDispatchLoop.h"

namespace {

// Limit for one wait, so that a stuck worker fails the test instead of hanging it.
constexpr auto kGuard = std::chrono::seconds(20);

// Keeps the latest arguments and counts the calls. Assigning a fresh RecordingPanel clears it in
// place, so the model goes on writing to the same object.
struct RecordingPanel : IDashboardPanel {
    int calls = 0;
    std::vector<std::string> labels;
    std::vector<int> values;
    std::wstring message;
    // Counts SetCounts alone: zeros in counts could also come from a call that passed zeros.
    int countCalls = 0;
    std::int64_t counts[3] = {};
    std::array<HealthRow, 3> rows;
    // Starts as true, so that false proves a call of ShowAdvancedAnalysis(false).
    bool advancedShown = true;
    std::wstring heading;
    std::wstring lines;
    bool local = false;

    void SetGraphData(const std::vector<std::string>& l, const std::vector<int>& v) override
    {
        ++calls;
        labels = l;
        values = v;
    }
    void SetGraphMessage(const std::wstring& text) override
    {
        ++calls;
        message = text;
    }
    void SetCounts(std::int64_t c, std::int64_t t, std::int64_t r) override
    {
        ++calls;
        ++countCalls;
        counts[0] = c;
        counts[1] = t;
        counts[2] = r;
    }
    // The row indexes an array of three, so the valid values are 0, 1 and 2.
    void SetHealthRow(int row, const std::wstring& text, int percent, int count) override
    {
        ++calls;
        rows[static_cast<std::size_t>(row)] = {text, percent, count};
    }
    void ShowAdvancedAnalysis(bool show) override
    {
        ++calls;
        advancedShown = show;
    }
    void SetBackups(const std::wstring& h, const std::wstring& l) override
    {
        ++calls;
        heading = h;
        lines = l;
    }
    void LayoutWithoutCloud() override
    {
        ++calls;
        local = true;
    }
};

class DashboardModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(MakeFixtureVault(error)) << error;
        prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        // With 1 the dashboard counts as the current page. With 0 a posted result would run no
        // handler.
        prefs->SetKey65(1);
        // The callback reads model when it is called, not when it is created, so it gives null
        // once the model is reset.
        model = std::make_unique<CDashboardModel>(panel, [this]() -> IDashboardResults* { return model.get(); });
    }
    void TearDown() override
    {
        // What is still queued runs with the navigation elsewhere: a task
        // left in the fake loop would hold the loop for ever.
        prefs->SetKey65(0);
        // One pass may not be enough: a task that runs can start another worker, which posts
        // again.
        do
            ASSERT_TRUE(WaitForDashboardWorkers(kGuard));
        while (dispatcher.Loop().RunPending() > 0);
        // The session is a singleton, so a flag left set here would change the next test.
        auto& session = CSessionState::GetInstance();
        session.localDashboard = 0;
        session.cloudSwitchPending = 0;
        session.checkWeakPasswords = 0;
        model.reset();
        ASSERT_TRUE(ReleaseCurrentDatabase());
    }

    // Lets the workers finish and runs what they posted, `rounds` times (a
    // result may start the next worker).
    void Deliver(int rounds = 1)
    {
        // The wait comes before the run, otherwise a result not yet posted would be missed. A
        // failed ASSERT leaves this helper, not the calling test.
        for (int i = 0; i < rounds; ++i) {
            ASSERT_TRUE(WaitForDashboardWorkers(kGuard));
            dispatcher.Loop().RunPending();
        }
    }

    // Returns borrowed pointers in list order; the records stay the vault's. The type item is
    // checked for null before its name is read.
    static std::vector<CRecord*> WebLogins(CDatabaseObj& db)
    {
        std::vector<CRecord*> found;
        const CRecordList& list = db.GetRecordList();
        for (std::int32_t i = 0; i < list.GetCount(); ++i) {
            CRecord* record = list.GetRecordAt(i);
            if (!record->IsDeleted() && record->GetTypeItem() != nullptr &&
                record->GetTypeItem()->GetName().GetText() == kWebLoginsTypeName)
                found.push_back(record);
        }
        return found;
    }

    CScopedFakeDispatcher dispatcher;
    CScopedFakeCloudClient cloud;
    std::shared_ptr<CINIAppPrefs> prefs;
    // Declared before model, so it is destroyed after the model that writes to it.
    RecordingPanel panel;
    std::unique_ptr<CDashboardModel> model;
};

TEST_F(DashboardModelTest, StatisticsThenBackupsThenTheReviewFromTheFixture)
{
    model->InitialUpdate();
    EXPECT_TRUE(model->IsInitialised());
    Deliver();
    EXPECT_EQ(cloud->script.Count("GetDashboardRecords"), 1);
    // A backup list is cached, so none is fetched.
    EXPECT_EQ(cloud->script.Count("GetBackupList"), 0);
    EXPECT_EQ(panel.labels.front(), "Jan");
    EXPECT_EQ(panel.labels.back(), "Dec");
    EXPECT_EQ(panel.values.front(), 6);
    // The fixture's cached statistics agree with its vault.
    EXPECT_EQ(panel.values.back(), 43);
    EXPECT_EQ(panel.counts[0], 2);
    EXPECT_EQ(panel.counts[1], 17);
    EXPECT_EQ(panel.counts[2], 43);
    EXPECT_EQ(panel.heading, L"Last 3 Backups");
    EXPECT_NE(panel.lines.find(L"41 records - Master\n"), std::wstring::npos);

    Deliver();
    // The percentages refer to the five web logins: 2 * 100 / 5 = 40, and 80 in the third row
    // corresponds to four of five.
    EXPECT_EQ(panel.rows[0].text, L"2 out of 5 Web Logins");
    EXPECT_EQ(panel.rows[0].percent, 40);
    EXPECT_EQ(panel.rows[1].text, L"1 out of 5 Web Logins");
    EXPECT_EQ(panel.rows[1].count, 1);
    EXPECT_EQ(panel.rows[2].percent, 80);
    // The record list reads the review the window thread made.
    const auto db = GetCurrentDatabase();
    const auto weak = db->GetWeakPasswordList();
    ASSERT_EQ(weak.size(), 1u);
    EXPECT_EQ(weak[0]->GetFieldValue(kWebLoginPasswordField).GetText(), L"letmein");
}

TEST_F(DashboardModelTest, NothingOrNothingReadableCachedShowsMessage64AndKeepsTheCounts)
{
    // The second text breaks off inside a month's value. Its three counts are complete by then,
    // yet they are not shown either.
    for (const wchar_t* cached : {L"", L"{\"c\":\"3\",\"t\":\"19\",\"r\":\"44\",\"h\":{\"2024-12\":\"4"}) {
        prefs->SetDashboardCache(cached);
        panel = RecordingPanel();
        model->OnStatisticsReady();
        EXPECT_EQ(panel.message, MessageText(kMsgDashboardOffline));
        EXPECT_TRUE(panel.labels.empty());
        EXPECT_EQ(panel.countCalls, 0);
        // OnStatisticsReady has started an analysis too; its result runs here and does not stay
        // queued for the next round.
        Deliver();
    }
    // Counts without months: the graph keeps its loading text.
    prefs->SetDashboardCache(LR"({"c":"1","t":"2","r":"3","h":{}})");
    panel = RecordingPanel();
    model->OnStatisticsReady();
    EXPECT_TRUE(panel.message.empty());
    EXPECT_EQ(panel.counts[2], 3);
}

TEST_F(DashboardModelTest, WithoutABackupListTheWorkerFetchesIt)
{
    prefs->SetBackupListCache(L"");
    model->StartStatsThread(true);
    Deliver();
    EXPECT_EQ(cloud->script.Count("GetBackupList"), 1);
    EXPECT_EQ(panel.heading, L"No Backups");
}

TEST_F(DashboardModelTest, LeavingBeforeTheWorkersAnswerRunsNoHandler)
{
    // The dashboard destroyed, or the navigation gone elsewhere, before the
    // posted result runs.
    for (const bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed);
        prefs->SetKey65(1);
        auto leaving = std::make_unique<RecordingPanel>();
        // Declared before it is filled, because the callback captures the pointer by reference and
        // must see null after the reset. Declared after leaving, it is also destroyed before the
        // panel.
        std::unique_ptr<CDashboardModel> gone;
        gone = std::make_unique<CDashboardModel>(*leaving, [&gone]() -> IDashboardResults* { return gone.get(); });
        gone->InitialUpdate();
        ASSERT_TRUE(WaitForDashboardWorkers(kGuard));
        // The statistics result is posted but has not run: the moment at which the dashboard has
        // to go away.
        ASSERT_EQ(dispatcher.Loop().QueuedCount(), 1u);
        if (destroyed) {
            gone.reset();
            leaving.reset();
        } else {
            prefs->SetKey65(0);
        }
        dispatcher.Loop().RunPending();
        // A handler would have started an analysis; waiting for it makes the empty queue below
        // conclusive.
        ASSERT_TRUE(WaitForDashboardWorkers(kGuard));
        // No handler ran, so no analysis was started either.
        EXPECT_EQ(dispatcher.Loop().QueuedCount(), 0u);
        if (!destroyed) {
            EXPECT_EQ(leaving->calls, 0);
        }
    }
}

TEST_F(DashboardModelTest, WithoutCloudOnlyTheReviewAndWhileASwitchWaitsNothing)
{
    auto& session = CSessionState::GetInstance();
    session.localDashboard = 1;
    model->InitialUpdate();
    EXPECT_TRUE(panel.local);
    // One delivery is enough, as no statistics result has to come before the analysis.
    Deliver();
    EXPECT_EQ(cloud->script.Count("GetDashboardRecords"), 0);
    EXPECT_EQ(panel.rows[1].text, L"1 out of 5 Web Logins");

    session.localDashboard = 0;
    session.cloudSwitchPending = 1;
    panel = RecordingPanel();
    model->InitialUpdate();
    // The wait rules out a worker that is merely late.
    ASSERT_TRUE(WaitForDashboardWorkers(kGuard));
    EXPECT_EQ(dispatcher.Loop().QueuedCount(), 0u);
    EXPECT_EQ(cloud->script.Count("GetDashboardRecords"), 0);
    EXPECT_EQ(panel.calls, 0);
}

TEST_F(DashboardModelTest, AdvancedAnalysisResetsTheRowsAndJudgesByTheEstimator)
{
    model->OnAdvancedAnalysis();
    // Checked before Deliver: the rows are reset at once and hold the placeholder until the
    // worker's result replaces them.
    EXPECT_FALSE(panel.advancedShown);
    for (const HealthRow& row : panel.rows) {
        EXPECT_EQ(row.text, kCalculatingText);
        EXPECT_EQ(row.percent, 0);
        EXPECT_EQ(row.count, 0);
    }
    Deliver();
    EXPECT_EQ(CSessionState::GetInstance().checkWeakPasswords, 1);
    EXPECT_EQ(panel.rows[0].text, L"2 out of 5 Web Logins");
}

TEST_F(DashboardModelTest, ConcurrentAnalysesWhileTheWindowThreadDeletesRecords)
{
    const auto db = GetCurrentDatabase();
    CTypeItem* webType = WebLogins(*db).front()->GetTypeItem();
    std::vector<std::unique_ptr<CRecord>> added;
    for (int i = 0; i < 100; ++i) {
        auto record = std::make_unique<CRecord>();
        std::int32_t duid = 1'900'000'000 + i;
        // The list does not hold the new records yet, so it cannot show a clash among them. Steps
        // of 1000 prevent one: i is below 100, so the last three digits stay different.
        while (db->GetRecordList().FindByDUID(duid) != nullptr)
            duid += 1000;
        record->SetLocalId(duid);
        record->SetTypeItem(webType);
        // 34 records (i = 0, 3, ... 99) get the short password; the other 66 share one and so
        // repeat it.
        ASSERT_TRUE(record->SetFieldValue(kWebLoginPasswordField, i % 3 == 0 ? L"short" : L"Shared-Pass-1"));
        added.push_back(std::move(record));
    }
    ASSERT_TRUE(db->InsertRecords(added, true));

    std::vector<CRecord*> logins = WebLogins(*db);
    // Ten go in a pass: the fixture's five and the 100 added make 105, which shrink to 5 in ten
    // passes.
    while (logins.size() > 5) {
        model->OnAdvancedAnalysis();
        model->OnStatisticsReady(); // a second analysis beside the first
        // Deletes while the analyses may still be running, so a result can refer to records that
        // are gone when Deliver handles it.
        for (int i = 0; i < 10 && !logins.empty(); ++i) {
            ASSERT_TRUE(db->DeleteRecords({logins.back()}));
            logins.pop_back();
        }
        Deliver(2);
        // Every listed record is alive in the vault.
        for (const auto& list : {db->GetRepeatedPasswordList(), db->GetWeakPasswordList()})
            for (CRecord* record : list)
                ASSERT_EQ(db->GetRecordList().FindByDUID(record->GetLocalId()), record);
    }
}

} // namespace
