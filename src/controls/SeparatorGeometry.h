#pragma once

// The two lines of an etched separator across a rectangle: a shadow line and
// a light line one pixel below it (horizontal) or to its right (vertical),
// 2 pixels in from either end. Horizontal when the rectangle is at least as
// wide as it is tall.
struct SeparatorLine {
    int x = 0;
    int y = 0;
    int length = 0;
};

struct SeparatorLines {
    bool horizontal = true;
    SeparatorLine shadow;
    SeparatorLine light;
};

SeparatorLines SeparatorGeometry(int left, int top, int width, int height);
