/*
 * Lays out a grid of icons and answers hit tests, key moves and scrolling on it. LayOutIconGrid
 * fixes the column count and cell size; the other functions work from those numbers by dividing or
 * multiplying by them, with icons numbered row by row from 0.
 */
#include "records/IconGridLayout.h"

#include <algorithm>

RowRect IconGridLayout::CellOf(int index) const
{
    if (index < 0 || index >= count || columns <= 0)
        return {};
    const int left = (index % columns) * cellWidth;
    const int top = (index / columns) * cellHeight;
    return {left, top, left + cellWidth, top + cellHeight};
}

int IconGridLayout::IndexAt(int x, int y) const
{
    if (x < 0 || y < 0 || cellWidth <= 0 || cellHeight <= 0)
        return -1;
    const int column = x / cellWidth;
    // The leftover pixels at the right edge belong to no column; without this test a point there
    // would hit the first icon of the next row.
    if (column >= columns)
        return -1;
    const int index = (y / cellHeight) * columns + column;
    return index < count ? index : -1;
}

IconGridLayout LayOutIconGrid(int count, int clientWidth, int minCell)
{
    IconGridLayout grid;
    grid.count = std::max(0, count);
    const int cell = std::max(1, minCell);
    // Width 330 and cell 40 give 8 columns of 41 pixels, with 2 left over.
    grid.columns = std::max(1, clientWidth / cell);
    // Whole pixels: the few left over stay at the right edge.
    grid.cellWidth = std::max(cell, clientWidth / grid.columns);
    grid.cellHeight = cell;
    grid.rows = (grid.count + grid.columns - 1) / grid.columns;
    return grid;
}

int MoveInIconGrid(const IconGridLayout& grid, int index, GridKey key, int rowsPerPage)
{
    if (grid.count <= 0)
        return -1;
    const int last = grid.count - 1;
    if (index < 0 || index > last)
        return 0;
    // At least one row per page, so that the page keys still move when no whole row fits.
    const int page = std::max(1, rowsPerPage) * grid.columns;
    int to = index;
    switch (key) {
    case GridKey::Left: to = index - 1; break;
    case GridKey::Right: to = index + 1; break;
    case GridKey::Up: to = index - grid.columns; break;
    case GridKey::Down: to = index + grid.columns; break;
    case GridKey::Home: to = 0; break;
    case GridKey::End: to = last; break;
    case GridKey::PageUp: to = index - page; break;
    case GridKey::PageDown: to = index + page; break;
    }
    // Up from the first row stays; down past the last icon stops on it.
    if (to < 0)
        return key == GridKey::Up ? index : 0;
    // With 20 icons in 8 columns, Down from 18 gives 26, which becomes 19.
    return std::min(to, last);
}

int ScrollRowToShow(int first, int visibleRows, int row)
{
    if (row < first)
        return row;
    const int shown = std::max(1, visibleRows);
    // With first 2 and three rows in view, row 6 gives 4, so rows 4 to 6 show.
    if (row >= first + shown)
        return row - shown + 1;
    return first;
}
