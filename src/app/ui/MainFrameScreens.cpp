#include "app/ui/MainFrameScreens.h"

#include <dlfcn.h>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "app/ui/MainFrame.h"
#include "app/ui/ScreenCapture.h"
#include "app/ui/ScreenRegistry.h"
#include "app/ui/TopBar.h"

namespace {

const wxSize kScreenSize(1024, 768);

// Lets the window system map, size and paint what changed.
void Settle()
{
    for (int i = 0; i < 40; ++i) {
        wxYield();
        wxMilliSleep(10);
    }
}

// Closes a popup menu from inside its own loop, as Escape would.
void CloseMenu(wxMenu& menu)
{
    using PopDown = void (*)(void*);
    static const auto popDown = reinterpret_cast<PopDown>(dlsym(RTLD_DEFAULT, "gtk_menu_popdown"));
    if (popDown != nullptr)
        popDown(menu.m_menu);
}

} // namespace

void RegisterMainFrameScreens()
{
    RegisterScreen("main-window", [] {
        auto* frame = new CMainFrame();
        frame->SetSize(kScreenSize);
        return frame;
    });
    RegisterScreen("main-window-min", [] {
        auto* frame = new CMainFrame();
        frame->SetSize(frame->GetMinSize());
        return frame;
    });
    RegisterScreenPicture("app-menu", RenderAppMenuScreen);
}

wxBitmap RenderAppMenuScreen()
{
    auto* frame = new CMainFrame();
    frame->SetSize(kScreenSize);
    frame->Move(0, 0);
    frame->Show();
    Settle();
    // The menu runs its own loop: the picture is taken, and the menu closed,
    // from a timer inside it.
    wxMenu* menu = frame->GetTopBar().GetMenu();
    wxImage picture;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        picture = CaptureScreen(wxRect(frame->GetScreenPosition(), wxSize(480, 400)));
        CloseMenu(*menu);
    });
    timer.StartOnce(500);
    frame->GetTopBar().OpenMenu();
    frame->Destroy();
    Settle();
    return picture.IsOk() ? wxBitmap(picture) : wxBitmap();
}
