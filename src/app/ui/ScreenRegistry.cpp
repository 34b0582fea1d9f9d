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

namespace {

void Register(ScreenEntry screen)
{
    for (ScreenEntry& entry : Screens()) {
        if (entry.name == screen.name) {
            entry = std::move(screen);
            return;
        }
    }
    Screens().push_back(std::move(screen));
}

} // namespace

void RegisterScreen(std::string name, std::function<wxTopLevelWindow*()> open)
{
    Register({std::move(name), std::move(open), {}});
}

void RegisterScreenWriter(std::string name, std::function<bool(const std::filesystem::path& file)> write)
{
    Register({std::move(name), {}, std::move(write)});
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
