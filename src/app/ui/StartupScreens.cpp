#include "app/ui/StartupScreens.h"

#include <wx/frame.h>

#include "app/StartupSequence.h"
#include "app/ui/StartupFrame.h"
#include "controls/ui/ProgressDlg.h"
#include "controls/ui/ScreenRegistry.h"
#include "prefs/AppPrefMgr.h"

void RegisterStartupScreens()
{
    RegisterScreen("startup-progress", [] {
        auto* window = new CProgressDlg(CProgressDlg::StartupTitle());
        window->SetText(OpeningVaultText(CAppPrefMgr::GetInstance()->GetAccountEmail()));
        return window;
    });
    RegisterScreen("main-window", []() -> wxTopLevelWindow* {
        const StartupFrameFactory factory = GetMainFrameFactory();
        IStartupFrame* frame = factory ? factory() : MakeStartupFrame();
        return dynamic_cast<wxTopLevelWindow*>(frame);
    });
}
