#pragma once

#include "controls/IconListLayout.h"

// The icon chooser's grid, without a window: as many columns as whole cells
// fit the width, the spare width shared out among them so the grid fills it,
// and as many rows as the icons need, which scroll down. Never sideways.

struct IconGridLayout {
    int count = 0;
    int columns = 1;
    int rows = 0;
    int cellWidth = 0;
    int cellHeight = 0;

    // The cell of an icon, in the grid's own coordinates (row 0 at top 0);
    // empty for an index out of range.
    RowRect CellOf(int index) const;
    int RowOf(int index) const { return index >= 0 && columns > 0 ? index / columns : -1; }
    // The icon under a point of the grid; -1 for none (past the last icon).
    int IndexAt(int x, int y) const;
    int ContentHeight() const { return rows * cellHeight; }
};

// minCell: the smallest cell side (the icon and its margin); a width below
// one cell still gets one column.
IconGridLayout LayOutIconGrid(int count, int clientWidth, int minCell);

enum class GridKey { Left, Right, Up, Down, Home, End, PageUp, PageDown };

// The icon a key moves the selection to; rowsPerPage: the whole rows that
// the window shows. Stays inside 0..count-1; -1 only when there are none.
int MoveInIconGrid(const IconGridLayout& grid, int index, GridKey key, int rowsPerPage);

// The first visible row that shows `row` whole, starting from `first` with
// `visibleRows` whole rows in view: unchanged when it already shows.
int ScrollRowToShow(int first, int visibleRows, int row);
