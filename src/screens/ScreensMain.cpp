// Shows every registered window on the fixture vault and writes each as a
// PNG: `tw-screens <output folder> [name...]`. Runs on a display of its own (xvfb-run).
// Window libraries register their windows (controls/ui/ScreenRegistry.h) from
// the Register...Screens functions called here. A picture is kept once two
// captures in a row agree. With --compare, each fresh picture must match the
// committed one of its name, within the rounding of a blended edge, outside
// the moving regions (progress bars, activity indicators, what an entry names
// as filled afresh); the names that differ are listed and the run fails.
// scripts/test runs it so, in one process and one order; --check-fonts runs
// as ctest tests, in parts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <wx/activityindicator.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/prntbase.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "app/DefaultServices.h"
#include "controls/ProgramResources.h"
#include "platform/NetworkAddress.h"
#include "controls/ui/AppResources.h"
#include "app/ui/BackupScreens.h"
#include "controls/ui/ControlScreens.h"
#include "app/ui/MainFrameScreens.h"
#include "app/ui/StartupScreens.h"
#include "controls/ui/PictureCheck.h"
#include "controls/ui/ProgramFont.h"
#include "controls/ui/ScreenCapture.h"
#include "controls/ui/ScreenRegistry.h"
#include "controls/ui/WindowServices.h"
#include "cloudsync/ui/ShareScreens.h"
#include "exchange/ui/ExchangeScreens.h"
#include "fixture/FixtureVault.h"
#include "phonesync/ui/WiFiSyncProgressDlg.h"
#include "app/ui/DashboardScreens.h"
#include "records/ui/FieldRowScreens.h"
#include "app/ui/RecordScreens.h"
#include "security/ui/SecurityScreens.h"
#include "app/ui/SettingsWindows.h"
#include "app/ui/AccountWindows.h"

namespace {

namespace fs = std::filesystem;

// Lets the window lay out and paint: a real event loop for a moment, since
// the X server and GTK's frame clock draw on their own time.
void Settle(int ms = 400)
{
    wxGUIEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(ms);
    loop.Run();
}

// Every control of the window and under it, in the program's family both as
// the window knows its font and as the toolkit draws it.
int CountForeignFonts(const std::string& screen, wxWindow& window)
{
    int foreign = 0;
    const wxString face = window.GetFont().GetFaceName();
    const std::string drawn = NativeFontFamily(window);
    if (face != CAppResources::kFontFace || (!drawn.empty() && drawn != CAppResources::kFontFace)) {
        std::fprintf(stderr, "%s: %s \"%s\" in \"%s\" / \"%s\"\n", screen.c_str(),
                     wxString(window.GetClassInfo()->GetClassName()).utf8_str().data(),
                     window.GetLabel().utf8_str().data(), face.utf8_str().data(), drawn.c_str());
        ++foreign;
    }
    for (wxWindow* child : window.GetChildren())
        foreign += CountForeignFonts(screen, *child);
    return foreign;
}

// Where a window's picture may differ from run to run, in its pixels: a
// progress bar or an activity indicator animates on its own time, and a
// screen names what it fills afresh (the generator's passwords) inside a
// frame that stays.
void CollectMoving(const wxWindow& window, const wxPoint& origin, std::vector<MovingRegion>& out)
{
    if (!window.IsShown())
        return;
    if (dynamic_cast<const wxGauge*>(&window) != nullptr ||
        dynamic_cast<const wxActivityIndicator*>(&window) != nullptr) {
        wxRect rect = window.GetScreenRect();
        rect.Offset(-origin);
        out.push_back({rect, false});
    }
    for (const wxWindow* child : window.GetChildren())
        if (!child->IsTopLevel())
            CollectMoving(*child, origin, out);
}

std::vector<MovingRegion> MovingRegions(const ScreenEntry& entry, wxTopLevelWindow& window)
{
    std::vector<MovingRegion> regions;
    const wxPoint origin = window.GetScreenPosition();
    CollectMoving(window, origin, regions);
    if (entry.fresh)
        for (const wxWindow* fresh : entry.fresh(window)) {
            wxRect rect = fresh->GetScreenRect();
            rect.Offset(-origin);
            regions.push_back({rect, true});
        }
    return regions;
}

// Whether a fresh picture shows what the committed one shows (PictureCheck).
bool SamePictureFile(const fs::path& fresh, const fs::path& reference, const std::vector<MovingRegion>& moving,
                     std::string& why)
{
    wxImage a;
    wxImage b;
    if (!b.LoadFile(wxString(reference.string()), wxBITMAP_TYPE_PNG)) {
        why = "no committed picture";
        return false;
    }
    if (!a.LoadFile(wxString(fresh.string()), wxBITMAP_TYPE_PNG)) {
        why = "not rendered";
        return false;
    }
    return SamePicture(a, b, moving, why);
}

// Shows the window and keeps its picture once two in a row agree outside its
// moving regions: on a busy machine the first may come before the window
// painted, or before the updates it makes when idle (a button shown once a
// field holds a value).
bool Capture(const ScreenEntry& entry, wxTopLevelWindow* window, const fs::path& file,
             std::vector<MovingRegion>& moving)
{
    window->Show();
    window->Raise();
    window->Update();
    wxImage last;
    wxRect where;
    for (int round = 0; round < 10; ++round) {
        window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        Settle(round == 0 ? 400 : 200);
        moving = MovingRegions(entry, *window);
        wxImage now = WindowPicture(*window);
        if (!now.IsOk())
            return false;
        if (last.IsOk() && last.GetSize() == now.GetSize() && DifferingPixels(now, last, moving, where) == 0)
            return SavePicture(now, file);
        last = std::move(now);
    }
    std::fprintf(stderr, "%s: the window did not settle, last within x %d..%d, y %d..%d\n", entry.name.c_str(),
                 where.x, where.GetRight(), where.y, where.GetBottom());
    return false;
}

class CScreensApp final : public wxApp {
public:
    bool OnInit() override
    {
        // "--check-fonts i/n": every n-th window from the i-th, so that the
        // check runs in short parts.
        if ((argc == 2 || argc == 3) && argv[1] == "--check-fonts") {
            m_checkFonts = true;
            if (argc == 3 && std::sscanf(argv[2].utf8_str().data(), "%d/%d", &m_part, &m_parts) != 2)
                return false;
            return m_parts > 0 && m_part >= 0 && m_part < m_parts;
        }
        // "--compare <committed folder>": each fresh picture against the
        // committed one of its name; "--part i/n": every n-th window from the
        // i-th, so that parts run side by side.
        int first = 1;
        if (argc >= 4 && argv[1] == "--compare") {
            m_reference = fs::absolute(argv[2].ToStdString());
            first = 3;
        }
        if (argc >= first + 3 && argv[first] == "--part") {
            if (std::sscanf(argv[first + 1].utf8_str().data(), "%d/%d", &m_part, &m_parts) != 2 || m_parts <= 0 ||
                m_part < 0 || m_part >= m_parts)
                return false;
            first += 2;
        }
        if (argc <= first) {
            std::fprintf(stderr, "usage: tw-screens [--compare <committed folder>] [--part i/n] <output folder> "
                                 "[name...] | --check-fonts [i/n]\n");
            return false;
        }
        m_output = fs::absolute(argv[first].ToStdString());
        for (int i = first + 1; i < argc; ++i)
            m_only.insert(argv[i].ToStdString());
        return true;
    }

    int OnRun() override
    {
        std::error_code error;
        fs::create_directories(m_output, error);
        wxImage::AddHandler(new wxPNGHandler);
        InstallDefaultServices();
        InstallResources(GetProgramResources());
        // An address of the documentation range, not this machine's.
        SetDesktopAddressSource([] { return std::string("192.0.2.10"); });
        InstallWindowServices();
        InstallAccountWindows();
        CAppResources::Get().Initialise();
        (void)CAppResources::Get().CreateAppFonts();
        std::string reason;
        if (!MakeFixtureVault(reason)) {
            std::fprintf(stderr, "the fixture vault could not be made: %s\n", reason.c_str());
            return 1;
        }

        if (!CAppResources::Get().LoadIconImageLists()) {
            std::fprintf(stderr, "the icon lists could not be loaded\n");
            return 1;
        }

        RegisterStartupScreens();
        RegisterIconScreens();
        RegisterMainFrameScreens();
        RegisterControlScreens();
        RegisterFieldRowScreens();
        RegisterRecordScreens();
        RegisterAccountScreens();
        RegisterDashboardScreens();
        RegisterSecurityScreens();
        RegisterBackupScreens();
        RegisterSettingsScreens();
        RegisterPhoneSyncScreens();
        RegisterExchangeScreens();
        RegisterShareScreens();
        int failures = 0;
        int index = 0;
        for (const ScreenEntry& entry : RegisteredScreens()) {
            if (!m_only.empty() && !m_only.contains(entry.name))
                continue;
            if (m_checkFonts) {
                if (!entry.open || index++ % m_parts != m_part)
                    continue;
                wxTopLevelWindow* window = entry.open();
                if (window == nullptr)
                    continue;
                failures += CountForeignFonts(entry.name, *window);
                if (auto* preview = dynamic_cast<wxPreviewFrame*>(window))
                    preview->Close(true);
                else
                    window->Destroy();
                wxTheApp->ProcessPendingEvents();
                continue;
            }
            if (!InPart(entry))
                continue;
            const fs::path file = m_output / (entry.name + ".png");
            if (entry.render) {
                if (!entry.render().SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG)) {
                    std::fprintf(stderr, "%s: not written\n", entry.name.c_str());
                    ++failures;
                } else {
                    std::printf("%s\n", file.c_str());
                }
                continue;
            }
            wxTopLevelWindow* window = entry.open();
            if (window == nullptr || !Capture(entry, window, file, m_moving[entry.name])) {
                std::fprintf(stderr, "%s: not captured\n", entry.name.c_str());
                ++failures;
            } else {
                std::printf("%s\n", file.c_str());
            }
            if (auto* preview = dynamic_cast<wxPreviewFrame*>(window)) {
                // Its close handler ends the modality it took (and frees what
                // held it), as when a person closes it.
                preview->Close(true);
            } else if (window != nullptr) {
                window->Hide();
                window->Destroy();
            }
            Settle();
        }
        if (!m_reference.empty()) {
            int differing = 0;
            for (const ScreenEntry& entry : RegisteredScreens()) {
                if ((!m_only.empty() && !m_only.contains(entry.name)) || !InPart(entry))
                    continue;
                std::string why;
                if (!SamePictureFile(m_output / (entry.name + ".png"), m_reference / (entry.name + ".png"),
                                     m_moving[entry.name], why)) {
                    std::fprintf(stderr, "%s differs from the committed picture: %s\n", entry.name.c_str(),
                                 why.c_str());
                    ++differing;
                }
            }
            if (differing > 0)
                std::fprintf(stderr, "%d pictures differ: render them again (scripts/screens) and look at them\n",
                             differing);
            failures += differing;
        }
        CAppResources::Get().FreeIconImageLists();
        ShutDownWindowServices();
        return failures == 0 ? 0 : 1;
    }

private:
    // Whether the picture of `entry` is this part's: its place among all
    // pictures, whatever the other parts render.
    bool InPart(const ScreenEntry& entry) const
    {
        const auto& all = RegisteredScreens();
        const auto at = std::find_if(all.begin(), all.end(), [&](const ScreenEntry& e) { return &e == &entry; });
        return (at - all.begin()) % m_parts == m_part;
    }

    fs::path m_output;
    fs::path m_reference; // empty: no comparison
    bool m_checkFonts = false;
    int m_part = 0;
    int m_parts = 1;
    std::set<std::string> m_only; // empty: every window
    std::map<std::string, std::vector<MovingRegion>> m_moving; // by picture, as captured
};

} // namespace

// The program's folders follow HOME: a folder of its own keeps the fixture
// away from the person's vault.
int main(int argc, char** argv)
{
    char pattern[] = "/tmp/tw-screens-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home == nullptr)
        return 2;
    setenv("HOME", home, 1);
    unsetenv("XDG_CONFIG_HOME");
    // A steady caret: a blinking one would show or not by the moment of the
    // capture.
    std::error_code made;
    fs::create_directories(fs::path(home) / ".config/gtk-3.0", made);
    if (std::FILE* settings = std::fopen((fs::path(home) / ".config/gtk-3.0/settings.ini").c_str(), "w")) {
        std::fputs("[Settings]\ngtk-cursor-blink=false\n", settings);
        std::fclose(settings);
    }
    unsetenv("XDG_DATA_HOME");
    // A runtime folder of its own too: the program's temporary files go
    // there, and the font check runs in parts side by side.
    const fs::path runtime = fs::path(home) / "run";
    if (::mkdir(runtime.c_str(), S_IRWXU) == 0)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    int code = 0;
    {
        wxApp::SetInstance(new CScreensApp);
        code = wxEntry(argc, argv);
    }
    std::error_code error;
    fs::remove_all(home, error);
    return code;
}
