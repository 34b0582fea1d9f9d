#pragma once

#include <cstdint>
#include <optional>

#include "controls/MainCommands.h"
#include "app/Navigation.h"
#include "security/SyncSettings.h"

// The panes the main window's middle and right columns can show.
enum class PaneKind {
    RecordList,
    RecordDetails,
    Dashboard,
    Backups,
    SettingsList,
    SettingsGeneral,
    SettingsSync,
    SettingsAccount,
    CategoriesList,
    CategoryDetails,
    TypesList,
    TypesDetails,
};

// What a navigation mode shows: the middle pane, and the right column with its
// pane and the record toolbar row under it.
struct ViewLayout {
    PaneKind middle = PaneKind::RecordList;
    bool rightColumn = true;
    std::optional<PaneKind> right; // replaced when set
    bool toolbarRow = true;
    bool operator==(const ViewLayout&) const = default;
};
// Settings show the page `settingsPage` (0 to 2).
ViewLayout LayoutOfMode(NavMode mode, int settingsPage = 0);
// The settings page's pane; nothing for a page other than 0 to 2.
std::optional<PaneKind> SettingsPagePane(int page);

// Results of the switch-to-cloud dialog.
inline constexpr int kSwitchToCloudAnswer = 1098;
inline constexpr int kLimitedModeAnswer = 1092;

// What the view switching needs of the main window.
class IMainViewHost {
public:
    virtual ~IMainViewHost() = default;
    // Destroy the column's pane and put a new one of `kind` there; false when
    // it could not be made.
    virtual bool PlaceMiddlePane(PaneKind kind) = 0;
    virtual bool PlaceRightPane(PaneKind kind) = 0;
    virtual void ShowRightColumn(bool show) = 0;
    virtual void ShowToolbarRow(bool show) = 0;
    virtual void ReportSplitterError() = 0;
    // After the panes of `mode` are placed: the view's own set-up (toolbar,
    // list, audit mode or settings page in `argument`, focus). The records
    // view opens the record with the DUID `recordDuid` when its list shows
    // it, else the list's own choice.
    virtual void SetUpView(NavMode mode, int argument, std::int32_t recordDuid) = 0;
    // The DUID of the record the records view has open (0: none).
    virtual std::int32_t OpenRecordDuid() = 0;
    // The editor of the right column (records, categories and types views):
    // whether it is editing, and whether its edits may be left (it asks to
    // save them; false when the person stays). Without an editor: not
    // editing, and it may be left.
    virtual bool IsEditorEditing() = 0;
    virtual bool EditorMayBeLeft() = 0;
    virtual void SelectNavigationRow() = 0;
    // The switch-to-cloud dialog: 1098, 1092 or anything else for closed.
    virtual int AskSwitchToCloud() = 0;
    // Ends the program without asking about edits.
    virtual void CloseDiscardingEdits() = 0;
    virtual void StartCloudSync(bool full) = 0;
};

// The view switching of the main window, without windows: each switch asks the
// current editor first, runs the activation check where the view needs it,
// sets the mode and lays the columns out.
class CMainViews {
public:
    CMainViews(IMainViewHost& host, CNavigationModel& navigation) : m_host(host), m_navigation(navigation) {}

    bool ShowRecordsView(int auditMode);
    void ShowDashboardView();
    void ShowBackupView(bool selectRow);
    void ShowSettingsView(int page);
    void ShowSettingsPage(int page);
    void ShowCategoriesView();
    void ShowTypesView();

    bool CanLeaveCurrentView();
    bool IsEditing();
    CloudSwitch SwitchToCloudSync();

private:
    bool Enter(bool checkActivation);
    void Apply(const ViewLayout& layout);
    void ShowItemEditorView(NavMode mode);

    IMainViewHost& m_host;
    CNavigationModel& m_navigation;
    // The record open when the records view was last left: its panes are
    // made anew on return, and the record is found again by DUID.
    std::int32_t m_recordDuid = 0;
};
