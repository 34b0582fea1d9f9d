/*
 * Ends the program when the drive it runs from disappears. The watch's callback only posts a task
 * to the window thread, and that task picks the way to close by what is open when it runs.
 */
#include "app/ui/RemovedDrive.h"

#include "controls/ModalStack.h"
#include "app/ui/MainFrame.h"
#include "controls/ui/WindowRegistry.h"
#include "platform/Dispatcher.h"
#include "platform/MountWatch.h"
#include "platform/PathNames.h"

void EndProgramForRemovedDrive()
{
    if (auto* frame = CWindowRegistry::Get().FindAs<CMainFrame>(kMainFrameWindowId)) {
        frame->CloseDiscardingEdits();
        return;
    }
    CModalStack::Get().EndAll([] {});
}

std::unique_ptr<CMountWatch> WatchProgramDrive()
{
    return std::make_unique<CMountWatch>(GetProgramFilePath(), [] {
        // Without a dispatcher there is no window thread to post to, and the removal is ignored.
        if (const auto dispatcher = GetDispatcher())
            dispatcher->Post(EndProgramForRemovedDrive);
    });
}
