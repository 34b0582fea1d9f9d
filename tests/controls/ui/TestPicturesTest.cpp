#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <wx/image.h>

#include "support/ui/TestPictures.h"

namespace {

namespace fs = std::filesystem;

// What git says of the tree's changed and new pictures (other files may
// change meanwhile: tests run side by side); `known` false when git cannot
// tell (no git, or a tree that is not a clone).
std::string TreeStatus(const fs::path& tree, bool& known)
{
    const std::string command =
        "git -C '" + tree.string() + "' status --porcelain --untracked-files=all -- '*.png' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    known = pipe != nullptr;
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    known = ::pclose(pipe) == 0;
    return out;
}

// A window test run from the source tree, as a person may run one, leaves
// its picture in the build folder: git sees nothing new in the tree.
TEST(TestPicturesTest, APictureTakenInTheSourceTreeStaysOutOfIt)
{
    const fs::path tree = fs::path(TW_RESOURCES_DIR).parent_path();
    bool known = false;
    const std::string before = TreeStatus(tree, known);
    if (!known)
        GTEST_SKIP() << "the source tree is not a git clone";
    const fs::path was = fs::current_path();
    fs::current_path(tree);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    const fs::path picture = TestPicturePath("tree-check.png");
    EXPECT_TRUE(wxImage(8, 8).SaveFile(picture.string(), wxBITMAP_TYPE_PNG));
    fs::current_path(was);
    EXPECT_TRUE(picture.is_absolute());
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_FALSE(fs::exists(tree / "tree-check.png"));
    EXPECT_EQ(TreeStatus(tree, known), before);
    fs::remove(picture);
}

} // namespace
