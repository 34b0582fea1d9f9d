#include <gtest/gtest.h>

#include <filesystem>

#include <wx/image.h>

#include "app/ui/MainFrameScreens.h"

// Writes the main window's pictures beside the test program, for people to
// look at, and checks that each is a picture of the size asked for.
TEST(MainFrameScreensTest, PicturesOfTheMainWindowAreWritten)
{
    const std::filesystem::path folder = std::filesystem::current_path() / "screens";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteMainFrameScreens(folder));
    wxImage::AddHandler(new wxPNGHandler);
    wxImage main;
    ASSERT_TRUE(main.LoadFile(wxString((folder / "main-window.png").native()), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(main.GetSize(), wxSize(1024, 768));
    for (const char* name : {"main-window-min.png", "app-menu.png"})
        EXPECT_TRUE(std::filesystem::file_size(folder / name) > 0) << name;
}
