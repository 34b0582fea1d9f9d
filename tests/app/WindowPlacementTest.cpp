/*
 * Checks that a window rectangle survives packing into bytes and back, and that a dialog's
 * rectangle is found inside a longer placement record. The packed form is four 32-bit
 * little-endian numbers, left, top, right and bottom; unpacking gives nothing for another length
 * or for a rectangle without a positive width and height.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/WindowPlacement.h"

namespace {

TEST(WindowPlacementTest, RectanglesRoundTripAndBadBytesAreRefused)
{
    // The last rectangle is wider than a 32-bit int can hold, so a size check has to compare the
    // edges rather than subtract them.
    for (const WindowRect& rect :
         {WindowRect{0, 0, 1024, 768}, WindowRect{-1900, -20, -100, 700}, WindowRect{INT32_MIN, 0, INT32_MAX, 1}}) {
        const auto bytes = PackWindowRect(rect);
        ASSERT_EQ(bytes.size(), 16u);
        EXPECT_EQ(UnpackWindowRect(bytes), rect);
    }
    EXPECT_EQ(PackWindowRect({1, 2, 3, 4}),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
    // Wrong sizes, and rectangles of no or negative size.
    EXPECT_FALSE(UnpackWindowRect(std::vector<std::uint8_t>(15)));
    EXPECT_FALSE(UnpackWindowRect(std::vector<std::uint8_t>(17)));
    EXPECT_FALSE(UnpackWindowRect(PackWindowRect({10, 10, 10, 20})));
    EXPECT_FALSE(UnpackWindowRect(PackWindowRect({10, 30, 20, 20})));
}

TEST(WindowPlacementTest, TheDialogRectangleIsTheLastPartOfThePlacementRecord)
{
    // length, flags, show command, minimised and maximised positions, then
    // the normal rectangle.
    std::vector<std::uint8_t> record(28, 0xEE);
    // The rectangle fills bytes 28 to 43, so 44 bytes is the shortest record accepted and the 43
    // at the end are refused.
    const auto rect = PackWindowRect({300, 200, 700, 500});
    record.insert(record.end(), rect.begin(), rect.end());
    EXPECT_EQ(DialogPlacementRect(record), (WindowRect{300, 200, 700, 500}));
    record.push_back(0); // longer records are read too
    EXPECT_EQ(DialogPlacementRect(record), (WindowRect{300, 200, 700, 500}));
    EXPECT_FALSE(DialogPlacementRect(std::vector<std::uint8_t>(record.begin(), record.begin() + 43)));
}

} // namespace
