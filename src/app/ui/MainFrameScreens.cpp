#include "app/ui/MainFrameScreens.h"

#include <dlfcn.h>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/print.h>
#include <wx/timer.h>

#include "app/AccountCommands.h"
#include "controls/StringTable.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ResetQuestionDlg.h"
#include "app/ui/PrintPreview.h"
#include "controls/ui/ScreenCapture.h"
#include "controls/ui/ScreenRegistry.h"
#include "app/ui/TopBar.h"
#include "items/RecordList.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

const wxSize kMainScreenSize(1024, 768);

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

wxTopLevelWindow* OpenPreviewPage2()
{
    const auto db = GetCurrentDatabase();
    std::vector<const CRecord*> records;
    for (std::int32_t i = 0; db != nullptr && i < db->GetRecordList().GetCount() && records.size() < 3; ++i)
        records.push_back(db->GetRecordList().GetRecordAt(i));
    wxPreviewFrame* frame = OpenPrintPreview(nullptr, records, true);
    if (frame == nullptr)
        return nullptr;
    // Centred again at its new size: as it opened, its right and lower
    // parts would lie past the screen's edge, where the picture is black.
    frame->SetSize(kMainScreenSize);
    frame->Centre();
    // The preview counts its pages when it first draws; then Next, as the
    // person presses it, so that the page field says 2 too.
    Settle();
    if (auto* bar = frame->GetControlBar(); bar != nullptr && bar->GetPrintPreview() != nullptr)
        bar->OnNext();
    return frame;
}

// Where an open popup menu lies on the screen; empty when unknown.
wxRect MenuScreenRect(wxMenu& menu)
{
    using Widget = void* (*)(void*);
    using Origin = int (*)(void*, int*, int*);
    using Extent = int (*)(void*);
    static const auto toplevel = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_widget_get_toplevel"));
    static const auto window = reinterpret_cast<Widget>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto origin = reinterpret_cast<Origin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    static const auto width = reinterpret_cast<Extent>(dlsym(RTLD_DEFAULT, "gdk_window_get_width"));
    static const auto height = reinterpret_cast<Extent>(dlsym(RTLD_DEFAULT, "gdk_window_get_height"));
    if (toplevel == nullptr || window == nullptr || origin == nullptr || width == nullptr || height == nullptr)
        return {};
    void* popup = window(toplevel(menu.m_menu));
    if (popup == nullptr)
        return {};
    int x = 0;
    int y = 0;
    origin(popup, &x, &y);
    return {x, y, width(popup), height(popup)};
}

} // namespace

void RegisterMainFrameScreens()
{
    RegisterScreen("main-window", [] {
        auto* frame = new CMainFrame();
        frame->SetSize(kMainScreenSize);
        return frame;
    });
    RegisterScreen("main-window-min", [] {
        auto* frame = new CMainFrame();
        frame->SetSize(frame->GetMinSize());
        return frame;
    });
    RegisterScreenPicture("app-menu", RenderAppMenuScreen);
    RegisterScreen("print-preview-page2", OpenPreviewPage2);
    // Alone, as the other dialogs: a frame made here would outlive the
    // picture, and its list the vault's next reload.
    RegisterScreen("reset-question", [] { return new CResetQuestionDlg(nullptr); });
}

wxBitmap RenderAppMenuScreen()
{
    auto* frame = new CMainFrame();
    frame->SetSize(kMainScreenSize);
    frame->Move(0, 0);
    frame->Show();
    Settle();
    // The menu runs its own loop: the picture is taken, and the menu closed,
    // from a timer inside it.
    wxMenu* menu = frame->GetTopBar().GetMenu();
    wxImage picture;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The frame's corner and the whole menu, its last row and border.
        wxRect area(frame->GetScreenPosition(), wxSize(480, 400));
        wxRect menuRect = MenuScreenRect(*menu);
        menuRect.height += 4; // a strip of the frame under its border
        area.Union(menuRect);
        picture = CaptureScreen(area.Intersect(wxRect(wxGetDisplaySize())));
        CloseMenu(*menu);
    });
    timer.StartOnce(500);
    frame->GetTopBar().OpenMenu();
    frame->Destroy();
    Settle();
    return picture.IsOk() ? wxBitmap(picture) : wxBitmap();
}
