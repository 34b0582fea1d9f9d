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
#include "records/ui/DashboardScreens.h"
#include "records/ui/FieldRowScreens.h"
#include "records/ui/RecordScreens.h"
#include "records/ui/RecordsViews.h"
#include "security/ui/SecurityScreens.h"
#include "security/ui/SettingsWindows.h"
#include "security/ui/AccountWindows.h"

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
        if (argc < 2) {
            std::fprintf(stderr, "usage: tw-screens <output folder> [name...] | --check-fonts [i/n]\n");
            return false;
        }
        m_output = fs::absolute(argv[1].ToStdString());
        for (int i = 2; i < argc; ++i)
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
        InstallRecordsWindows();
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
        CAppResources::Get().FreeIconImageLists();
        ShutDownWindowServices();
        return failures == 0 ? 0 : 1;
    }

private:
    fs::path m_output;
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
