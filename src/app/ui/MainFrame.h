#pragma once

// The main window, one class over several files by concern: view switching,
// refreshes and close (MainFrameViews.cpp), the command table and the menu
// (MainFrameCommands.cpp), commands on records (MainFrameRecordCommands.cpp),
// export and import (MainFrameExchange.cpp), account and tool commands
// (MainFrameTools.cpp), background results and the idle lock
// (MainFrameBackground.cpp), the update check (MainFrameUpdate.cpp). The
// decisions are in the window-free models of src/app; the feature windows it
// makes reach it only through small interfaces it implements or hands them
// (IRecordsHost; ISettingsHost, SettingsWindows.h). It keeps no pane pointer:
// it finds its panes in what the columns hold.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/weakref.h>

#include "app/BusyWork.h"
#include "app/ColumnLayout.h"
#include "app/ExchangeCommands.h"
#include "app/MainViews.h"
#include "app/StartupServices.h"
#include "platform/UIServices.h"
#include "records/IconKeywordTable.h"
#include "records/ui/RecordsHost.h"

class CAnchorPane;
class CExBaseItem;
class ICloudSyncViews;
class CColumnSplitter;
class CMainViewHost;
class CRecord;
class CTopBar;
class CUpdateChecker;
struct UpdateCheckResult;
class wxTimer;
class IRecordDetailsView;
class IFileChooser;
class IItemEditorView;
class IRecordListView;
class IRecordToolbarView;
class wxColour;
class wxMenu;

// The program's one top-level window: the top bar with the application menu,
// and three columns (navigation | middle | right) in two splitters; the right
// column is its pane over the record toolbar row, whose boundary is fixed.
// Every command of the menu, the keys and the toolbar arrives here, and so do
// the results of background work, as calls on the window thread.
class CMainFrame : public wxFrame, public IStartupFrame, public INavigationTarget, public IRecordsHost {
public:
    struct Options {
        int scaleX = 0; // 0: from the screen's DPI
        int scaleY = 0;
        // False leaves the record, category, type and dashboard columns and
        // the toolbar row empty: window tests of the frame alone.
        bool recordsView = true;
    };
    explicit CMainFrame(Options options);
    // With the cloud backups view and the share dialogs; without them the
    // frame shows a placeholder and shares nothing.
    CMainFrame(Options options, std::shared_ptr<ICloudSyncViews> cloudSyncViews);
    CMainFrame();
    ~CMainFrame() override;

    // What start-up asks of the frame.
    void ShowAndFocus() override;
    void StartCloudSync(bool full) override;
    void StartWiFiSync() override;
    void ResetIdleTimer() override;

    // Public operations other windows use.
    void NewItem() override;
    void NewRecord();
    void NewType();
    void NewCategory();
    void ShowRecordDetails(CRecord* record) override;
    // True when the details form shows this record, not in an edit.
    bool ShowsRecordDetails(const CRecord* record) const override;
    // Rebuilds the record list after records changed and selects `record`
    // (or keeps the selection by DUID).
    void RefreshRecordList(const CRecord* record) override;
    // Flips the favourite flag of the record with that DUID and writes it;
    // false (nothing changed) when it could not be written.
    bool SetRecordFavourite(const RecordRef& record) override;
    // Whether unsaved edits of the editor shown may be left: it asks to
    // save them; false when the person stays.
    bool CanLeaveCurrentView() override;
    bool IsEditing();
    IRecordListView* GetRecordListView() const;
    IRecordToolbarView* GetRecordToolbar() const;
    // The details form in the right column, when the records view shows.
    IRecordDetailsView* GetRecordDetailsView() const;
    // The editor of the right column, when the view shown has one.
    IItemEditorView* GetItemEditor() const;

    // Commands on the item shown and on the checked records, from the record
    // toolbar and the list's select mode (MainFrameRecordCommands.cpp).
    void SaveCurrentItem() override;
    void CancelCurrentEdit() override;
    void DeleteCurrentItem() override;
    void DeleteSelectedRecords() override;
    void DuplicateSelectedRecord() override;
    void ToggleMakeLocal() override;
    void ShareSelectedRecord() override;
    void ShareSelectedRecords() override;
    void ShowItemDetails(CExBaseItem* item) override;
    int GetDetailsColumnWidth() const override;
    // Backup and Restore back at their places in the application menu.
    void AddBackupRestoreButtons();

    int GetNavMode() const { return m_navigation.GetNavMode(); }
    // Also stored in the preferences, where workers read it.
    void SetNavMode(int mode) { m_navigation.SetNavMode(mode); }

    // The views of the navigation entries. Each asks the current editor
    // first; the audit mode of the records view is 0 for the normal list.
    bool ShowRecordsView(int auditMode) override;
    void ShowDashboardView() override;
    void ShowBackupView(bool selectRow) override;
    void ShowSettingsView(int page) override;
    void ShowSettingsPage(int page);
    void ShowCategoriesView() override;
    void ShowTypesView() override;
    void PostLock() override;
    void RefreshTypeList(CExBaseItem* type);
    void RefreshCategoryList(CExBaseItem* category);
    void RefreshNavigationPane();
    void FocusListColumn() override;
    void ShowStartRecord();
    // Offered by the dashboard and backup views.
    CloudSwitch SwitchToCloudSync();
    // Keeps only the newest local backups; called after a backup was made.
    void PruneOldBackups();
    // The close after a cancelled unlock or password update: edits go
    // unasked.
    void CloseDiscardingEdits();
    // The navigation column's width when it is not the design width.
    void KeepNavigationWidth(int width);
    CAnchorPane* GetAnchorPane() const;
    // Run before the process ends with a worker that outlived the close:
    // what the application's exit does that touches no vault.
    static void SetAbandonedExitSteps(std::function<void()> steps);

    // Results of background work, posted through the dispatcher.
    void OnPhoneSyncStarted(int session);
    void OnPhoneSyncEnded(int session, bool success);
    void OnCloudSyncCompleted();
    void OnRefreshRecordListRequest();
    void OnCheckUserCompleted();
    // A phone sync, an import or a duplicate removal starts or ends; the
    // idle lock waits while any runs.
    void SetBusy(BusyKind kind, bool busy) { m_busy.Set(kind, busy); }
    bool IsBusy() const { return m_busy.Any(); }
    void OnAccountPanelChanged();
    void OnLoginCompleted(int result, bool reportErrors);
    void OnSyncMethodChanged();
    void OnLock();
    void OnSendChangesFinished();
    void StartSendChanges() override;
    // Before an update is installed: true when the records were exported.
    bool ExportBeforeUpdate();
    // The update check on a worker (MainFrameUpdate.cpp). Check For Update
    // shows every answer; the automatic check, when its day has come, shows
    // only a newer version.
    void CheckForUpdate(bool automatic);
    void ShowUpdateResult(const UpdateCheckResult& result);

    // Export, import, backup and restore, and the duplicate removal.
    // Kind 1 comma-separated, 5 TWX or protected archive: the checked records
    // in select mode, else all; true when a file was written.
    bool ExportRecords(int kind, const ExportTarget& target = {});
    // Kind 1 or 13; the worker imports, the vault's copy taken back on failure.
    void ImportRecords(int kind, bool restore);
    // Replaces the file dialogs of export and import (a test names the file);
    // null gives them back.
    static void SetFileChooser(std::shared_ptr<IFileChooser> chooser);
    void OnBackupCommand();
    void OnRestoreCommand();
    void OnDedupe();
    // The local backup (no window is used); false when nothing was written.
    static bool MakeBackup();
    static void StartBackgroundBackup();
    // Runs on a worker: finds, asks on the window thread, deletes; with
    // `post` the changes are then sent and the list refreshed.
    static void DeleteDuplicates(bool post);
    // A link clicked in a field.
    void OpenLink(const std::wstring& text);

    // Commands: one handler per command of the menu, the keys and the toolbar.
    void OnSyncNow();
    void OnLockNow();
    void OnImportTwx();
    void OnImportCsv();
    void OnExportTwx();
    void OnExportCsv();
    void OnImportExportEntry();
    void OnReceivedRecords();
    void OnAbout();
    void OnPrint();
    void OnPrintMultiplePerPage();
    void OnPrintOnePerPage();
    void OnPrintPreview();
    void OnShowAllPasswords();
    void OnCheckForUpdate();
    void OnUserGuide();
    void OnContactSupport();
    void OnDelete();
    void OnFind();
    void OnSelectAll();
    void OnExit();
    void OnNextPane();
    void OnPreviousPane();
    // Delete pressed outside a text field.
    virtual void OnDeleteKey();

    // Account and tool commands, printing, and the small services other panes ask for.
    void ShowReceivedRecords();
    // Both end the program after erasing the local data; the Account
    // settings page calls them.
    void Logout();
    void ResetApplication();
    // In the records view: the checked records, else the current one.
    void PrintRecords(bool onePerPage);
    int GetRecordListHeight() const;
    void ClearSelectMode();
    // What logout and reset call; an empty one does the program's own: the
    // export of every record (TWX file), the unlock sheet in reset mode and
    // the end of the program without the exit's writes.
    struct AccountCommandHooks {
        std::function<std::optional<std::filesystem::path>()> exportAllRecords;
        std::function<bool()> confirmWithUnlock;
        std::function<UIAnswer()> askReset;
        std::function<void()> quit;
    };
    AccountCommandHooks accountHooks;

    // Record commands: the favourite star, web login, search and the
    // frame's own bindings of them.
    void ToggleFavourite();
    // The current record when it is a web login; null otherwise.
    CRecord* GetSelectedWebLogin() const;
    void OpenWebLogin(const CRecord& record);
    void LaunchWebLogin();
    void OnFocusSearch();
    void BindRecordCommands();

    using CommandHandler = void (CMainFrame::*)();
    struct CommandRoute {
        int command;
        CommandHandler handler;
    };
    static std::span<const CommandRoute> CommandRoutes();

    // Columns, for the view switching.
    CColumnSplitter& GetSplitterA() const { return *m_wndSplitterA; }
    CColumnSplitter& GetSplitterB() const { return *m_wndSplitterB; }
    CTopBar& GetTopBar() const { return *m_topBar; }
    wxWindow* GetNavigationPane() const;
    wxWindow* GetMiddlePane() const override;
    wxWindow* GetRightPane() const { return m_pRightPane; }
    wxWindow* GetToolbarRow() const override { return m_pToolbarRow; }
    // Puts `pane` (a child of the splitter) in a column of splitter A or B, or
    // in the right column above the toolbar; the old pane is destroyed. A null
    // pane (its creation failed) is told to the person and returns false.
    bool ReplacePane(CColumnSplitter& splitter, int column, wxWindow* pane);
    bool ReplaceRightPane(wxWindow* pane);
    void ShowToolbarRow(bool show);
    wxWindow* GetRightColumn() const { return m_pRightColumn; }

    const CColumnLayout& GetLayout() const { return *m_layout; }
    // Suggests icons from descriptions; filled once at construction.
    const CIconKeywordTable& GetIconKeywords() const override { return m_IconKeywords; }

    std::shared_ptr<ICloudSyncViews> GetCloudSyncViews() const { return m_cloudSyncViews; }
    // Tests give their own cloud-sync windows.
    void SetCloudSyncViews(std::shared_ptr<ICloudSyncViews> views) { m_cloudSyncViews = std::move(views); }

private:
    std::shared_ptr<ICloudSyncViews> m_cloudSyncViews;
    void CreateViewSwitching();
    class CClickFilter;

    void CreateTopBar();
    void CreateColumns();
    void BindCommands();
    void BindUpdateUI();
    void RestorePlacement();
    void ArrangeColumns();
    void UpdateMinimumSize();
    void MoveFocusBetweenColumns(bool forward);
    void KeepDraggedWidths();
    void KeepNormalRect();

    void OnSize(wxSizeEvent& event);
    void OnShow(wxShowEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCommand(wxCommandEvent& event);
    wxWindow* MakePane(PaneKind kind, wxWindow* parent);
    wxWindow* MakeRecordsPane(PaneKind kind, wxWindow* parent);
    // What a column holds when the frame was built without a view's library.
    static wxWindow* MakeEmptyPane(wxWindow* parent, const wxColour& background);
    void ReportSplitterError();
    void SavePlacementAndWidths();
    void RefreshItemsList(NavMode mode, CExBaseItem* item);
    friend class CMainViewHost;
    // A mouse press anywhere in this window, at a screen point.
    void OnMousePress(const wxPoint& screen);

    int m_scaleX = 1;
    int m_scaleY = 1;
    std::unique_ptr<CColumnLayout> m_layout;
    CIconKeywordTable m_IconKeywords;
    CTopBar* m_topBar = nullptr;
    CColumnSplitter* m_wndSplitterA = nullptr;
    CColumnSplitter* m_wndSplitterB = nullptr;
    wxWindow* m_pRightColumn = nullptr;
    wxWindow* m_pRightPane = nullptr;
    wxWindow* m_pToolbarRow = nullptr;
    bool m_recordsView = true;
    bool m_bLayoutReady = false;
    CBusyWork m_busy;
    bool m_bLocked = false;
    bool m_placementRestored = false;
    bool m_bDiscardEditsOnClose = false;
    bool m_bKeepDetails = false;
    bool m_bClosing = false;
    wxRect m_normalRect;
    // The client area `m_normalRect` was taken with.
    wxSize m_normalClient;
    CNavigationModel m_navigation;
    std::unique_ptr<IMainViewHost> m_viewHost;
    std::unique_ptr<CMainViews> m_views;
    std::unique_ptr<CClickFilter> m_clickFilter;
    std::shared_ptr<const CUpdateChecker> m_updateChecker;
    std::unique_ptr<wxTimer> m_updateTimer;
    bool m_showEveryUpdateAnswer = false;
    void StartAutomaticUpdateChecks();

    // Background work and the idle lock (MainFrameBackground.cpp).
public:
    void StartCheckUser();
    void StopWiFiSync();
    // Re-arms the idle timer for 10 s; its id, or 0 when none was armed.
    int PostponeIdleLock();
    void OnIdleTimer();
    bool IsCloudSyncRunning() const;
    // The unlock sheet of a lock, installed by the window library that has
    // it: true when the person unlocked. Without one nothing locks.
    static void SetLockSheet(std::function<bool(wxWindow* owner)> sheet);

private:
    struct Background;
    Background& GetBackground();
    // The lock once no modal dialog runs: the unlock sheet over the hidden
    // windows, shown again after the unlock.
    void RunLockSheet(std::vector<wxWeakRef<wxWindow>> hidden);
    std::shared_ptr<Background> m_background;
};

// The application menu, built from its table.
std::unique_ptr<wxMenu> BuildAppMenu();

// The main frame as start-up makes it.
IStartupFrame* MakeMainFrame(std::shared_ptr<ICloudSyncViews> cloudSyncViews);
