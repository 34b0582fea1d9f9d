/*
 * Pins a column table to its 96-byte image: a little-endian count in the first four bytes, then
 * six bytes for each entry with id, width, visible and flag. The tests go from the default table
 * to the image, from an arbitrary image to the table and back, and through building, width changes
 * and assignment. Comparing single bytes fixes the layout itself, which a plain round trip would
 * not do.
 */
#include <gtest/gtest.h>

#include "platform/ShowColumns.h"

TEST(ShowColumns, DefaultTableAndItsImage)
{
    const auto columns = CShowColumns::Default();
    EXPECT_EQ(columns.GetCount(), 15);
    const auto image = columns.ToImage();
    // Count 15, little-endian.
    EXPECT_EQ(image[0], 15);
    EXPECT_EQ(image[1] | image[2] | image[3], 0);
    const struct {
        int index, id, width, visible, flag;
    } expected[] = {{0, 0, 27, 1, 1},   {1, 1, 140, 1, 0},  {2, 2, 140, 1, 0}, {3, 3, 85, 1, 0},
                    {12, 12, 85, 1, 0}, {13, 13, 24, 1, 1}, {14, 14, 24, 1, 1}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        // Entry 13 starts at 4 + 6 * 13 = 82. The fifteen entries end at byte 94, which leaves the
        // two zero bytes checked below.
        const std::size_t at = 4 + 6 * static_cast<std::size_t>(e.index);
        EXPECT_EQ(image[at] | image[at + 1] << 8, e.id);
        EXPECT_EQ(image[at + 2] | image[at + 3] << 8, e.width);
        EXPECT_EQ(image[at + 4], e.visible);
        EXPECT_EQ(image[at + 5], e.flag);
    }
    EXPECT_EQ(image[94], 0);
    EXPECT_EQ(image[95], 0);
}

TEST(ShowColumns, AnyImageReadsBackUnchanged)
{
    CShowColumns::Image image;
    // 37 is odd, so the 96 values all differ modulo 256 and a swapped byte shows.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 37 + 11);
    image[0] = 3; // a count below 15 still takes all 96 bytes
    image[1] = image[2] = image[3] = 0;
    const auto columns = CShowColumns::FromImage(image);
    EXPECT_EQ(columns.GetCount(), 3);
    EXPECT_EQ(columns.ToImage(), image);
    // Negative values survive too.
    image[4] = 0xFE;
    image[5] = 0xFF;
    // The bytes FE FF, low byte first, are -2 as a signed 16-bit number.
    EXPECT_EQ(CShowColumns::FromImage(image).GetEntry(0).columnId, -2);
    EXPECT_EQ(CShowColumns::FromImage(image).ToImage(), image);
}

TEST(ShowColumns, BuiltFromATableAndWidthsHaveAFloor)
{
    const ShowColumnEntry table[] = {{5, 100, 1, 0}, {7, 60, 0, 1}};
    CShowColumns columns(2, table);
    EXPECT_EQ(columns.GetCount(), 2);
    EXPECT_EQ(columns.GetEntry(1), (ShowColumnEntry{7, 60, 0, 1}));
    // An index past the count gives an empty entry.
    EXPECT_EQ(columns.GetEntry(2), ShowColumnEntry{});
    // A count beyond the table takes only what the table has.
    EXPECT_EQ(CShowColumns(40, table).GetCount(), 2);

    columns.SetWidth(0, 10);
    EXPECT_EQ(columns.GetEntry(0).width, 24);
    columns.SetWidth(0, 300);
    EXPECT_EQ(columns.GetEntry(0).width, 300);

    CShowColumns copy;
    copy = columns;
    EXPECT_EQ(copy.ToImage(), columns.ToImage());
}
