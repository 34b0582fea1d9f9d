#pragma once

#include <chrono>
#include <functional>

struct PasswordHealthIds;

// What the dashboard does with the results of its two workers.
class IDashboardResults {
public:
    virtual ~IDashboardResults() = default;
    // The statistics (key57) and the backup list (key58) are cached.
    virtual void OnStatisticsReady() = 0;
    virtual void OnPasswordHealthReady(const PasswordHealthIds& ids) = 0;
};

// Finds the dashboard again on the window thread; null once it is gone. A
// worker keeps the finder, never the dashboard: its result is posted through
// the dispatcher and handed over only when, at delivery, the navigation still
// shows the dashboard (key65 is 1) and the finder finds it.
using DashboardFinder = std::function<IDashboardResults*()>;

// The statistics worker asks the service for the dashboard's statistics,
// which the cloud client caches in key57, and fetches the backup list into
// key58 while none is cached. One runs at a time: while one runs, a start
// only points its report at `report` (when given) and returns false. Without
// a finder the worker only refreshes the caches.
bool StartStatisticsWorker(DashboardFinder report);
bool IsStatisticsWorkerRunning();

// The password review of the current vault's web logins: copies taken under
// the vault's lock, judged without it (by the strength estimator when
// `advanced`), one analysis at a time; the result is the records' DUIDs.
void StartPasswordHealthWorker(DashboardFinder report, bool advanced);

// Waits until no dashboard worker runs (tests, and the end of the program);
// false when one still runs after `wait`.
[[nodiscard]] bool WaitForDashboardWorkers(std::chrono::milliseconds wait);
