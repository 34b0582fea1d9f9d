/*
 * Computes the geometry of a line graph from the client rectangle, font sizes, label count and
 * values. LayoutGraph places the axes first, then one column per label, then picks a unit with
 * GraphUnit and its pixel height with GraphSpacing, and from these derives the value lines, their
 * texts and the points. The order matters because each step uses the results of the one before.
 * Without labels it stops after the axes and a message rectangle.
 */
#include "records/GraphLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool Within(double quotient, double above, double upTo)
{
    return quotient > above && quotient <= upTo;
}

// Points of huge values stay far outside the control without overflowing.
int ClampToPixels(double value)
{
    constexpr double kLimit = INT_MAX / 4;
    return static_cast<int>(std::clamp(std::trunc(value), -kLimit, kLimit));
}

} // namespace

int GraphUnit(int largest)
{
    // The ranges meet without gaps: above 1500 the unit is 500, above 500 it is 250, above 300 it
    // is 100, above 150 it is 50, above 50 it is 25, above 30 it is 10, and otherwise 5.
    const double m = largest;
    if (m / 500 > 3)
        return 500;
    if (Within(m / 250, 2, 6))
        return 250;
    if (Within(m / 100, 3, 5))
        return 100;
    if (Within(m / 50, 3, 6))
        return 50;
    if (Within(m / 25, 2, 6))
        return 25;
    if (Within(m / 10, 3, 5))
        return 10;
    return 5;
}

int GraphSpacing(int height, int largest, int unit)
{
    // The added 1 leaves one spare unit beyond the largest value. Height 200, largest 100 and unit
    // 25 give 200 / 5 = 40 pixels.
    return ClampToPixels(height / (static_cast<double>(largest) / unit + 1));
}

GraphLayout LayoutGraph(const GraphInput& input)
{
    GraphLayout out;
    const RowRect& c = input.client;
    const int width = c.Width();
    const int height = c.Height();
    out.marginBottom = 20 * input.scaleX;
    out.marginLeft = 30 * input.scaleY;
    const int top = c.top + 5 * input.scaleY;
    const int axisY = c.bottom - out.marginBottom;
    const int left = c.left + out.marginLeft;
    out.verticalAxis = {left, top, left, axisY};
    out.horizontalAxis = {left, axisY, c.right - out.marginLeft, axisY};

    // Leaving here also keeps the division by labelCount below from dividing by zero.
    if (input.labelCount == 0) {
        out.showMessage = true;
        out.messageRect = {left, c.top + out.marginBottom, left + width, c.top + out.marginBottom + height};
        return out;
    }

    out.step = (width - 2 * out.marginLeft) / static_cast<int>(input.labelCount);
    int x = left;
    for (std::size_t i = 0; i < input.labelCount; ++i, x += out.step) {
        out.columnLines.push_back({x, top, x, axisY});
        const int labelLeft = x - out.step / 2;
        const int labelTop = axisY + 5 * input.scaleY;
        out.labelRects.push_back({labelLeft, labelTop, labelLeft + out.step, labelTop + input.fontHeight});
    }

    out.largest = 0;
    for (const int value : input.values)
        out.largest = std::max(out.largest, value);
    out.unit = GraphUnit(out.largest);
    out.spacing = GraphSpacing(height, out.largest, out.unit);

    // A spacing of 0 would never reach the top: no scale then, and the points
    // lie on the axis.
    if (out.spacing > 0) {
        std::int64_t value = out.unit;
        for (int y = out.spacing; y <= height; y += out.spacing, value += out.unit) {
            const int lineY = axisY - y;
            out.valueLines.push_back({left, lineY, c.right - out.marginLeft, lineY});
            // A number is told only for a line that shows, and whole: at the
            // top it moves down rather than be cut.
            if (lineY < c.top)
                continue;
            const int textTop = std::max(lineY - input.fontPoints / 2, c.top);
            out.valueTexts.push_back(
                {value, {c.left, textTop, c.left + out.marginLeft, textTop + input.fontHeight + 2 * input.scaleY}});
        }
    }

    // This is the pixels for a value of 1: spacing 40 over unit 25 gives 1.6, so a value of 100
    // lies 160 above the axis.
    const double ratio = out.spacing > 0 ? static_cast<double>(out.spacing) / out.unit : 0.0;
    // Values beyond the last label get no point, and labels beyond the last value keep just their
    // column.
    const std::size_t count = std::min(input.labelCount, input.values.size());
    for (std::size_t i = 0; i < count; ++i)
        out.points.push_back({left + static_cast<int>(i) * out.step, ClampToPixels(axisY - input.values[i] * ratio)});
    out.pointSide = 2 * input.scaleX;
    return out;
}
