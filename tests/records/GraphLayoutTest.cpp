#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "records/GraphLayout.h"

namespace {

GraphLayout Layout(RowRect client, const std::vector<int>& values, std::size_t labels)
{
    GraphInput input;
    input.client = client;
    input.fontHeight = 15;
    input.labelCount = labels;
    input.values = values;
    return LayoutGraph(input);
}

TEST(GraphLayout, UnitAndSpacingFollowTheLargestValue)
{
    struct Case {
        int largest;
        int unit;
        int spacing; // for a height of 300
    };
    const Case cases[] = {
        {0, 5, 300},     // p = H
        {50, 10, 50},    // 50 / 25 is not above 2; 50 / 10 is 5: H / 6
        {300, 50, 42},   // 300 / 100 is not above 3; 300 / 50 is 6: H / 7
        {1500, 250, 42}, // H / 7
        {1600, 500, 71}, // H / 4.2
        {16, 5, 71},     // H / 4.2 again, by the smallest unit
        {4000, 500, 33}, // H / 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.largest);
        EXPECT_EQ(GraphUnit(c.largest), c.unit);
        EXPECT_EQ(GraphSpacing(300, c.largest, c.unit), c.spacing);
    }
}

TEST(GraphLayout, TwelveLabelsOnSixHundredPixels)
{
    const std::vector<int> values{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const GraphLayout layout = Layout({10, 20, 610, 320}, values, 12);
    EXPECT_EQ(layout.marginLeft, 30);
    EXPECT_EQ(layout.marginBottom, 20);
    EXPECT_EQ(layout.step, 45);
    ASSERT_EQ(layout.points.size(), 12u);
    EXPECT_EQ(layout.points.back().x, 10 + 30 + 11 * 45);
    ASSERT_EQ(layout.columnLines.size(), 12u);
    EXPECT_EQ(layout.columnLines[1], (GraphSegment{10 + 30 + 45, 25, 10 + 30 + 45, 300}));
    // Each label is centred under its column, below the axis.
    EXPECT_EQ(layout.labelRects[1].left, 10 + 30 + 45 - 22);
    EXPECT_EQ(layout.labelRects[1].Width(), 45);
    EXPECT_EQ(layout.labelRects[1].top, 305);
    EXPECT_EQ(layout.verticalAxis, (GraphSegment{40, 25, 40, 300}));
    EXPECT_EQ(layout.horizontalAxis, (GraphSegment{40, 300, 580, 300}));
}

TEST(GraphLayout, ValueScaleAndPointsOnIt)
{
    // Height 300, largest 50: unit 10 every 50 pixels up to the full height.
    const std::vector<int> values{25, 50, -10};
    const GraphLayout layout = Layout({0, 0, 400, 300}, values, 3);
    const int axis = 300 - 20;
    ASSERT_EQ(layout.valueLines.size(), 6u);
    EXPECT_EQ(layout.valueLines[0], (GraphSegment{30, axis - 50, 370, axis - 50}));
    // The sixth line lies above the area: its number is not told.
    ASSERT_EQ(layout.valueTexts.size(), 5u);
    EXPECT_EQ(layout.valueTexts[0].value, 10);
    EXPECT_EQ(layout.valueTexts[4].value, 50);
    // Half the font's points above the line, as wide as the margin.
    EXPECT_EQ(layout.valueTexts[0].rect.top, axis - 50 - 4);
    EXPECT_EQ(layout.valueTexts[0].rect.Width(), 30);
    EXPECT_EQ(layout.valueTexts[0].rect.Height(), 15 + 2);
    // Five pixels per unit of value; a negative value falls below the axis.
    EXPECT_EQ(layout.points[0].y, axis - 125);
    EXPECT_EQ(layout.points[1].y, axis - 250);
    EXPECT_EQ(layout.points[2].y, axis + 50);
}

// Every number of the scale shows whole, whatever the height: the top one
// moves down to the edge rather than be cut.
TEST(GraphLayout, ScaleNumbersStayWholeInsideTheArea)
{
    const std::vector<int> values{6, 9, 12, 18, 21, 28, 30, 33, 37, 41, 41, 43};
    for (int height = 150; height <= 320; ++height) {
        SCOPED_TRACE(height);
        const GraphLayout layout = Layout({0, 7, 600, 7 + height}, values, 12);
        ASSERT_FALSE(layout.valueTexts.empty());
        for (const GraphValueText& text : layout.valueTexts) {
            EXPECT_GE(text.rect.top, 7) << text.value;
            EXPECT_GE(height + 7 - 20 - (text.value / layout.unit) * layout.spacing, 7) << text.value; // its line shows
        }
    }
    // The dashboard's size: 50 lies six pixels above the top, 40 just below it.
    const GraphLayout layout = Layout({0, 0, 598, 214}, values, 12);
    ASSERT_EQ(layout.valueTexts.size(), 4u);
    EXPECT_EQ(layout.valueTexts.back().value, 40);
}

TEST(GraphLayout, NoLabelsShowOnlyTheAxesAndTheMessage)
{
    const std::vector<int> values{5, 6};
    const GraphLayout layout = Layout({0, 0, 400, 300}, values, 0);
    EXPECT_TRUE(layout.showMessage);
    EXPECT_EQ(layout.messageRect.left, 30);
    EXPECT_EQ(layout.messageRect.top, 20);
    EXPECT_EQ(layout.messageRect.Width(), 400);
    EXPECT_EQ(layout.messageRect.Height(), 300);
    EXPECT_TRUE(layout.points.empty());
    EXPECT_TRUE(layout.valueLines.empty());
}

TEST(GraphLayout, LargestZeroPutsItsOnlyLineAboveTheArea)
{
    const std::vector<int> values{0, -3};
    const GraphLayout layout = Layout({0, 0, 400, 300}, values, 2);
    EXPECT_EQ(layout.largest, 0);
    EXPECT_EQ(layout.unit, 5);
    EXPECT_EQ(layout.spacing, 300);
    ASSERT_EQ(layout.valueLines.size(), 1u);
    EXPECT_EQ(layout.valueLines[0].y1, 300 - 20 - 300);
}

TEST(GraphLayout, SpacingOfZeroStillFinishesWithThePointsOnTheAxis)
{
    // Far above the height: one unit would take less than a pixel.
    const std::vector<int> values{INT_MAX, 7, 0};
    for (const RowRect client : {RowRect{0, 0, 400, 150}, RowRect{0, 0, 400, 0}, RowRect{0, 0, 400, -40}}) {
        const GraphLayout layout = Layout(client, values, 3);
        EXPECT_LE(layout.spacing, 0);
        EXPECT_TRUE(layout.valueLines.empty());
        for (const GraphPoint& point : layout.points)
            EXPECT_EQ(point.y, client.bottom - 20);
    }
}

} // namespace
