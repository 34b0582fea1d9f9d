// Shows every registered window on the fixture vault and writes each as a
// PNG: `tw-screens <output folder>`. Runs on a display of its own (xvfb-run).
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <type_traits>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "app/DefaultServices.h"
#include "app/ui/AppResources.h"
#include "app/ui/ScreenRegistry.h"
#include "app/ui/WindowServices.h"
#include "cloudsync/ui/PlaceholderCloudSyncViews.h"
#include "fixture/FixtureVault.h"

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

// The window's pixels as the X server shows them, read through GDK (the
// toolkit's libraries are loaded already; their headers are not needed for
// these few calls). wxScreenDC leaves out what child windows show.
struct GdkCalls {
    void* (*widgetWindow)(void*) = nullptr;
    void* (*pixbufFromWindow)(void*, int, int, int, int) = nullptr;
    int (*width)(const void*) = nullptr;
    int (*height)(const void*) = nullptr;
    int (*rowstride)(const void*) = nullptr;
    int (*channels)(const void*) = nullptr;
    unsigned char* (*pixels)(const void*) = nullptr;
    void (*unref)(void*) = nullptr;

    bool Load()
    {
        const auto find = [](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(RTLD_DEFAULT, name));
            return slot != nullptr;
        };
        return find(widgetWindow, "gtk_widget_get_window") && find(pixbufFromWindow, "gdk_pixbuf_get_from_window") &&
               find(width, "gdk_pixbuf_get_width") && find(height, "gdk_pixbuf_get_height") &&
               find(rowstride, "gdk_pixbuf_get_rowstride") && find(channels, "gdk_pixbuf_get_n_channels") &&
               find(pixels, "gdk_pixbuf_get_pixels") && find(unref, "g_object_unref");
    }
};

bool Capture(wxTopLevelWindow* window, const fs::path& file)
{
    window->Show();
    window->Raise();
    window->Update();
    Settle();
    static GdkCalls gdk;
    static const bool loaded = gdk.Load();
    if (!loaded)
        return false;
    void* gdkWindow = gdk.widgetWindow(window->GetHandle());
    const wxSize size = window->GetSize();
    void* pixbuf = gdkWindow ? gdk.pixbufFromWindow(gdkWindow, 0, 0, size.GetWidth(), size.GetHeight()) : nullptr;
    if (pixbuf == nullptr)
        return false;
    const int width = gdk.width(pixbuf);
    const int height = gdk.height(pixbuf);
    const int stride = gdk.rowstride(pixbuf);
    const int channels = gdk.channels(pixbuf);
    const unsigned char* source = gdk.pixels(pixbuf);
    wxImage image(width, height, false);
    unsigned char* target = image.GetData();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* pixel = source + y * stride + x * channels;
            unsigned char* out = target + (y * width + x) * 3;
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
        }
    }
    gdk.unref(pixbuf);
    return image.SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG);
}

class CScreensApp final : public wxApp {
public:
    bool OnInit() override
    {
        if (argc != 2) {
            std::fprintf(stderr, "usage: tw-screens <output folder>\n");
            return false;
        }
        m_output = fs::absolute(argv[1].ToStdString());
        return true;
    }

    int OnRun() override
    {
        std::error_code error;
        fs::create_directories(m_output, error);
        wxImage::AddHandler(new wxPNGHandler);
        InstallDefaultServices();
        InstallWindowServices();
        InstallCloudSyncViews(std::make_shared<CPlaceholderCloudSyncViews>());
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
        int failures = 0;
        for (const ScreenEntry& entry : RegisteredScreens()) {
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
            if (window != nullptr) {
                window->Hide();
                window->Destroy();
            }
            Settle();
        }
        CAppResources::Get().FreeIconImageLists();
        InstallCloudSyncViews(nullptr);
        ShutDownWindowServices();
        return failures == 0 ? 0 : 1;
    }

private:
    fs::path m_output;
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
