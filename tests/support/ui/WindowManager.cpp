/*
 * Runs openbox as a child process and asks the X server what became of a window. The constructor
 * forks, then polls the root window until the manager announces itself or a failure is known; the
 * destructor ends the child. The two static queries need no manager object: each turns a toolkit
 * handle into an X window id and reads it over a short-lived connection of its own.
 */
#include "support/ui/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/ui/ChildProcess.h"

namespace {
// A CARDINAL or WINDOW property of `window`, as longs; empty when unset.
bool ReadLongs(Display* display, Window window, const char* name, Atom type, long* values, unsigned long count)
{
    // Creates the atom if it is new, so an unknown name is simply a property that is not set.
    const Atom property = XInternAtom(display, name, False);
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(display, window, property, 0, static_cast<long>(count), False, type,
                                         &actualType, &format, &items, &after, &data) == Success;
    // A type mismatch still counts as Success for Xlib, so type, format and item count are checked
    // too. A property longer than count passes, since only its first count items are asked for.
    const bool whole = read && data != nullptr && actualType == type && format == 32 && items == count;
    // Xlib hands out format 32 items as longs, which take 8 bytes each on 64-bit Linux, so reading
    // them as 32-bit integers would mix up the values.
    if (whole)
        for (unsigned long i = 0; i < count; ++i)
            values[i] = reinterpret_cast<long*>(data)[i];
    if (data != nullptr)
        XFree(data);
    return whole;
}

// Whether a manager has said it runs, as managers following the desktop
// conventions do on the root window.
bool ManagerRuns(Display* display)
{
    long check = 0;
    return ReadLongs(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) &&
           check != 0;
}
} // namespace

CTestWindowManager::CTestWindowManager()
{
    // Opened before the fork, so a missing display is reported without a child to clean up.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        m_error = "no display for the window manager";
        return;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        XCloseDisplay(display);
        m_error = "fork failed";
        return;
    }
    if (child == 0) {
        DetachChildStreams(parent);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        // Reached only when exec failed. _exit keeps the child from running the test's exit
        // handlers and flushing its copied output buffers.
        _exit(127);
    }
    m_manager = child;
    // A guard only: the manager says it runs in well under a second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The assignment is intended: m_ready ends true only when the loop stops because the manager
    // was seen, and stays false after either break.
    while (!(m_ready = ManagerRuns(display))) {
        int status = 0;
        if (waitpid(m_manager, &status, WNOHANG) == m_manager) {
            // The child has been reaped here, so the destructor must not signal or wait for this
            // pid, which the system may give to another process.
            m_manager = -1;
            m_error = "openbox ended at once (is it installed? scripts/setup installs it)";
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // m_manager stays set, so the destructor still ends a manager that is merely slow.
            m_error = "openbox did not start";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XCloseDisplay(display);
}

CTestWindowManager::~CTestWindowManager()
{
    if (m_manager > 0) {
        kill(m_manager, SIGTERM);
        int status = 0;
        // Waits for the end, so no zombie is left and the manager is gone before the next test
        // starts.
        waitpid(m_manager, &status, 0);
    }
}

namespace {
// The X window of the top-level window whose toolkit handle is `widget`;
// looked up in the running toolkit, which the tests do not link directly.
Window WindowOf(void* widget)
{
    using WidgetWindow = void* (*)(void*);
    using WindowId = unsigned long (*)(void*);
    // Looked up once per process; a symbol that is not found stays null and makes the result None.
    static const auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto windowId = reinterpret_cast<WindowId>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    void* gdkWindow = widget != nullptr && widgetWindow != nullptr ? widgetWindow(widget) : nullptr;
    return gdkWindow != nullptr && windowId != nullptr ? windowId(gdkWindow) : None;
}
} // namespace

bool CTestWindowManager::FrameExtents(void* widget, int extents[4])
{
    const Window window = WindowOf(widget);
    if (window == None)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    long values[4] = {};
    XWindowAttributes attributes{};
    // IsViewable means that the window and all its ancestors are mapped. The property is read only
    // after that holds.
    const bool known = XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
                       ReadLongs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, values, 4);
    XCloseDisplay(display);
    // The caller's array is left untouched unless all four values were read.
    for (int i = 0; known && i < 4; ++i)
        extents[i] = static_cast<int>(values[i]);
    return known;
}

bool CTestWindowManager::SizeOnServer(void* widget, int& width, int& height)
{
    const Window window = WindowOf(widget);
    if (window == None)
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XWindowAttributes attributes{};
    const bool known = XGetWindowAttributes(display, window, &attributes) != 0;
    XCloseDisplay(display);
    // Written even when the query fails, so the result has to be checked before the sizes are
    // used.
    width = attributes.width;
    height = attributes.height;
    return known;
}
