#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/DashboardWork.h"

class CDatabaseObj;

// What the dashboard model sets on its window.
class IDashboardPanel {
public:
    virtual ~IDashboardPanel() = default;
    virtual void SetGraphData(const std::vector<std::string>& labels, const std::vector<int>& values) = 0;
    virtual void SetGraphMessage(const std::wstring& text) = 0;
    virtual void SetCounts(std::int64_t categories, std::int64_t types, std::int64_t records) = 0;
    // Row 0 repeated, 1 weak, 2 old: its result text and its ring.
    virtual void SetHealthRow(int row, const std::wstring& text, int percent, int count) = 0;
    virtual void ShowAdvancedAnalysis(bool show) = 0;
    virtual void SetBackups(const std::wstring& heading, const std::wstring& lines) = 0;
    // Only the health block, moved up under the title.
    virtual void LayoutWithoutCloud() = 0;
};

// One row of the password review as the dashboard shows it.
struct HealthRow {
    std::wstring text;
    int percent = 0;
    int count = 0;
};

// Makes the vault's review lists from an analysis (records found by DUID)
// and gives the rows repeated, weak and old.
std::array<HealthRow, 3> ApplyPasswordHealth(CDatabaseObj& db, const PasswordHealthIds& ids);

// The dashboard's decisions, without its window: which workers start when,
// and what their results show.
class CDashboardModel : public IDashboardResults {
public:
    // `self` finds this model again when a worker's result arrives.
    CDashboardModel(IDashboardPanel& panel, DashboardFinder self);

    // Once, when the window is made: without cloud only the health block and
    // an analysis at once; otherwise the statistics first, unless a switch to
    // cloud waits for its first sync.
    void InitialUpdate();
    // With `notify` the statistics come back to this dashboard.
    void StartStatsThread(bool notify);
    // Again, by the strength estimator; once per visit.
    void OnAdvancedAnalysis();
    void ShowBackups();

    void OnStatisticsReady() override;
    void OnPasswordHealthReady(const PasswordHealthIds& ids) override;

    bool IsInitialised() const { return m_initialised; }

private:
    IDashboardPanel& m_panel;
    DashboardFinder m_self;
    bool m_initialised = false;
};
