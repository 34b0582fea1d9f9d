/*
 * Places the two lines of an etched separator. For a 100 x 5 rectangle at 0, 0 the shadow starts
 * at 2, 2 with length 96, and the light line lies at y = 3.
 */
#include "controls/SeparatorGeometry.h"

#include <algorithm>

SeparatorLines SeparatorGeometry(int left, int top, int width, int height)
{
    constexpr int kMargin = 2;
    SeparatorLines lines;
    lines.horizontal = width >= height;
    if (lines.horizontal) {
        // A rectangle shorter than both margins gives length 0, not a negative one.
        const int length = std::max(width - 2 * kMargin, 0);
        lines.shadow = {left + kMargin, top + (height - 1) / 2, length};
        lines.light = {lines.shadow.x, lines.shadow.y + 1, length};
    } else {
        const int length = std::max(height - 2 * kMargin, 0);
        lines.shadow = {left + (width - 1) / 2, top + kMargin, length};
        lines.light = {lines.shadow.x + 1, lines.shadow.y, length};
    }
    return lines;
}
