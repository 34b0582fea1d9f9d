/*
 * Runs the dashboard's slow work on detached threads and posts the results to the window thread.
 * Each thread is counted from before its start until its work returns, which lets the program wait
 * for all of them. Statistics share one slot that holds the running flag and the current finder,
 * while password reviews may be started repeatedly and queue on a lock. Both deliver through
 * PostToDashboard, which looks for the dashboard only at the moment of delivery.
 */
#include "records/DashboardWork.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "controls/AppLocks.h"
#include "controls/MainCommands.h"
#include "cloud/CloudClient.h"
#include "session/SessionState.h"
#include "platform/Dispatcher.h"
#include "platform/FileLog.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "storage/PasswordHealth.h"

namespace {

// The dashboard workers that have not ended yet.
class CWorkerCount {
public:
    static CWorkerCount& Get()
    {
        // One counter for the program, created at first use; C++ makes this initialisation
        // thread-safe.
        static CWorkerCount count;
        return count;
    }
    void Begin()
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    void End()
    {
        std::lock_guard lock(m_mutex);
        if (--m_running == 0)
            m_idle.notify_all();
    }
    bool WaitIdle(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before waiting, so with nothing running this returns true at
        // once, and a spurious wake-up does not end the wait. After the time is up the result is
        // false if a worker still counts.
        return m_idle.wait_for(lock, wait, [this] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
};

// Starts `work` on a thread of its own, counted until it ends.
template <typename Work> void Launch(Work work)
{
    // Counted before the thread exists: if the thread counted itself, WaitIdle could see 0 between
    // the start and the first line of the work.
    CWorkerCount::Get().Begin();
    try {
        std::thread([work = std::move(work)]() mutable {
            work();
            CWorkerCount::Get().End();
        }).detach();
    } catch (const std::system_error&) {
        // No thread was created to call End, so the count is taken back here; otherwise WaitIdle
        // would run into its time limit.
        CWorkerCount::Get().End();
        LogPrintf("A dashboard worker could not be started");
    }
}

bool DashboardShown()
{
    return CAppPrefMgr::GetInstance()->GetPrefs()->GetKey65() == static_cast<int>(NavMode::Dashboard);
}

// Posts `deliver` with the dashboard that the finder finds at delivery.
template <typename Deliver> void PostToDashboard(DashboardFinder report, Deliver deliver)
{
    if (!report)
        return;
    // The check and the lookup belong inside the posted function: the user may leave or close the
    // dashboard between the post and its delivery.
    GetDispatcher()->Post([report = std::move(report), deliver = std::move(deliver)] {
        if (!DashboardShown())
            return;
        if (IDashboardResults* dashboard = report())
            deliver(*dashboard);
    });
}

// The one statistics worker and whom it reports to.
struct StatisticsSlot {
    std::mutex mutex;
    bool running = false;
    DashboardFinder report;

    static StatisticsSlot& Get()
    {
        static StatisticsSlot slot;
        return slot;
    }
};

void RunStatistics()
{
    // Without a client nothing is fetched, but the report still goes out and the dashboard shows
    // what is cached.
    if (const auto client = GetCloudClient()) {
        (void)client->GetDashboardRecords();
        if (CAppPrefMgr::GetInstance()->GetPrefs()->GetBackupListCache().empty())
            (void)client->GetBackupList();
    }
    DashboardFinder report;
    {
        // Taking the finder and clearing the flag under one lock leaves no gap: a concurrent start
        // either stores its finder before this point and is served by this run, or sees `running`
        // false and starts a new worker.
        auto& slot = StatisticsSlot::Get();
        std::lock_guard lock(slot.mutex);
        report = std::move(slot.report);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly; a
        // later start without a finder must not inherit an old one.
        slot.report = nullptr;
        slot.running = false;
    }
    PostToDashboard(std::move(report), [](IDashboardResults& dashboard) { dashboard.OnStatisticsReady(); });
}

} // namespace

bool StartStatisticsWorker(DashboardFinder report)
{
    auto& slot = StatisticsSlot::Get();
    {
        std::lock_guard lock(slot.mutex);
        // A later dashboard takes over the running worker's report.
        if (report)
            slot.report = std::move(report);
        // Tested after the finder is stored, so a second start still redirects the report. A start
        // without a finder leaves the earlier one in place.
        if (slot.running)
            return false;
        slot.running = true;
    }
    Launch([] { RunStatistics(); });
    return true;
}

bool IsStatisticsWorkerRunning()
{
    auto& slot = StatisticsSlot::Get();
    std::lock_guard lock(slot.mutex);
    return slot.running;
}

void StartPasswordHealthWorker(DashboardFinder report, bool advanced)
{
    // The database is fetched while the capture is built, on the calling thread, so the review
    // covers the vault that was current at the start.
    Launch([report = std::move(report), advanced, db = GetCurrentDatabase()]() mutable {
        // Held until the lambda ends, thus across the copying, the analysis and the post. When it
        // is refused, no result is delivered.
        const CDatabaseWork work = db->BeginWork();
        if (!work)
            return;
        PasswordHealthIds ids;
        {
            // Covers the flag, the copies and the judging together, so two reviews with different
            // rules cannot mix. It is released before the result is posted.
            std::lock_guard analysis(AppLocks::Get().dashboard);
            // The rechecks of the record list judge by the same rule.
            CSessionState::GetInstance().checkWeakPasswords = advanced ? 1 : 0;
            const std::vector<WebLoginCopy> copies = db->CopyWebLogins();
            ids = AnalyzeWebLogins(copies, advanced ? PasswordStrengthRule::Thorough : PasswordStrengthRule::Quick);
        }
        PostToDashboard(std::move(report),
                        [ids = std::move(ids)](IDashboardResults& dashboard) { dashboard.OnPasswordHealthReady(ids); });
    });
}

bool WaitForDashboardWorkers(std::chrono::milliseconds wait)
{
    return CWorkerCount::Get().WaitIdle(wait);
}
