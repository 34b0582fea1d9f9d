/*
 * Renders the registered main window screens to PNG files and checks the size of each picture. An
 * entry either draws its own bitmap or opens a window, which is shown, left to paint, captured and
 * destroyed before the next one. Resources and fonts must be in place before any entry is rendered
 * or opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include "controls/ProgramResources.h"
#include "app/ui/MainFrameScreens.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/ScreenCapture.h"
#include "controls/ui/ScreenRegistry.h"
#include "support/ui/EventPump.h"
#include "support/ui/TestPictures.h"

namespace {

wxSize PictureSize(const std::filesystem::path& file)
{
    // Added once only; wxImage owns the handler afterwards, so it is not deleted here.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    // A file that does not load gives 0 by 0, which cannot equal the size of a real window, so the
    // caller's comparison fails.
    return image.LoadFile(wxString(file.string()), wxBITMAP_TYPE_PNG) ? image.GetSize() : wxSize();
}

// Writes the main window's pictures into the build folder, for people to
// look at, and checks each is a picture of its window.
TEST(MainFrameScreensTest, TheMainWindowsScreensAreWritten)
{
    InstallResources(GetProgramResources());
    // The records view in the frame draws with the program's fonts.
    CAppResources::Get().CreateUIFonts();
    EXPECT_TRUE(CAppResources::Get().CreateAppFonts());
    RegisterMainFrameScreens();
    for (const char* name : {"main-window", "main-window-min", "app-menu"}) {
        const auto& screens = RegisteredScreens();
        const auto entry =
            std::find_if(screens.begin(), screens.end(), [&](const ScreenEntry& e) { return e.name == name; });
        ASSERT_NE(entry, screens.end()) << name;
        const std::filesystem::path file = TestPicturePath(std::string(name) + ".png");
        // Entries with a render function need no window: the bitmap is saved as it is and must be
        // 480 by 400.
        if (entry->render) {
            const wxBitmap picture = entry->render();
            ASSERT_TRUE(picture.IsOk()) << name;
            EXPECT_TRUE(picture.SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG));
            EXPECT_EQ(picture.GetSize(), wxSize(480, 400));
            continue;
        }
        wxTopLevelWindow* window = entry->open();
        ASSERT_NE(window, nullptr);
        window->Move(0, 0);
        window->Show();
        const wxSize size = window->GetSize();
        EXPECT_TRUE(PumpUntil([&] { return window->IsShownOnScreen(); }));
        // Handling one batch of events can queue further layout and painting, so several passes
        // run before the capture.
        for (int i = 0; i < 20; ++i)
            PumpPending();
        EXPECT_TRUE(SaveWindowPicture(*window, file)) << name;
        EXPECT_EQ(PictureSize(file), size) << name;
        if (std::string(name) == "main-window") {
            EXPECT_EQ(size, wxSize(1024, 768));
        }
        window->Destroy();
        // Destroy is deferred for top-level windows; pumping lets this one go before the next
        // screen opens.
        PumpPending();
    }
    InstallResources({});
}

} // namespace
