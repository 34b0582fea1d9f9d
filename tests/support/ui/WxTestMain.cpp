#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "app/ui/WindowServices.h"
#include "support/TestHome.h"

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

    wxApp::SetInstance(new CTestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 3;
    InstallWindowServices();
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
