#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "controls/ui/ToolkitCall.h"
#include "controls/ui/WindowServices.h"
#include "platform/ProgramSettings.h"
#include "support/TestHome.h"
#include "support/ui/TestDisplay.h"

// GTK, fontconfig and the X libraries keep caches for the life of the
// process; they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2\nleak:libgobject-2\nleak:libgio-2\nleak:libfontconfig\n"
           "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libxcb\nleak:libatk\nleak:libdbus\nleak:libharfbuzz\n"
           "leak:libatk-bridge\nleak:libatspi\n";
}

namespace {

class CTestApp final : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A toolkit assertion fails the test that hit it: its dialog would wait for a
// click that never comes.
void FailTestOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                      const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "toolkit assertion \"" << cond.utf8_str().data() << "\" failed in " << func.utf8_str().data() << ": "
        << msg.utf8_str().data();
}

// A toolkit warning or critical fails the test that caused it: each is a
// call the toolkit refused, and the program must log none.
void FailTestOnToolkitWarning(const char* domain, int, const char* message, void*)
{
    ADD_FAILURE() << (domain != nullptr ? domain : "GLib") << " logged: " << (message != nullptr ? message : "");
}

void WatchToolkitWarnings()
{
    using LogFunction = void (*)(const char*, int, const char*, void*);
    using SetHandler = unsigned (*)(const char*, int, LogFunction, void*);
    SetHandler setHandler = nullptr;
    if (!FindToolkitCall(setHandler, "g_log_set_handler"))
        return;
    // GLib's G_LOG_LEVEL_CRITICAL and G_LOG_LEVEL_WARNING.
    constexpr int kCriticalOrWarning = (1 << 3) | (1 << 4);
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject", "GLib"})
        (void)setHandler(domain, kCriticalOrWarning, FailTestOnToolkitWarning, nullptr);
}

} // namespace

// Window tests run on the main thread with wx started as the program starts
// it, the window services installed and a HOME of their own.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const CTestHome home;
    if (!home.IsReady())
        return 2;
    const CTestDisplay display;
    if (!display.IsReady()) {
        fprintf(stderr, "no display for the window tests: %s\n", display.Error().c_str());
        return 4;
    }
    wxSetAssertHandler(FailTestOnAssert);
    // Neither OpenGL nor the accessibility bus serves a test, and probing
    // them is most of what the toolkit's start costs.
    setenv("GDK_GL", "disable", 0);
    setenv("NO_AT_BRIDGE", "1", 0);

    wxApp::SetInstance(new CTestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 3;
    WatchToolkitWarnings();
    InstallWindowServices();
    // A search's details and filter counts follow every key at once; the
    // test of the pause in typing sets one of its own.
    ProgramSettings settings = *GetProgramSettings();
    settings.searchPauseMs = 0;
    SetProgramSettings(settings);
    int result = 0;
    {
        // The program always runs inside its event loop; without an active
        // one, windows such as the progress dialog make a temporary loop of
        // their own, which a later yield can run into after it is gone.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
    }
    ShutDownWindowServices();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
