#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include <wx/frame.h>

#include "app/ColumnLayout.h"
#include "app/MainViews.h"
#include "app/StartupServices.h"
#include "records/IconKeywordTable.h"

class CAnchorPane;
class CExBaseItem;
class CColumnSplitter;
class CMainViewHost;
class CRecord;
class CTopBar;
class IRecordDetailsView;
class IItemEditorView;
class IRecordListView;
class IRecordToolbarView;
class wxMenu;

// The program's one top-level window: the top bar with the application menu,
// and three columns (navigation | middle | right) in two splitters; the right
// column is its pane over the record toolbar row, whose boundary is fixed.
// Every command of the menu, the keys and the toolbar arrives here, and so do
// the results of background work, as calls on the window thread.
class CMainFrame : public wxFrame, public IStartupFrame, public INavigationTarget {
public:
    struct Options {
        int scaleX = 0; // 0: from the screen's DPI
        int scaleY = 0;
    };
    explicit CMainFrame(Options options);
    CMainFrame();
    ~CMainFrame() override;

    // What start-up asks of the frame.
    void ShowAndFocus() override;
    void StartCloudSync(bool full) override;
    void StartWiFiSync() override;
    void ResetIdleTimer() override;

    // Public operations other windows use.
    void NewItem();
    void NewRecord();
    void NewType();
    void NewCategory();
    void ShowRecordDetails(CRecord* record);
    // Rebuilds the record list after records changed and selects `record`
    // (or keeps the selection by DUID).
    void RefreshRecordList(const CRecord* record);
    // Flips the favourite flag of the record with that DUID and writes it;
    // false (nothing changed) when it could not be written.
    bool SetRecordFavourite(int duid);
    // Whether unsaved edits of the editor shown may be left: it asks to
    // save them; false when the person stays.
    bool CanLeaveCurrentView();
    bool IsEditing();
    IRecordListView* GetRecordListView() const;
    IRecordToolbarView* GetRecordToolbar() const;
    // The details form in the right column, when the records view shows.
    IRecordDetailsView* GetRecordDetailsView() const;
    // The editor of the right column, when the view shown has one.
    IItemEditorView* GetItemEditor() const;

    // Commands on the item shown and on the checked records, from the record
    // toolbar and the list's select mode. The record commands (and sharing)
    // fill them; until then they do nothing.
    virtual void SaveCurrentItem();
    virtual void CancelCurrentEdit();
    virtual void DeleteCurrentItem();
    virtual void DeleteSelectedRecords();
    virtual void DuplicateSelectedRecord();
    virtual void ToggleMakeLocal();
    virtual void ShareSelectedRecord();
    virtual void ShareSelectedRecords();
    void ShowItemDetails(CExBaseItem* item);
    int GetDetailsColumnWidth() const;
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
    void FocusRecordList();
    void ShowStartRecord();
    // Offered by the dashboard and backup views.
    CloudSwitch SwitchToCloudSync();
    // Keeps only the newest local backups; called after a backup was made.
    void PruneOldBackups();
    // The closing backup; comes with the backup commands.
    void MakeBackup();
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
    void SetBusy(bool busy) { m_bBusy = busy; }
    bool IsBusy() const { return m_bBusy; }
    void OnAccountPanelChanged();
    void OnLoginCompleted(int result, bool reportErrors);
    void OnSyncMethodChanged();
    void OnLock();
    void OnSendChangesFinished();
    void StartSendChanges();
    // Before an update is installed: true when the records were exported.
    bool ExportBeforeUpdate();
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
    void OnBackup();
    void OnRestore();
    void OnDeDupe();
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
    wxWindow* GetMiddlePane() const;
    wxWindow* GetRightPane() const { return m_pRightPane; }
    wxWindow* GetToolbarRow() const { return m_pToolbarRow; }
    // Puts `pane` (a child of the splitter) in a column of splitter A or B, or
    // in the right column above the toolbar; the old pane is destroyed. A null
    // pane (its creation failed) is told to the person and returns false.
    bool ReplacePane(CColumnSplitter& splitter, int column, wxWindow* pane);
    bool ReplaceRightPane(wxWindow* pane);
    void ShowToolbarRow(bool show);
    wxWindow* GetRightColumn() const { return m_pRightColumn; }

    const CColumnLayout& GetLayout() const { return *m_layout; }
    // Suggests icons from descriptions; filled once at construction.
    const CIconKeywordTable& GetIconKeywords() const { return m_IconKeywords; }

private:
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
    bool m_bLayoutReady = false;
    bool m_bBusy = false;
    bool m_bLocked = false;
    bool m_placementRestored = false;
    bool m_bDiscardEditsOnClose = false;
    bool m_bClosing = false;
    wxRect m_normalRect;
    CNavigationModel m_navigation;
    std::unique_ptr<IMainViewHost> m_viewHost;
    std::unique_ptr<CMainViews> m_views;
    std::unique_ptr<CClickFilter> m_clickFilter;
};

// The application menu, built from its table.
std::unique_ptr<wxMenu> BuildAppMenu();

// The main frame as start-up makes it.
IStartupFrame* MakeMainFrame();
