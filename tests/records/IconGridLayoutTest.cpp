#include <gtest/gtest.h>

#include "records/IconGridLayout.h"

namespace {

TEST(IconGridLayout, ColumnsFillTheWidthAndRowsHoldEveryIcon)
{
    struct Case {
        int count;
        int width;
        int columns;
        int cellWidth;
        int rows;
    };
    const Case cases[] = {
        {332, 520, 8, 65, 42}, // 520 / 64 = 8 whole cells, the spare shared
        {332, 511, 7, 73, 48}, // one pixel short of eight
        {7, 640, 10, 64, 1},   // fewer icons than columns: one row
        {0, 520, 8, 65, 0},    // none
        {5, 30, 1, 64, 5},     // narrower than a cell: one column, never none
        {5, 0, 1, 64, 5},      // not yet laid out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " icons, width " << c.width);
        const IconGridLayout grid = LayOutIconGrid(c.count, c.width, 64);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.cellWidth, c.cellWidth);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(grid.ContentHeight(), c.rows * 64);
        if (c.width >= 64) {
            // Every column inside the width, less than a column left over.
            EXPECT_LE(grid.columns * grid.cellWidth, c.width);
            EXPECT_LT(c.width - grid.columns * grid.cellWidth, grid.columns);
        }
    }
}

TEST(IconGridLayout, CellsAndPointsAgree)
{
    const IconGridLayout grid = LayOutIconGrid(10, 256, 64); // 4 columns, 3 rows, the last with 2
    for (int index = 0; index < grid.count; ++index) {
        const RowRect cell = grid.CellOf(index);
        EXPECT_EQ(grid.IndexAt(cell.left, cell.top), index);
        EXPECT_EQ(grid.IndexAt(cell.right - 1, cell.bottom - 1), index);
        EXPECT_EQ(grid.RowOf(index), index / 4);
    }
    EXPECT_EQ(grid.CellOf(9).top, 128);
    EXPECT_EQ(grid.CellOf(9).left, 64);
    EXPECT_EQ(grid.CellOf(10).Width(), 0);
    EXPECT_EQ(grid.CellOf(-1).Width(), 0);
    EXPECT_EQ(grid.IndexAt(2 * 64, 2 * 64), -1); // past the last icon
    EXPECT_EQ(grid.IndexAt(256, 0), -1);         // right of the columns
    EXPECT_EQ(grid.IndexAt(-1, 0), -1);
}

TEST(IconGridLayout, KeysMoveInsideTheIcons)
{
    const IconGridLayout grid = LayOutIconGrid(10, 256, 64); // 4 columns: rows 0-3, 4-7, 8-9
    struct Case {
        int from;
        GridKey key;
        int to;
    };
    const Case cases[] = {
        {5, GridKey::Left, 4},     {4, GridKey::Left, 3},  {0, GridKey::Left, 0},  {9, GridKey::Right, 9},
        {3, GridKey::Right, 4},    {5, GridKey::Up, 1},    {1, GridKey::Up, 1},    {1, GridKey::Down, 5},
        {6, GridKey::Down, 9},     {9, GridKey::Down, 9},  {6, GridKey::Home, 0},  {2, GridKey::End, 9},
        {9, GridKey::PageUp, 1},   {5, GridKey::PageUp, 0}, {1, GridKey::PageDown, 9},
        {-1, GridKey::Down, 0}, // nothing selected: the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " key " << static_cast<int>(c.key));
        EXPECT_EQ(MoveInIconGrid(grid, c.from, c.key, 2), c.to);
    }
    EXPECT_EQ(MoveInIconGrid(LayOutIconGrid(0, 256, 64), 0, GridKey::Down, 2), -1);
}

TEST(IconGridLayout, ScrollingShowsARowWhole)
{
    struct Case {
        int first;
        int visible;
        int row;
        int to;
    };
    const Case cases[] = {
        {0, 5, 3, 0},   // shown already
        {0, 5, 5, 1},   // just below: one down
        {0, 5, 41, 37}, // the last row at the bottom
        {10, 5, 4, 4},  // above: at the top
        {3, 0, 7, 7},   // a window lower than a row still shows the row
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollRowToShow(c.first, c.visible, c.row), c.to) << c.first << " " << c.row;
}

} // namespace
