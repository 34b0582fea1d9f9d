#pragma once

#include <functional>

// The main frame makes the dashboard for the Dashboard entry and hands it
// the views it opens.
struct DashboardLinks {
    // "View & Fix": the record list in review mode 1 (repeated), 2 (weak) or
    // 3 (old); false when the current view may not be left.
    std::function<bool(int auditMode)> showRecordsView;
    // "View": the cloud backups, with the navigation row selected.
    std::function<void(bool selectRow)> showBackupView;
};

// The dashboard window as the main frame calls it.
class IDashboardView {
public:
    virtual ~IDashboardView() = default;
    // Fetches the statistics again; with `notify` this dashboard shows them
    // (the end of the first cloud sync after a switch to cloud).
    virtual void StartStatsThread(bool notify) = 0;
};
