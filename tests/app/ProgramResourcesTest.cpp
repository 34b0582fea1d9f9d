#include <gtest/gtest.h>

#include <cstdint>

#include "app/ProgramResources.h"

namespace {

// Width and height from a PNG's header; 0 x 0 when the bytes are no PNG.
std::pair<int, int> PngSize(const std::string& bytes)
{
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return static_cast<int>(v);
    };
    return {be32(16), be32(20)};
}

class ProgramResourcesTest : public ::testing::Test {
protected:
    void SetUp() override { InstallResources(GetProgramResources()); }
    void TearDown() override { InstallResources({}); }
};

} // namespace

TEST_F(ProgramResourcesTest, EveryInterfaceImageIsCompiledInAtItsSize)
{
    const struct {
        std::vector<int> ids;
        int size;
    } groups[] = {
        {{392, 385, 391, 390, 386, 387, 388, 482, 483, 474, 412}, 32},           // navigation, menu images
        {{441, 442, 443, 444, 445, 446, 449, 451}, 24},                          // drop lists
        {{343, 344, 346, 347, 434, 345, 341, 339, 463, 355, 356, 340, 462}, 24}, // toggles and buttons
        {{452, 453, 423, 424}, 48},                                              // marks, drawn for twice the scale
        {{430, 457, 458, 413}, 16},                                              // edits, small menu image
        {{426, 427, 428}, 48},                                                   // dashboard
        {{374, 375, 376, 377, 378, 379}, 48},                                    // settings rows
        {{415, 416, 417, 419}, 48},                                              // sync choices, application button
        {{368, 418}, 64},                                                        // account picture, dialog header
        {{421}, 96}, // application button at twice the scale
    };
    for (const auto& group : groups)
        for (const int id : group.ids)
            EXPECT_EQ(PngSize(LoadResourceData(id, "PNG")), std::make_pair(group.size, group.size)) << id;
}

TEST_F(ProgramResourcesTest, ApplicationIconSet)
{
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_EQ(PngSize(LoadResourceData(size, kAppIconResourceType)), std::make_pair(size, size)) << size;
    EXPECT_EQ(LoadResourceData(20, kAppIconResourceType), "");
}
