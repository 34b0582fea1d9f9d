/*
 * Holds the rows of the navigation column and turns a click on one into a call on the main
 * window's views, the cloud client or the lock. OnEntryChosen looks the row's action up in the
 * table, runs it and then reports the current mode, which a view changes through SetNavMode once
 * it really switches. The mode lives in the model and is copied to key65.
 */
#include "app/Navigation.h"

#include <array>

#include "cloud/CloudClient.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

namespace {

// OnEntryChosen returns a mode as the row to select, so the first six rows have to stay at the
// positions of modes 0 to 5.
constexpr std::array kNavEntries{
    NavEntry{L"Tarnwick Vault", 392, NavAction::ShowRecords},
    NavEntry{L"Dashboard", 385, NavAction::ShowDashboard},
    NavEntry{L"Tarnwick Backup", 391, NavAction::ShowBackup},
    NavEntry{L"Settings", 390, NavAction::ShowSettings},
    NavEntry{L"Edit Categories", 386, NavAction::ShowCategories},
    NavEntry{L"Edit Types", 387, NavAction::ShowTypes},
    NavEntry{L"Help Center", 388, NavAction::OpenSupportPage},
    NavEntry{L"Assistant", 482, NavAction::OpenAssistantPage},
    NavEntry{L"Feedback", 483, NavAction::OpenFeedbackPage},
    NavEntry{L"Lock Now", 392, NavAction::LockNow},
    NavEntry{L"", 474, NavAction::Nothing},
};

} // namespace

std::span<const NavEntry> NavigationEntries()
{
    return kNavEntries;
}

void CNavigationModel::SetNavMode(int mode)
{
    // Tested before both writes, so the member and key65 keep the same old mode when a value is
    // refused.
    if (mode < static_cast<int>(NavMode::Records) || mode > static_cast<int>(NavMode::Types))
        return;
    m_mode = mode;
    CAppPrefMgr::GetInstance()->GetPrefs()->SetKey65(mode);
}

int CNavigationModel::OnEntryChosen(int index, INavigationTarget& target)
{
    // The sign is tested before the cast, since -1 would become a huge index. An index outside the
    // table runs nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < kNavEntries.size()) {
        switch (kNavEntries[static_cast<std::size_t>(index)].action) {
        case NavAction::ShowRecords:
            (void)target.ShowRecordsView(0);
            break;
        case NavAction::ShowDashboard:
            target.ShowDashboardView();
            break;
        case NavAction::ShowBackup:
            target.ShowBackupView(true);
            break;
        case NavAction::ShowSettings:
            target.ShowSettingsView(0);
            break;
        case NavAction::ShowCategories:
            target.ShowCategoriesView();
            break;
        case NavAction::ShowTypes:
            target.ShowTypesView();
            break;
        case NavAction::OpenSupportPage:
            GetCloudClient()->OpenSupportPage();
            break;
        case NavAction::OpenAssistantPage:
            GetCloudClient()->OpenAssistantPage();
            break;
        case NavAction::OpenFeedbackPage:
            GetCloudClient()->OpenFeedbackPage();
            break;
        case NavAction::LockNow:
            target.PostLock();
            break;
        case NavAction::Nothing:
            break;
        }
    }
    // Read only after the action: choosing Settings (row 3) in mode 0 returns 3 when the switch
    // went through and 0 when it was refused.
    return m_mode;
}

int NavigationMinimumHeight(int entryCount, int entryHeight, int entryPadding, int scaleY, int accountPanelHeight,
                            int syncStripHeight)
{
    // Only the rows are scaled; the two panel heights must come in already scaled. With 11 rows of
    // 20, padding 2 and scale 2, the rows take 11 * 24 * 2 = 528.
    return entryCount * (entryHeight + 2 * entryPadding) * scaleY + accountPanelHeight + syncStripHeight;
}
