/*
 * Pins the pixel arithmetic that divides a window into navigation, middle and right columns, and
 * the smallest window size that follows from it. The tests build a layout from scale factors,
 * stored widths and a top bar height, then compare what it returns with sums worked out by hand.
 * Running them at scale 1 and 2 shows which constants grow with the scale; the sash width of 10
 * does not.
 */
#include <gtest/gtest.h>

#include "app/ColumnLayout.h"

namespace {

constexpr int kTopBar = 47;
constexpr int kSashes = 10;

TEST(ColumnLayoutTest, StoredMiddleWidthOf19OrLessFallsBackTo320TimesScale)
{
    struct Case {
        int scale;
        int storedMiddle;
        int expected;
    };
    // At scale 2 a stored 19, 0 or -5 gives 640, so the fallback is multiplied by the scale. At
    // scale 1 a stored 20 is already kept as it is.
    for (const Case& c :
         {Case{1, 19, 320}, Case{1, 20, 20}, Case{2, 19, 640}, Case{2, 0, 640}, Case{2, -5, 640}, Case{1, 400, 400}}) {
        const CColumnLayout layout(c.scale, c.scale, {180, c.storedMiddle, 500}, kTopBar);
        EXPECT_EQ(layout.Widths().middle, c.expected) << c.scale << " " << c.storedMiddle;
    }
}

TEST(ColumnLayoutTest, ColumnsAroundAThousandPixelsTimesScale)
{
    struct Case {
        int scale;
        int width;
        int navigation;
    };
    // Up to 1000 × scale the navigation column takes what the others leave,
    // never under 52 × scale; above, its normal 180 × scale.
    for (const Case& c :
         {Case{1, 1000, 1000 - 500 - 320}, Case{1, 1001, 180}, Case{1, 900, 80}, Case{1, 860, 52}, Case{1, 600, 52},
          Case{2, 2000, 2000 - 1000 - 640}, Case{2, 2001, 360}, Case{2, 1800, 160}, Case{2, 1700, 104}}) {
        const CColumnLayout layout(c.scale, c.scale, {180 * c.scale, 320 * c.scale, 500 * c.scale}, kTopBar);
        const ColumnSizes sizes = layout.Arrange(c.width, 768, 0, 0, kSashes);
        EXPECT_EQ(sizes.navigation, c.navigation) << c.scale << " " << c.width;
        EXPECT_EQ(sizes.middle, 320 * c.scale);
        // The right column takes the remainder: at scale 1 and width 900 that is 900 - 10 - 80 -
        // 320 = 490.
        EXPECT_EQ(sizes.right, std::max(c.width - kSashes - sizes.navigation - sizes.middle, 0));
    }
}

TEST(ColumnLayoutTest, HeightsBelowTheTopBarAndTheToolbarRow)
{
    for (const int scale : {1, 2}) {
        const CColumnLayout layout(scale, scale, {}, kTopBar * scale);
        const ColumnSizes sizes = layout.Arrange(1024 * scale, 768 * scale, 0, 0, kSashes);
        // At scale 1 the height is 768 - 47 = 721, and the details get 721 - 41 = 680.
        EXPECT_EQ(sizes.toolbarHeight, 41 * scale);
        EXPECT_EQ(sizes.height, (768 - kTopBar) * scale);
        EXPECT_EQ(sizes.detailsHeight, sizes.height - 41 * scale);
    }
    // A window lower than its bars gives empty columns, not negative ones.
    const ColumnSizes tiny = CColumnLayout(1, 1, {}, kTopBar).Arrange(100, 30, 0, 0, kSashes);
    EXPECT_EQ(tiny.height, 0);
    EXPECT_EQ(tiny.detailsHeight, 0);
    EXPECT_EQ(tiny.right, 0);
}

TEST(ColumnLayoutTest, MiddleWidthIsKeptInTheRecordsModeOnly)
{
    const CColumnLayout layout(1, 1, {180, 320, 500}, kTopBar);
    // Mode 0 ignores the current width of 450 and returns to the stored 320; the other modes keep
    // the 450 they are given.
    EXPECT_EQ(layout.Arrange(1200, 768, 0, 450, kSashes).middle, 320);
    for (const int mode : {1, 2, 3, 4, 5})
        EXPECT_EQ(layout.Arrange(1200, 768, mode, 450, kSashes).middle, 450) << mode;
}

TEST(ColumnLayoutTest, DraggedWidthsAreWhatTheNextLayoutAndTheMinimumUse)
{
    CColumnLayout layout(1, 1, {180, 320, 500}, kTopBar);
    layout.SetDraggedWidths(150, 400, 300);
    // Below the limit of 1000 the navigation width is computed from the other two, 900 - 300 - 400
    // = 200, and not taken from the dragged 150. The minimum uses the dragged 400 but keeps 500
    // for the right column, not the dragged 300.
    EXPECT_EQ(layout.Arrange(900, 768, 0, 0, kSashes).navigation, 900 - 300 - 400);
    EXPECT_EQ(layout.MinimumWidth(), 52 + 400 + 500 + 10);
}

// A width taken while another view filled the column (the dashboard's), or
// stored so, can never make the minimum wider than a screen.
TEST(ColumnLayoutTest, StoredAndDraggedWidthsAreBounded)
{
    for (const int scale : {1, 2}) {
        CColumnLayout layout(scale, scale, {900 * scale, 1400 * scale, 500}, kTopBar);
        EXPECT_EQ(layout.Widths().navigation, 400 * scale);
        EXPECT_EQ(layout.Widths().middle, 640 * scale);
        layout.SetDraggedWidths(150, 1401 * scale, 300);
        EXPECT_EQ(layout.Widths().navigation, 150);
        EXPECT_EQ(layout.Widths().middle, 640 * scale);
        EXPECT_EQ(layout.MinimumWidth(), 52 * scale + 640 * scale + 500 * scale + 10);
    }
}

TEST(ColumnLayoutTest, MinimumSize)
{
    struct Case {
        int scale;
        int middle;
        int width;
    };
    for (const Case& c :
         {Case{1, 320, 52 + 320 + 500 + 10}, Case{2, 640, 104 + 640 + 1000 + 10}, Case{1, 10, 52 + 320 + 500 + 10}}) {
        const CColumnLayout layout(c.scale, c.scale, {180, c.middle, 500}, kTopBar);
        EXPECT_EQ(layout.MinimumWidth(), c.width) << c.scale << " " << c.middle;
    }
    const CColumnLayout layout(1, 1, {}, kTopBar);
    EXPECT_EQ(layout.MinimumHeight(400, 1000), 400 + kTopBar);
    // Never more than the work area, however much the navigation pane asks.
    EXPECT_EQ(layout.MinimumHeight(2000, 1000), 1000);
}

TEST(ColumnLayoutTest, CentreOnARectangle)
{
    // The first four numbers are edges, not a position and a size: (100 + 501) / 2 and (200 + 401)
    // / 2 both give 300 in integer division. Half of 1024 and 768 is then taken off, so the result
    // may be negative.
    const Point at = CentreOn(100, 200, 501, 401, 1024, 768);
    EXPECT_EQ(at.x, 300 - 512);
    EXPECT_EQ(at.y, 300 - 384);
}

} // namespace
