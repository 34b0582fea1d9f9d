#pragma once

#include <span>
#include <string_view>

#include "controls/MainCommands.h"

// The entries of the navigation column and what a click on each does.
enum class NavAction {
    ShowRecords,
    ShowDashboard,
    ShowBackup,
    ShowSettings,
    ShowCategories,
    ShowTypes,
    OpenSupportPage,
    OpenAssistantPage,
    OpenFeedbackPage,
    LockNow,
    Nothing,
};

struct NavEntry {
    std::wstring_view text;
    int imageId; // PNG resource
    NavAction action;
};

// Eleven entries, in list order; the first six are the views of modes 0 to 5.
std::span<const NavEntry> NavigationEntries();

// What the entries call: the main window's views and its lock.
class INavigationTarget {
public:
    virtual ~INavigationTarget() = default;
    // False when the current view may not be left.
    virtual bool ShowRecordsView(int auditMode) = 0;
    virtual void ShowDashboardView() = 0;
    virtual void ShowBackupView(bool selectRow) = 0;
    virtual void ShowSettingsView(int page) = 0;
    virtual void ShowCategoriesView() = 0;
    virtual void ShowTypesView() = 0;
    // Posted, so that the lock runs after the click is over.
    virtual void PostLock() = 0;
};

// The navigation mode (which view the main window shows), kept in key65 too,
// where workers read whether their view is still shown.
class CNavigationModel {
public:
    int GetNavMode() const { return m_mode; }
    // Only the six modes are stored; other values are ignored.
    void SetNavMode(int mode);

    // Runs the entry's action; returns the entry to select afterwards, which is
    // always the mode's: an action never stays selected and a refused switch
    // leaves the old entry.
    int OnEntryChosen(int index, INavigationTarget& target);

private:
    int m_mode = static_cast<int>(NavMode::Records);
};

// The navigation column's width is kept when it is not the design width.
constexpr int kNavigationDesignWidth = 180;
constexpr bool ShouldKeepNavigationWidth(int width)
{
    return width != kNavigationDesignWidth;
}

// The height the navigation column needs: every entry with its padding, then
// the account panel and the sync strip below the list.
int NavigationMinimumHeight(int entryCount, int entryHeight, int entryPadding, int scaleY, int accountPanelHeight,
                            int syncStripHeight);
