/*
 * Decides what the dashboard starts and when, and turns finished work into calls on its panel. At
 * first display it starts either the password review or the statistics worker; when statistics
 * arrive, it shows them with the backups and then starts the review. Workers are given the finder
 * `m_self`, so each result comes back through one of the two On...Ready methods. The statistics
 * themselves travel through the preference cache, while the review hands over its record ids
 * directly.
 */
#include "records/DashboardModel.h"

#include <utility>

#include "controls/StringTable.h"
#include "session/SessionState.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "utility/AppUtility.h"
#include "utility/CloudBackupList.h"
#include "records/DashboardStats.h"
#include "records/DashboardTexts.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"
#include "storage/PasswordHealth.h"

std::array<HealthRow, 3> ApplyPasswordHealth(CDatabaseObj& db, const PasswordHealthIds& ids)
{
    db.SetPasswordHealth(ids);
    const std::int32_t webLogins = db.GetWebLoginCount();
    // Read after SetPasswordHealth, since these lists come from the ids just set. Their order here
    // fixes the row order. For 3 repeated passwords among 12 web logins, row 0 becomes "3 out of
    // 12 Web Logins", 25 per cent, count 3.
    const std::size_t counts[] = {db.GetRepeatedPasswordList().size(), db.GetWeakPasswordList().size(),
                                  db.GetOldPasswordList().size()};
    std::array<HealthRow, 3> rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto count = static_cast<std::int64_t>(counts[i]);
        rows[i] = {HealthRowText(count, webLogins), HealthPercent(count, webLogins), static_cast<int>(count)};
    }
    return rows;
}

CDashboardModel::CDashboardModel(IDashboardPanel& panel, DashboardFinder self) : m_panel(panel), m_self(std::move(self))
{
}

void CDashboardModel::InitialUpdate()
{
    auto& session = CSessionState::GetInstance();
    // An advanced analysis leaves this flag at 1, so a new dashboard starts from the quick rule
    // again.
    session.checkWeakPasswords = 0;
    if (session.localDashboard != 0) {
        m_panel.LayoutWithoutCloud();
        StartPasswordHealthWorker(m_self, false);
    } else if (session.cloudSwitchPending == 0) {
        // While a switch to cloud waits for its first sync, the sync's end
        // fetches the statistics instead.
        StartStatsThread(true);
    }
    // Set on each path, also when no worker was started.
    m_initialised = true;
}

void CDashboardModel::StartStatsThread(bool notify)
{
    (void)StartStatisticsWorker(notify ? m_self : DashboardFinder());
}

void CDashboardModel::OnAdvancedAnalysis()
{
    for (int row = 0; row < 3; ++row)
        m_panel.SetHealthRow(row, kCalculatingText, 0, 0);
    m_panel.ShowAdvancedAnalysis(false);
    StartPasswordHealthWorker(m_self, true);
}

void CDashboardModel::ShowBackups()
{
    CloudBackupList list;
    // A list that is missing or unreadable shows as no backups.
    (void)CAppUtility::GetInstance().ParseCloudBackupList(list.fileIds, list.times, list.recordCounts,
                                                          list.lockedFileId);
    const BackupBlockText block = MakeBackupBlockText(list);
    m_panel.SetBackups(block.heading, block.lines);
}

void CDashboardModel::OnStatisticsReady()
{
    // The notification carries no data: the cache is read here, so an earlier reply still shows
    // when the request brought nothing new.
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const DashboardStats stats = ParseDashboardStats(WideToAnsi(prefs->GetDashboardCache()));
    if (stats.state == DashboardStatsState::Read) {
        if (!stats.values.empty())
            m_panel.SetGraphData(stats.labels, stats.values);
        m_panel.SetCounts(stats.categories, stats.types, stats.records);
    } else {
        // Nothing cached, or nothing readable: the counts stay as they were.
        m_panel.SetGraphMessage(MessageText(kMsgDashboardOffline));
    }
    // Backups and review do not depend on the statistics, so they follow even when those were
    // unreadable.
    ShowBackups();
    StartPasswordHealthWorker(m_self, false);
}

void CDashboardModel::OnPasswordHealthReady(const PasswordHealthIds& ids)
{
    const auto db = GetCurrentDatabase();
    const auto rows = ApplyPasswordHealth(*db, ids);
    for (std::size_t i = 0; i < rows.size(); ++i)
        m_panel.SetHealthRow(static_cast<int>(i), rows[i].text, rows[i].percent, rows[i].count);
}
