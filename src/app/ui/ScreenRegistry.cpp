/*
 * Keeps a process-wide list of named screens and registers the start-up ones. Registration stores
 * functions only; a window is built when its entry is called, and so reads the preferences of that
 * moment.
 */
#include "app/ui/ScreenRegistry.h"

#include <wx/bitmap.h>
#include <wx/frame.h>

#include "app/StartupSequence.h"
#include "app/ui/AppResources.h"
#include "app/ui/IconScreens.h"
#include "app/ui/ProgressDlg.h"
#include "app/ui/StartupFrame.h"
#include "prefs/AppPrefMgr.h"

namespace {

std::vector<ScreenEntry>& Screens()
{
    // Created on first use, so registering works however early it happens.
    static std::vector<ScreenEntry> screens;
    return screens;
}

} // namespace

namespace {

void Register(ScreenEntry screen)
{
    for (ScreenEntry& entry : Screens()) {
        if (entry.name == screen.name) {
            // Replaced in place, so a screen registered again keeps its position: registering A, B
            // and then A leaves A first.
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

void RegisterScreenPicture(std::string name, std::function<wxBitmap()> render)
{
    Register({std::move(name), {}, std::move(render)});
}

// This is the live list, not a copy; registering a new name may move its entries, so references to
// them should not be held across that.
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
        // The installed main frame is used when there is a factory, otherwise the plain start-up
        // frame.
        IStartupFrame* frame = factory ? factory() : MakeStartupFrame();
        return dynamic_cast<wxTopLevelWindow*>(frame);
    });
}

void RegisterIconScreens()
{
    RegisterScreenPicture("icon-list", [] { return RenderIconListScreen(CAppResources::Get().GetIconLists()); });
    RegisterScreenPicture("icon-sets", [] { return RenderIconSetsScreen(CAppResources::Get().GetIconLists()); });
}
