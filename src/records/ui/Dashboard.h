/*
 * Declares a window with three faces: a scrolled window for wx, IDashboardView for the main frame,
 * and privately the IDashboardPanel that its own model writes to. Because that last base is
 * private, the setters are called through the interface handed to the model and not on the
 * dashboard itself. The widgets are made once in the constructor and afterwards only changed,
 * shown or hidden.
 */
#pragma once

#include <array>
#include <memory>

#include <wx/scrolwin.h>

#include "records/ui/DashboardView.h"
#include "platform/UIServices.h"
#include "records/DashboardModel.h"

class CColorBGButton;
class CGraphCtrl;
class CPercentIndicator;
class wxBoxSizer;
class wxStaticText;
class wxWindow;

// The Dashboard view across the main window's content: "Stats" (the graph of
// the cloud statistics and the counts of categories, types and records),
// "Tarnwick Feedback" (the password review of the web logins) and "Tarnwick
// Backup" (the server's backups). Its decisions are CDashboardModel's.
class CDashboard : public wxScrolledWindow, public IDashboardView, private IDashboardPanel {
public:
    enum {
        kGraphId = 1195,
        kRepeatedRingId = 1196,
        kWeakRingId = 1197,
        kOldRingId = 1198,
        kRepeatedResultId = 1200,
        kWeakResultId = 1202,
        kOldResultId = 1204,
        kCategoriesId = 1213,
        kTypesId = 1214,
        kRecordsId = 1215,
        // The three fix ids must stay consecutive and in this order, since OnButton works out the
        // review mode from the distance to kRepeatedFixId.
        kRepeatedFixId = 1098,
        kWeakFixId = 1099,
        kOldFixId = 1100,
        kAdvancedId = 1096,
        kBackupViewId = 1092,
        kBackupHeadingId = 1207,
        kBackupLinesId = 1209,
        kStatsHeadingId = 1286,
    };

    CDashboard(wxWindow* parent, DashboardLinks links);
    ~CDashboard() override;

    // IDashboardView
    void StartStatsThread(bool notify) override;

    CDashboardModel& GetModel() { return *m_model; }
    CGraphCtrl* GetGraph() const { return m_graph; }
    // Rows count from 0: repeated, weak, old. The index is not checked, here or in GetResult and
    // GetCount.
    CPercentIndicator* GetRing(int row) const { return m_rings[static_cast<std::size_t>(row)]; }
    wxStaticText* GetResult(int row) const { return m_results[static_cast<std::size_t>(row)]; }
    wxStaticText* GetCount(int box) const { return m_counts[static_cast<std::size_t>(box)]; }
    wxStaticText* GetBackupHeading() const { return m_backupHeading; }
    wxStaticText* GetBackupLines() const { return m_backupLines; }
    CColorBGButton* GetAdvancedButton() const { return m_advanced; }
    // The blocks that the layout without cloud hides.
    wxWindow* GetStatsBlock() const { return m_statsBlock; }
    wxWindow* GetBackupBlock() const { return m_backupBlock; }
    wxWindow* GetHealthBlock() const { return m_healthBlock; }

private:
    wxWindow* MakeStatsBlock();
    wxWindow* MakeHealthBlock();
    wxWindow* MakeBackupBlock();
    void OnButton(wxCommandEvent& event);
    void Relayout();

    // IDashboardPanel
    void SetGraphData(const std::vector<std::string>& labels, const std::vector<int>& values) override;
    void SetGraphMessage(const std::wstring& text) override;
    void SetCounts(std::int64_t categories, std::int64_t types, std::int64_t records) override;
    void SetHealthRow(int row, const std::wstring& text, int percent, int count) override;
    void ShowAdvancedAnalysis(bool show) override;
    void SetBackups(const std::wstring& heading, const std::wstring& lines) override;
    void LayoutWithoutCloud() override;

    DashboardLinks m_links;
    // Stays 0 until the constructor registers the window. Posted actions find the dashboard by
    // this id.
    UIWindowId m_windowId = 0;
    // Owned here and given a reference to this window as its panel. As a member it is destroyed
    // before the wx base class deletes the child widgets.
    std::unique_ptr<CDashboardModel> m_model;
    // Factor for pixel sizes: a gap of 16 becomes 32 at a scale of 2.
    int m_scale = 1;
    // The widget pointers from here on do not own anything; wx deletes the children together with
    // their parents.
    CGraphCtrl* m_graph = nullptr;
    std::array<wxStaticText*, 3> m_counts{};
    std::array<CPercentIndicator*, 3> m_rings{};
    std::array<wxStaticText*, 3> m_results{};
    CColorBGButton* m_advanced = nullptr;
    wxStaticText* m_backupHeading = nullptr;
    wxStaticText* m_backupLines = nullptr;
    wxWindow* m_statsBlock = nullptr;
    wxWindow* m_healthBlock = nullptr;
    wxWindow* m_backupBlock = nullptr;
    wxBoxSizer* m_lower = nullptr; // the health and backup blocks side by side
};
