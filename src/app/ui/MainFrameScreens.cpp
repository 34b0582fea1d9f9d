#include "app/ui/MainFrameScreens.h"

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "app/ui/MainFrame.h"
#include "app/ui/TopBar.h"
#include "platform/PathNames.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Lets the window system map, size and paint what changed.
void Settle()
{
    for (int i = 0; i < 20; ++i) {
        wxYield();
        wxMilliSleep(10);
    }
}

bool Shoot(CMainFrame& frame, const wxSize& size, const std::filesystem::path& file)
{
    frame.SetSize(size);
    frame.Raise();
    Settle();
    return SaveScreenPicture(frame.GetScreenRect(), file);
}

} // namespace

bool SaveScreenPicture(const wxRect& rect, const std::filesystem::path& file)
{
    // The X server's own pixels: popup menus are windows of their own, which
    // a drawing context of the screen does not see.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    const wxRect area = rect.Intersect(wxRect(0, 0, attributes.width, attributes.height));
    XImage* pixels = area.IsEmpty() ? nullptr
                                    : XGetImage(display, root, area.x, area.y, static_cast<unsigned>(area.width),
                                                static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    bool saved = false;
    if (pixels != nullptr) {
        wxImage image(area.width, area.height);
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const unsigned long pixel = XGetPixel(pixels, x, y);
                image.SetRGB(x, y, static_cast<unsigned char>((pixel & pixels->red_mask) >> 16),
                             static_cast<unsigned char>((pixel & pixels->green_mask) >> 8),
                             static_cast<unsigned char>(pixel & pixels->blue_mask));
            }
        XDestroyImage(pixels);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        saved = image.SaveFile(wxString(file.native()), wxBITMAP_TYPE_PNG);
    }
    XCloseDisplay(display);
    return saved;
}

bool WriteMainFrameScreens(const std::filesystem::path& folder)
{
    auto* frame = new CMainFrame(CMainFrame::Options{1, 1});
    frame->Move(0, 0);
    frame->Show();
    bool ok = Shoot(*frame, wxSize(1024, 768), folder / "main-window.png");
    // The menu opens as a person opens it, with a click on the button, and
    // runs its own loop: the picture is taken, and the menu closed, from a
    // timer inside it.
    bool menuShot = false;
    bool menuDone = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const wxRect around(frame->GetScreenPosition(), wxSize(480, 400));
        menuShot = SaveScreenPicture(around, folder / "app-menu.png");
        wxUIActionSimulator().Char(WXK_ESCAPE);
        menuDone = true;
    });
    timer.StartOnce(700);
    frame->GetTopBar().OpenMenu();
    ok = Shoot(*frame, frame->GetMinSize(), folder / "main-window-min.png") && ok;
    frame->Destroy();
    Settle();
    return ok && menuShot;
}
