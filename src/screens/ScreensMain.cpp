// Shows every registered window on the fixture vault and writes each as a
// PNG: `tw-screens <output folder> [name...]`. Runs on a display of its own (xvfb-run).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/prntbase.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "app/DefaultServices.h"
#include "controls/ProgramResources.h"
#include "controls/ui/AppResources.h"
#include "app/ui/BackupScreens.h"
#include "controls/ui/ControlScreens.h"
#include "app/ui/MainFrameScreens.h"
#include "app/ui/StartupScreens.h"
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
void Settle()
{
    wxGUIEventLoop loop;
    wxTimer stop;
    stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    stop.StartOnce(400);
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

// Whether a fresh picture shows what the committed one shows: the same size,
// and few pixels off by more than anti-aliasing and font hinting make.
bool SamePicture(const fs::path& fresh, const fs::path& reference, bool sizeOnly, std::string& why)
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
    if (a.GetSize() != b.GetSize()) {
        why = "size " + std::to_string(a.GetWidth()) + "x" + std::to_string(a.GetHeight()) + " against " +
              std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight());
        return false;
    }
    if (sizeOnly)
        return true;
    constexpr int kChannelTolerance = 64;
    const unsigned char* p = a.GetData();
    const unsigned char* q = b.GetData();
    const long pixels = static_cast<long>(a.GetWidth()) * a.GetHeight();
    long off = 0;
    for (long i = 0; i < 3 * pixels; i += 3)
        if (std::abs(p[i] - q[i]) > kChannelTolerance || std::abs(p[i + 1] - q[i + 1]) > kChannelTolerance ||
            std::abs(p[i + 2] - q[i + 2]) > kChannelTolerance)
            ++off;
    // One pixel in 200: a moved caret or a glyph edge, never a changed text.
    if (off * 200 > pixels) {
        why = std::to_string(off) + " of " + std::to_string(pixels) + " pixels differ";
        return false;
    }
    return true;
}

bool Capture(wxTopLevelWindow* window, const fs::path& file)
{
    window->Show();
    window->Raise();
    window->Update();
    Settle();
    return SaveWindowPicture(*window, file);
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
        // "--compare <committed folder> <output folder>": each fresh picture
        // against the committed one of its name.
        int first = 1;
        if (argc >= 4 && argv[1] == "--compare") {
            m_reference = fs::absolute(argv[2].ToStdString());
            first = 3;
        }
        if (argc <= first) {
            std::fprintf(stderr, "usage: tw-screens [--compare <committed folder>] <output folder> [name...] | "
                                 "--check-fonts [i/n]\n");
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
            if (window == nullptr || !Capture(window, file)) {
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
                if (!m_only.empty() && !m_only.contains(entry.name))
                    continue;
                std::string why;
                // The generator shows fresh passwords every time: only its size is compared.
                const bool sizeOnly = entry.name == "generator";
                if (!SamePicture(m_output / (entry.name + ".png"), m_reference / (entry.name + ".png"), sizeOnly,
                                 why)) {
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
    fs::path m_output;
    fs::path m_reference; // empty: no comparison
    bool m_checkFonts = false;
    int m_part = 0;
    int m_parts = 1;
    std::set<std::string> m_only; // empty: every window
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
    unsetenv("XDG_DATA_HOME");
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
