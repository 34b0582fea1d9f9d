// The update check of the main window: the check runs on a worker, its answer
// shows in the update window.
#include <chrono>
#include <utility>

#include <wx/timer.h>

#include "app/UpdateCheck.h"
#include "app/UpdateWindowModel.h"
#include "controls/WorkerRegistry.h"
#include "controls/ui/AppResources.h"
#include "app/ui/MainFrame.h"
#include "app/ui/UpdateDlg.h"
#include "controls/ui/WindowRegistry.h"
#include "platform/Dispatcher.h"
#include "platform/ShellOpen.h"

namespace {

// How often the window asks whether the automatic check's day has come.
constexpr int kUpdateTimerMs = 60 * 60 * 1000;

std::int64_t UpdateClockSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

void CMainFrame::CheckForUpdate(bool automatic)
{
    if (!automatic)
        m_showEveryUpdateAnswer = true;
    if (!m_updateChecker)
        m_updateChecker = std::make_shared<const CUpdateChecker>(ProgramVersion());
    (void)GetWorkerRegistry().Start(WorkerKind::UpdateCheck, [checker = m_updateChecker](std::stop_token stop) {
        UpdateCheckResult result = checker->Check(stop);
        if (stop.stop_requested())
            return;
        GetDispatcher()->Post([result = std::move(result)] {
            if (auto* frame = CWindowRegistry::Get().FindAs<CMainFrame>(kMainFrameWindowId))
                frame->ShowUpdateResult(result);
        });
    });
}

void CMainFrame::ShowUpdateResult(const UpdateCheckResult& result)
{
    const bool showAll = std::exchange(m_showEveryUpdateAnswer, false);
    if (!showAll && result.outcome != UpdateOutcome::Newer)
        return;
    if (CAppResources::Get().IsLocked()) {
        // Nothing shows over the lock; an automatic check comes again at the
        // next tick.
        if (!showAll)
            ForgetAutomaticUpdateCheck();
        return;
    }
    CUpdateDlg dialog(this, CUpdateWindowModel(result), [this] { return ExportBeforeUpdate(); }, OpenRecordLink);
    (void)dialog.ShowModal();
}

void CMainFrame::StartAutomaticUpdateChecks()
{
    auto due = [this] {
        if (TakeAutomaticUpdateCheck(UpdateClockSeconds()))
            CheckForUpdate(true);
    };
    due();
    if (!m_updateTimer) {
        m_updateTimer = std::make_unique<wxTimer>();
        m_updateTimer->Bind(wxEVT_TIMER, [due](wxTimerEvent&) { due(); });
        m_updateTimer->Start(kUpdateTimerMs);
    }
}
