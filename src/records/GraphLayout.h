#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "controls/IconListLayout.h"

// Where the dashboard's line graph puts its axes, grid, texts and points,
// without a window. One point per month over a grid whose vertical unit
// follows the largest value.

struct GraphSegment {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool operator==(const GraphSegment&) const = default;
};

struct GraphPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GraphPoint&) const = default;
};

// A number of the value scale and the rectangle it is drawn in (centred
// horizontally, at the bottom).
struct GraphValueText {
    std::int64_t value = 0;
    RowRect rect;
};

struct GraphInput {
    RowRect client;
    int scaleX = 1;
    int scaleY = 1;
    int fontHeight = 0; // the font's line height in pixels
    int fontPoints = 8;
    std::size_t labelCount = 0;
    std::span<const int> values;
};

struct GraphLayout {
    int marginBottom = 0;
    int marginLeft = 0; // also the right margin
    GraphSegment verticalAxis;
    GraphSegment horizontalAxis;

    // Without labels only the axes and the message, centred in messageRect.
    bool showMessage = false;
    RowRect messageRect;

    int step = 0; // between two columns
    std::vector<GraphSegment> columnLines;
    std::vector<RowRect> labelRects; // each label centred in its rectangle

    int largest = 0; // never below 0
    int unit = 0;
    int spacing = 0; // pixels per unit; 0 or less draws no value scale
    std::vector<GraphSegment> valueLines;
    std::vector<GraphValueText> valueTexts;

    std::vector<GraphPoint> points;
    int pointSide = 0; // each point's circle fills the square from (x - 1, y - 1)
};

// The step of the vertical scale for the largest value.
int GraphUnit(int largest);
// The pixels of one unit: height / (largest / unit + 1), truncated.
int GraphSpacing(int height, int largest, int unit);

GraphLayout LayoutGraph(const GraphInput& input);
