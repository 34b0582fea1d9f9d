/*
 * Checks how an image is fitted into a rectangle, how an id is read from a file name, and how
 * image folders are listed and found. The first two are pure functions run through tables; the
 * folder tests write stub files into a scratch folder of their own, since only names and file
 * types matter there.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "controls/ImageFolder.h"
#include "controls/ImagePlacement.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

// Each position is the rectangle's edge plus half the difference, shifted right by one bit, plus
// 1. For a 6 pixel image in 3 pixels that is (3 - 6) >> 1 = -2, plus 1 = -1; a division would
// round towards zero and give 0. Scaling needs an image larger in both directions: 50 x 90 in 30 x
// 40 becomes 50 * 40 / 90 = 22 wide.
TEST(PlaceImage, Table)
{
    const struct {
        int left, top, rw, rh, iw, ih;
        ImagePlacement expected;
    } cases[] = {
        // Larger in one direction only: unscaled, centred with a negative
        // difference shifted down arithmetically.
        {100, 50, 4, 16, 16, 16, {95, 51, 16, 16}},
        // Larger both ways and wider than tall: scaled to the width.
        {0, 0, 32, 24, 64, 32, {1, 5, 32, 16}},
        // Taller than wide: scaled to the height, width truncated.
        {10, 20, 30, 40, 50, 90, {10 + ((30 - 22) >> 1) + 1, 21, 22, 40}},
        // Smaller: centred, odd differences rounded down.
        {0, 0, 48, 48, 32, 32, {9, 9, 32, 32}},
        {0, 0, 5, 5, 2, 2, {2, 2, 2, 2}},
        {0, 0, 3, 3, 6, 2, {-1, 1, 6, 2}},
        // Equal size: the +1 offset only.
        {7, 8, 24, 24, 24, 24, {8, 9, 24, 24}},
    };
    for (const auto& c : cases) {
        const ImagePlacement p = PlaceImage(c.left, c.top, c.rw, c.rh, c.iw, c.ih);
        EXPECT_EQ(p.x, c.expected.x) << c.iw << "x" << c.ih << " in " << c.rw << "x" << c.rh;
        EXPECT_EQ(p.y, c.expected.y) << c.iw << "x" << c.ih << " in " << c.rw << "x" << c.rh;
        EXPECT_EQ(p.width, c.expected.width) << c.iw << "x" << c.ih << " in " << c.rw << "x" << c.rh;
        EXPECT_EQ(p.height, c.expected.height) << c.iw << "x" << c.ih << " in " << c.rw << "x" << c.rh;
    }
}

TEST(ParseImageId, Table)
{
    const struct {
        const wchar_t* path;
        int id;
    } cases[] = {
        {L"12.png", 12},    {L"/a/b/7.PNG", 7},
        {L"abc.png", 0},    {L"1001.png", 1001},
        {L"42abc.png", 42}, {L"dir.5/x9.png", 0},                // the folder's digits do not count
        {L"007.png", 7},    {L"99999999999999.png", 2147483647}, // held at the largest int
        {L"-3.png", 0},     {L"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseImageId(c.path), c.id) << std::string(c.path, c.path + wcslen(c.path));
}

namespace {

void WriteStub(const fs::path& path)
{
    std::ofstream(path) << "x";
}

std::vector<std::string> Names(const std::vector<ImageFile>& files)
{
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.path.filename().string() + "=" + std::to_string(f.id));
    return names;
}

class ImageFolderTest : public ::testing::Test {
protected:
    // Must stay declared before dir, which is bound to this object's path when the fixture is
    // built.
    CScratchFolder scratch;
    const fs::path& dir = scratch.Path();
};

} // namespace

// Both spellings of 12.png can exist only on a file system that tells case apart. Their ids are
// equal, so the name decides, and "P" sorts before "p".
TEST_F(ImageFolderTest, PngFilesInAnyCaseByIdThenNameFoldersAndOtherFilesSkipped)
{
    WriteStub(dir / "12.png");
    WriteStub(dir / "7.PNG");
    WriteStub(dir / "readme.txt");
    WriteStub(dir / "png");
    fs::create_directory(dir / "5.png");
    WriteStub(dir / "abc.png");
    WriteStub(dir / "12.Png");
    WriteStub(dir / "100.png");
    EXPECT_EQ(Names(ListImageFolder(dir)),
              (std::vector<std::string>{"abc.png=0", "7.PNG=7", "12.Png=12", "12.png=12", "100.png=100"}));
}

TEST_F(ImageFolderTest, MissingFolderGivesNothing)
{
    EXPECT_TRUE(ListImageFolder(dir / "missing").empty());
}

// The folders are added one at a time, so each check shows which place wins with what exists so
// far. The share folder is looked for beside bin, not inside it.
TEST_F(ImageFolderTest, BuiltInFolderBesideTheProgramThenUnderShare)
{
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(FindBuiltInIconFolder(bin), fs::path());

    fs::create_directories(dir / "share/tarnwick-vault/icons/48px");
    EXPECT_EQ(FindBuiltInIconFolder(bin), dir / "share/tarnwick-vault/icons");

    // An "icons" folder without the 48px set does not count.
    fs::create_directories(bin / "icons/64px");
    EXPECT_EQ(FindBuiltInIconFolder(bin), dir / "share/tarnwick-vault/icons");
    fs::create_directories(bin / "icons/48px");
    EXPECT_EQ(FindBuiltInIconFolder(bin), bin / "icons");
}
