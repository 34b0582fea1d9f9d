/*
 * Checks how pictures are loaded from resources and PNG files, resampled, drawn and gathered into
 * lists. The fixture installs the program's resources before a test and removes them after it, and
 * the tests write small PNG files with a known transparent quarter into a scratch folder. They
 * then read sizes, ids and single pixels back to see what a load, a refused load, a draw or a
 * folder scan left behind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include "controls/ProgramResources.h"
#include "controls/ui/ResourceImage.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Resources are installed for the whole process, so TearDown must take them out again: one test
// puts a table of its own in their place.
class ResourceImageTest : public ::testing::Test {
protected:
    CScratchFolder scratch;
    // Bound to the path inside `scratch`, so it must be declared after it: members are initialised
    // in order of declaration.
    const fs::path& dir = scratch.Path();
    void SetUp() override
    {
        InstallResources(GetProgramResources());
        EnsurePngHandler();
    }
    void TearDown() override { InstallResources({}); }

    // A side x side PNG: opaque red with a transparent top-left pixel.
    fs::path WritePng(const std::string& name, int side)
    {
        // Alpha 0 goes to the whole top-left quarter: with a side of 16, to x and y from 0 to 7.
        // InitAlpha has to come before SetAlpha, which needs the channel to exist.
        wxImage image(side, side);
        image.SetRGB(wxRect(0, 0, side, side), 255, 0, 0);
        image.InitAlpha();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                image.SetAlpha(x, y, x < side / 2 && y < side / 2 ? 0 : 255);
        const fs::path path = dir / name;
        EXPECT_TRUE(image.SaveFile(path.string(), wxBITMAP_TYPE_PNG));
        return path;
    }

    void WriteText(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
};

wxColour PixelAt(const wxBitmap& bitmap, int x, int y)
{
    const wxImage image = bitmap.ConvertToImage();
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

} // namespace

TEST_F(ResourceImageTest, LoadsAreResampledToTheSizeWithAlphaKept)
{
    CResourceImage fromResource;
    ASSERT_TRUE(fromResource.LoadFromResource(423, 5, 24));
    EXPECT_EQ(fromResource.GetId(), 5);
    EXPECT_EQ(fromResource.GetWidth(), 24);
    EXPECT_EQ(fromResource.GetHeight(), 24);

    // Two reductions and one enlargement. At 48 the transparent quarter spans 0 to 23, so the
    // corner pixels lie far from its edge and keep exactly 0 and 255 through the resampling.
    for (const auto& [source, size] : {std::pair{32, 24}, std::pair{24, 16}, std::pair{16, 48}}) {
        CResourceImage image;
        ASSERT_TRUE(image.LoadFromFile(WritePng("s" + std::to_string(source) + ".png", source), 1, size));
        EXPECT_EQ(image.GetWidth(), size);
        EXPECT_EQ(image.GetHeight(), size);
        const wxImage pixels = image.GetBitmap()->ConvertToImage();
        ASSERT_TRUE(pixels.HasAlpha());
        EXPECT_EQ(pixels.GetAlpha(0, 0), 0);
        EXPECT_EQ(pixels.GetAlpha(size - 1, size - 1), 255);
    }
}

TEST_F(ResourceImageTest, SecondLoadKeepsTheFirstAndFreeKeepsTheId)
{
    CResourceImage image;
    ASSERT_TRUE(image.LoadFromResource(423, 7, 24));
    const wxColour centre = PixelAt(*image.GetBitmap(), 12, 12);
    // A load into an image that already holds a picture reports success and changes nothing, so id
    // 7 and size 24 stand until Free is called.
    EXPECT_TRUE(image.LoadFromResource(424, 9, 48));
    EXPECT_TRUE(image.LoadFromFile(WritePng("x.png", 16), 11, 16));
    EXPECT_EQ(image.GetId(), 7);
    EXPECT_EQ(image.GetWidth(), 24);
    EXPECT_EQ(PixelAt(*image.GetBitmap(), 12, 12), centre);

    image.Free();
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(image.GetBitmap(), nullptr);
    // The id outlives the picture, so it cannot tell whether one is loaded; IsLoaded can. The next
    // load replaces it with 9.
    EXPECT_EQ(image.GetId(), 7);
    ASSERT_TRUE(image.LoadFromResource(424, 9, 48));
    EXPECT_EQ(image.GetId(), 9);
}

TEST_F(ResourceImageTest, FailedLoadsLeaveTheImageEmpty)
{
    // Static, because the table stays installed after the test body has returned, until TearDown
    // runs.
    static const ResourceEntry table[] = {{5, "PNG", ""}, {6, "PNG", "not a picture"}};
    WriteText("text.png", "hello");
    // A header that claims a huge picture is refused before decoding.
    WriteText("huge.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x13\x88\0\0\0\x10\x08\x06\0\0\0", 29));

    CResourceImage image;
    EXPECT_FALSE(image.LoadFromResource(9999, 1, 24));
    EXPECT_FALSE(image.LoadFromFile(dir / "missing.png", 1, 24));
    EXPECT_FALSE(image.LoadFromFile(dir / "text.png", 1, 24));
    EXPECT_FALSE(image.LoadFromFile(dir / "huge.png", 1, 24));
    // Resource 423 loads at size 24 in other tests, so it is the size 0 that is refused here. This
    // has to run before the table below replaces the program's resources.
    EXPECT_FALSE(image.LoadFromResource(423, 1, 0));
    InstallResources(table);
    EXPECT_FALSE(image.LoadFromResource(5, 1, 24));
    EXPECT_FALSE(image.LoadFromResource(6, 1, 24));
    EXPECT_FALSE(image.IsLoaded());
    // Failed loads asked for id 1, yet the id is still 0: it is set by a load that succeeds.
    EXPECT_EQ(image.GetId(), 0);

    CResourceImageList list(24);
    EXPECT_FALSE(list.AddFromResource(5, 1));
    EXPECT_FALSE(list.AddFromResource(9999, 1));
    EXPECT_EQ(list.GetCount(), 0u);

    wxBitmap target(20, 20, 24);
    wxMemoryDC dc(target);
    EXPECT_FALSE(image.Draw(dc, wxRect(0, 0, 20, 20)));
}

TEST_F(ResourceImageTest, DrawBlendsAtThePlacementUnscaledWhenLargerOneWayOnly)
{
    CResourceImage image;
    ASSERT_TRUE(image.LoadFromFile(WritePng("red.png", 16), 1, 16));
    wxBitmap target(200, 100, 24);
    {
        // The DC must be gone before the pixels are read, since a bitmap should not be used while
        // it is selected into one.
        wxMemoryDC dc(target);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        EXPECT_TRUE(image.Draw(dc, wxRect(100, 50, 4, 16)));
    }
    // 16 x 16 at (95, 51); its transparent top-left quarter shows the white.
    EXPECT_EQ(PixelAt(target, 110, 66), *wxRED);
    // The first opaque pixel, 8 to the right of and below the corner (95, 51). The last one is at
    // 95 + 15 = 110 and 51 + 15 = 66, and the white pixels next to it show that nothing was
    // scaled.
    EXPECT_EQ(PixelAt(target, 103, 59), *wxRED);
    EXPECT_EQ(PixelAt(target, 111, 66), *wxWHITE);
    EXPECT_EQ(PixelAt(target, 110, 67), *wxWHITE);
    EXPECT_EQ(PixelAt(target, 95, 51), *wxWHITE);
    EXPECT_EQ(PixelAt(target, 94, 60), *wxWHITE);
}

TEST_F(ResourceImageTest, FolderListInIdOrderWithLookups)
{
    WritePng("12.png", 16);
    WritePng("7.PNG", 16);
    WritePng("abc.png", 16);
    WriteText("readme.txt", "x");
    fs::create_directory(dir / "5.png");

    CResourceImageList list(24);
    ASSERT_TRUE(list.AddFromResource(423, 99));
    list.LoadFolder(dir, false);
    // The list keeps 99 and adds abc (id 0, as its name is no number), 7 and 12. The order is
    // numeric, as text would put 12 before 7; the text file and the folder named 5.png are passed
    // over.
    ASSERT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.GetAt(1)->GetId(), 0);
    EXPECT_EQ(list.GetAt(2)->GetId(), 7);
    EXPECT_EQ(list.GetAt(3)->GetId(), 12);
    EXPECT_EQ(list.GetAt(4), nullptr);
    EXPECT_EQ(list.FindById(12), list.GetAt(3));
    EXPECT_EQ(list.FindById(5), nullptr);
    EXPECT_EQ(list.IndexOf(list.GetAt(2)), 2);
    CResourceImage stranger;
    EXPECT_EQ(list.IndexOf(&stranger), -1);

    wxImageList* images = list.GetImageList(false);
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->GetImageCount(), 4);
    // The image list built above still has 4 pictures after this; passing true builds it again
    // with 5.
    ASSERT_TRUE(list.AddFromResource(424, 100));
    EXPECT_EQ(list.GetImageList(false)->GetImageCount(), 4); // built once
    EXPECT_EQ(list.GetImageList(true)->GetImageCount(), 5);

    // True empties the list first: 99 and 100 go, and the folder's three pictures remain.
    list.LoadFolder(dir, true);
    EXPECT_EQ(list.GetCount(), 3u);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetAt(0), nullptr);
}
