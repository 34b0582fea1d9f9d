#pragma once

#include <vector>

#include "app/MainViews.h"

// The main window's columns for tests of the cloud switch, which does not
// touch them: every placement succeeds, nothing is being edited. Syncs and
// closes are counted; a test overrides what it needs to watch.
class CQuietViewHost : public IMainViewHost {
public:
    bool PlaceMiddlePane(PaneKind) override { return true; }
    bool PlaceRightPane(PaneKind) override { return true; }
    void ShowRightColumn(bool) override {}
    void ShowToolbarRow(bool) override {}
    void ReportSplitterError() override {}
    void SetUpView(NavMode, int, std::int32_t) override {}
    std::int32_t OpenRecordDuid() override { return 0; }
    bool IsEditorEditing() override { return false; }
    bool EditorMayBeLeft() override { return true; }
    void SelectNavigationRow() override {}
    int AskSwitchToCloud() override { return 0; }
    void CloseDiscardingEdits() override { ++closes; }
    void StartCloudSync(bool full) override { syncs.push_back(full); }

    std::vector<bool> syncs;
    int closes = 0;
};
