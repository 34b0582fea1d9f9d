/*
 * Records what background work asks of its window and pumps that work until it settles. A test
 * sets navMode and editing beforehand; the requests land in calls in the order they arrive, while
 * the two getters and SetBusy leave no entry there.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "app/MainBackground.h"
#include "controls/WorkerRegistry.h"
#include "support/FakeDispatchLoop.h"

// The window as the background work sees it, recorded.
class CFakeBackgroundHost final : public IBackgroundHost {
public:
    void ShowSyncInProgress() override { calls.push_back("in progress"); }
    void ShowSyncFinished() override { calls.push_back("finished"); }
    int GetNavMode() override { return navMode; }
    bool IsEditing() override { return editing; }
    void RefreshRecordList() override { calls.push_back("records"); }
    void RefreshCategoryList() override { calls.push_back("categories"); }
    void RefreshTypeList() override { calls.push_back("types"); }
    void ShowSettingsPage(int page) override { calls.push_back("settings " + std::to_string(page)); }
    void RefreshAccountInfo() override { calls.push_back("account"); }
    void RestartCloudViews() override { calls.push_back("cloud views"); }
    bool ReloadIconLists() override
    {
        calls.push_back("icons");
        return true;
    }
    void ShowSharedRecordsAlert() override { calls.push_back("shares alert"); }
    void SetBusy(bool on) override { busy = on; }
    void Quit() override { calls.push_back("quit"); }

    // Matches a whole entry: after ShowSettingsPage(3), "settings 3" is found and "settings" is
    // not.
    bool Called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }

    std::vector<std::string> calls;
    int navMode = 0;
    bool editing = false;
    bool busy = false;
};

// Runs what the background workers post until none runs and nothing waits.
inline void SettleBackgroundWork(CFakeDispatchLoop& loop)
{
    // A posted call may start another worker, and a worker may post again, so one pass may not be
    // enough. Ten rounds bound the loop; work that keeps renewing itself ends it unsettled and
    // without an error.
    for (int round = 0; round < 10; ++round) {
        for (const WorkerKind kind :
             {WorkerKind::SignIn, WorkerKind::CloudSync, WorkerKind::SendChanges, WorkerKind::CheckUser})
            GetWorkerRegistry().Wait(kind);
        if (loop.RunPending() == 0 && !GetWorkerRegistry().IsAnyRunning())
            return;
    }
}
