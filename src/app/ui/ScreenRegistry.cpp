#include "app/ui/ScreenRegistry.h"

#include <wx/frame.h>

#include "app/StartupSequence.h"
#include "app/ui/ProgressDlg.h"
#include "app/ui/StartupFrame.h"
#include "platform/prefs/AppPrefMgr.h"

namespace {

std::vector<ScreenEntry>& Screens()
{
    static std::vector<ScreenEntry> screens;
    return screens;
}

} // namespace

void RegisterScreen(std::string name, std::function<wxTopLevelWindow*()> open)
{
    for (ScreenEntry& entry : Screens()) {
        if (entry.name == name) {
            entry.open = std::move(open);
            return;
        }
    }
    Screens().push_back({std::move(name), std::move(open)});
}

const std::vector<ScreenEntry>& RegisteredScreens()
{
    return Screens();
}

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
