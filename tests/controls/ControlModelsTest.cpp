/*
 * Checks the logic behind the custom controls without creating a window: text ranges, edit focus,
 * row records and layout arithmetic. The layout functions take sizes and a scale and return
 * coordinates, so the expected values can be worked out by hand. The edit state is the exception,
 * as it also depends on the global g_bEditingField, which these tests set themselves and must
 * clear afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "controls/ControlGeometry.h"
#include "controls/EditFieldState.h"
#include "controls/IconRowRecords.h"

TEST(LinkTextAt, RangesCountLineEndsAsOneCharacter)
{
    // As the edit reports them: positions in the text without carriage returns.
    const std::wstring text = L"Line one\r\nLine two\r\nsee https://example.org/a?b=1 now";
    const std::wstring plain = L"Line one\nLine two\nsee https://example.org/a?b=1 now";
    // The range is measured in the text without carriage returns. In `text` the link starts two
    // characters later, after two "\r", so using these numbers there directly would cut it
    // wrongly.
    const long start = static_cast<long>(plain.find(L"https"));
    const long end = start + static_cast<long>(std::wstring(L"https://example.org/a?b=1").size());
    EXPECT_EQ(LinkTextAt(text, start, end), L"https://example.org/a?b=1");
    EXPECT_EQ(LinkTextAt(plain, start, end), L"https://example.org/a?b=1");
    EXPECT_EQ(LinkTextAt(text, 0, 4), L"Line");
    // An empty range, a negative start, an end past the text and a reversed range all give an
    // empty string.
    for (const auto& range : {std::pair{5L, 5L}, {-1L, 3L}, {3L, 1000L}, {9L, 2L}})
        EXPECT_EQ(LinkTextAt(text, range.first, range.second), L"") << range.first << "," << range.second;
}

TEST(CountSuffixStart, FindsOnlyATrailingNumberInBrackets)
{
    // The result is the position of the blank before the bracket, so cutting there leaves the bare
    // caption: "All Categories" is 14 long. Only the last bracket counts, it must hold digits and
    // end the text, and a caption must stand before it.
    const std::pair<std::wstring_view, std::size_t> cases[] = {
        {L"All Categories (10000)", 14},
        {L"Personal (0)", 8},
        {L"Notes (2) (31)", 9},
        {L"All Categories", std::wstring_view::npos},
        {L"Size (L)", std::wstring_view::npos},
        {L"Empty ()", std::wstring_view::npos},
        {L"(12)", std::wstring_view::npos},
        {L"Tail (12) ", std::wstring_view::npos},
        {L"", std::wstring_view::npos},
    };
    for (const auto& [caption, start] : cases)
        EXPECT_EQ(CountSuffixStart(caption), start) << std::wstring(caption).size();
}

TEST(EditFieldState, FocusWaitsForAClickIntoAnActiveEdit)
{
    // Set beforehand so that the next check shows the constructor clearing it.
    g_bEditingField = true;
    CEditFieldState edit;
    EXPECT_FALSE(g_bEditingField) << "a new edit ends any edit in progress";

    // Focus from code shows nothing while no edit is in progress.
    EXPECT_FALSE(edit.MayTakeFocus());
    EXPECT_FALSE(edit.OnFocus());
    EXPECT_EQ(edit.GetFrame(), EditFrame::White);

    // A link click is no edit.
    edit.OnLinkClicked();
    // FinishClick uses up the link mark, so the same call just after it counts as a plain click
    // and starts an edit.
    EXPECT_EQ(edit.FinishClick(), CEditFieldState::Click::Link);
    EXPECT_FALSE(g_bEditingField);
    EXPECT_EQ(edit.GetFrame(), EditFrame::White);

    // The next plain click is.
    EXPECT_EQ(edit.FinishClick(), CEditFieldState::Click::Edit);
    EXPECT_TRUE(g_bEditingField);
    EXPECT_EQ(edit.GetFrame(), EditFrame::Blue);
    // While the edit lasts, an edit without the focus shows it can be typed in.
    edit.OnFocusLost();
    EXPECT_EQ(edit.GetFrame(), EditFrame::Grey);
    // The frame is worked out from the flag on each reading: clearing it turns grey to white with
    // no call on the edit itself.
    g_bEditingField = false;
    EXPECT_EQ(edit.GetFrame(), EditFrame::White);
    g_bEditingField = true;

    // Now focus from code shows the frame, in this edit and in others.
    EXPECT_TRUE(edit.OnFocus());
    edit.OnFocusLost();
    edit.SetFramed();
    EXPECT_EQ(edit.GetFrame(), EditFrame::Grey);
}

TEST(EditFieldState, InactiveEditIgnoresClicksAndFocus)
{
    CEditFieldState label;
    label.SetInactive();
    label.SetFramed();
    // An edit is in progress elsewhere, which would let an active edit take the focus; the
    // inactive one still refuses, though it keeps its frame.
    g_bEditingField = true;
    EXPECT_FALSE(label.AcceptsClicks());
    EXPECT_FALSE(label.MayTakeFocus());
    EXPECT_FALSE(label.OnFocus());
    EXPECT_EQ(label.FinishClick(), CEditFieldState::Click::Ignored);
    EXPECT_EQ(label.GetFrame(), EditFrame::Grey);
    // The flag is global, so it must not stay set for later tests.
    g_bEditingField = false;
}

TEST(CountWrappedLines, WrapsAtWordsAsTheEditDoes)
{
    // Every character 10 pixels wide; lines of 100 pixels hold 10.
    const auto measure = [](std::wstring_view piece) { return static_cast<int>(piece.size()) * 10; };
    const struct {
        std::wstring text;
        int lines;
    } cases[] = {
        {L"", 1},
        {L"short", 1},
        {L"exactly10c", 1},
        {L"two words", 1},
        {L"hi all, good day", 2},          // "good" does not fit after "hi all,"
        {L"hello world again", 3},         // eleven characters never share a line
        {L"aaaaaaaaaaaaaaaaaaaaaaaaa", 3}, // 25 characters broken inside the word
        {L"one\ntwo\r\nthree", 3},         // paragraphs
        {L"line\n\n", 3},                  // empty paragraphs count
        {L"ten chars!     ", 1},           // blanks hang past the end
        {L"a\nb\nc\nd\ne", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountWrappedLines(c.text, 100, measure), c.lines) << std::string(c.text.begin(), c.text.end());
}

TEST(CGrowOnlyHeight, GrowsOnlyAndSaysSoOncePerGrowth)
{
    CGrowOnlyHeight height(30);
    int growths = 0;
    // From 30 only 45 and 60 are larger than the height held at that moment; equal or smaller
    // offers change nothing and return false.
    for (const int wanted : {20, 30, 45, 45, 40, 60, 10})
        growths += height.Offer(wanted) ? 1 : 0;
    EXPECT_EQ(growths, 2);
    EXPECT_EQ(height.Get(), 60);
}

TEST(IconRowRecords, TextsAreCutAndObjectsBelongToTheCurrentFilling)
{
    CIconRowRecords rows;
    const std::wstring longText(300, L'x');
    EXPECT_EQ(rows.Add(longText, 2), 0u);
    EXPECT_EQ(rows.Get(0)->text.size(), 255u);
    int first = 1, second = 2;
    rows.SetObject(0, &first);
    rows.Add(L"B", -1);
    // Both old rows hold an object, so one that survived Clear would show up at the same index in
    // the new filling.
    rows.SetObject(1, &first);

    rows.Clear();
    EXPECT_EQ(rows.GetObject(0), nullptr);
    rows.Add(L"Business", 1);
    rows.Add(L"Personal", 1);
    rows.SetObject(1, &second);
    // Changing a row's text must leave its object and image as they were; row 7 does not exist,
    // and setting its text adds no row.
    rows.SetText(1, L"Private");
    rows.SetText(7, L"ignored");
    rows.SetText(0, longText);
    EXPECT_EQ(rows.Get(1)->text, L"Private");
    EXPECT_EQ(rows.GetObject(1), &second);
    EXPECT_EQ(rows.Get(1)->imagePosition, 1);
    EXPECT_EQ(rows.GetObject(0), nullptr);
    EXPECT_EQ(rows.Get(0)->text.size(), 255u);
    EXPECT_EQ(rows.Get(2), nullptr);
}

TEST(DropListOpenHeight, EmptyRowsAndCap)
{
    const struct {
        std::size_t rows;
        // Three rows of 34 open at 4 * 34 = 136, and one row of 68 at 2 * 68 = 136. A hundred rows
        // would need 3434 and stop at the cap of 480.
        int rowHeight, cap, height;
    } cases[] = {
        {0, 34, 1000, 200},  {0, 34, 150, 150}, // empty: the default height, capped too
        {3, 34, 1000, 136},                     // one row more than it holds
        {100, 34, 480, 480},                    // the owner's cap
        {1, 68, 1000, 136},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropListOpenHeight(c.rows, c.rowHeight, c.cap), c.height) << c.rows;
}

TEST(ButtonGeometry, ColorBGPressedMovesDownAndDisabledIsVeiled)
{
    const RowRect item{0, 0, 100, 30};
    // The fill starts one pixel outside the item at the left and top and still ends at its right
    // and bottom edges, which makes it 101 by 31. Pressing moves only the tops down by one; the
    // text's bottom stays.
    const ColorBGLayout normal = LayoutColorBGButton(item, false, false);
    EXPECT_EQ(normal.fill.left, -1);
    EXPECT_EQ(normal.fill.top, -1);
    EXPECT_EQ(normal.fill.Width(), 101);
    EXPECT_EQ(normal.fill.Height(), 31);
    EXPECT_FALSE(normal.veil);
    const ColorBGLayout pressed = LayoutColorBGButton(item, true, false);
    EXPECT_EQ(pressed.text.top, normal.text.top + 1);
    EXPECT_EQ(pressed.fill.top, 0);
    EXPECT_EQ(pressed.text.bottom, normal.text.bottom);
    EXPECT_TRUE(LayoutColorBGButton(item, false, true).veil);

    EXPECT_EQ(ColoredButtonBorder(true).topLeft, (Rgb{220, 220, 250}));
    EXPECT_EQ(ColoredButtonBorder(true).bottomRight, (Rgb{200, 200, 250}));
    EXPECT_EQ(ColoredButtonBorder(false).topLeft, (Rgb{240, 240, 240}));
}

TEST(ButtonGeometry, PngButtonCentresImageAndCaptionTogether)
{
    const struct {
        int width, height, image, text, scale;
        int x, y, textLeft;
    } cases[] = {
        {120, 36, 24, 40, 1, 60 - 37, 6, 24 + 23 + 10 - 5}, // (24 + 40 + 10) >> 1 = 37
        {44, 36, 24, 0, 1, 22 - 17, 6, 24 + 5 + 10 - 5},    // no caption: the image alone is centred
        {88, 72, 24, 0, 2, 44 - 22, 24, 24 + 22 + 20 - 5},
        {120, 36, 0, 40, 1, 60 - 25, 18, 0 + 35 + 10 - 5}, // an image that did not load
    };
    for (const auto& c : cases) {
        const PngButtonLayout layout = LayoutPngButton(c.width, c.height, c.image, c.image, c.text, c.scale);
        EXPECT_EQ(layout.imageX, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(layout.imageY, c.y);
        EXPECT_EQ(layout.textLeft, c.textLeft);
    }
}

TEST(ButtonGeometry, ToggleStateAndImageSquare)
{
    CToggleState toggle;
    toggle.Click();
    EXPECT_TRUE(toggle.IsChecked());
    toggle.Click();
    EXPECT_FALSE(toggle.IsChecked());
    // Set returns the state held before the call, not the new one: false the first time, then true
    // twice.
    EXPECT_FALSE(toggle.Set(true));
    EXPECT_TRUE(toggle.Set(true));
    EXPECT_TRUE(toggle.Set(false));
    EXPECT_FALSE(toggle.IsChecked());

    // The left edge is 0 although the item starts at 10, while the top centres the image: (36 -
    // 24) / 2 = 6.
    const RowRect image = ToggleImageRect({10, 0, 110, 36}, 1);
    EXPECT_EQ(image.left, 0);
    EXPECT_EQ(image.top, 6);
    EXPECT_EQ(image.Width(), 24);
    EXPECT_EQ(image.Height(), 24);
    EXPECT_EQ(ToggleImageRect({0, 0, 100, 25}, 1).Height(), 24);
}

TEST(IconRowGeometry, IconPlaceTextStartAndHeights)
{
    // The text starts after the icon with a margin on each side, 10 + 24 + 10 = 44. An image of -1
    // means no icon, which leaves just the margin, 10 * 2 = 20 at the doubled scale.
    const IconRowPlace withIcon = PlaceIconRow({0, 40, 200, 80}, 10, 1, 1, 24);
    EXPECT_EQ(withIcon.iconX, 10);
    EXPECT_EQ(withIcon.iconY, 50);
    EXPECT_EQ(withIcon.textX, 44);
    EXPECT_EQ(PlaceIconRow({0, 0, 200, 40}, 10, 2, 2, -1).textX, 20);
    EXPECT_EQ(IconRowHeight(32, 10, 1), 52);
    // Icon and both margins grow with the scale: 24 * 2 + 2 * 5 * 2 = 68.
    EXPECT_EQ(IconRowHeight(24, 5, 2), 68);
    EXPECT_EQ(IconListTotalHeight(4, 32, 10, 1), 208);

    const DropButtonLayout drop = LayoutDropListButton({0, 0, 200, 34}, 12, 18, 18, 1);
    // The three points form a triangle pointing down, 11 wide and 6 high, and the caption ends at
    // 178, exactly where the arrow begins.
    EXPECT_EQ(drop.arrowX[0], 200 - 12 - 10);
    EXPECT_EQ(drop.arrowY[0], 6 + 8);
    EXPECT_EQ(drop.arrowX[1], drop.arrowX[0] + 11);
    EXPECT_EQ(drop.arrowX[2], drop.arrowX[0] + 6);
    EXPECT_EQ(drop.arrowY[2], drop.arrowY[0] + 6);
    EXPECT_EQ(drop.caption.left, 10);
    EXPECT_EQ(drop.caption.right, 178);
}

TEST(RingGeometry, SquareAtTheLeftAndSweepFromTheTop)
{
    const struct {
        int width, height, percent, scale;
        double size, sweep;
    } cases[] = {
        {80, 80, 25, 1, 72, 90},   {80, 80, 0, 1, 72, 0},
        {80, 80, 100, 1, 72, 360}, {200, 60, 50, 1, 52, 180}, // wider than tall: sized by the height, at the left
        {80, 80, 130, 2, 64, 360}, {80, 80, -5, 1, 72, 0},
    };
    for (const auto& c : cases) {
        // The ring keeps 4 pixels times the scale free on both sides, so a height of 80 gives 72
        // at scale 1 and 64 at scale 2. The percentage is held within 0 to 100 before it becomes
        // degrees: 25 gives 90, 130 gives 360 and -5 gives 0.
        const RingGeometry ring = LayoutRing(c.width, c.height, c.percent, c.scale);
        EXPECT_DOUBLE_EQ(ring.left, 4.0 * c.scale);
        EXPECT_DOUBLE_EQ(ring.top, 4.0 * c.scale);
        EXPECT_DOUBLE_EQ(ring.size, c.size) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(ring.startDegrees, 270);
        EXPECT_DOUBLE_EQ(ring.sweepDegrees, c.sweep) << c.percent;
        EXPECT_DOUBLE_EQ(ring.penWidth, 4.0 * c.scale);
    }
}

TEST(TwoLineRows, HeightAndPlaces)
{
    EXPECT_EQ(TwoLineRowHeight(17, 19, 15, 1), 17 + 19 + 15 + 10);
    EXPECT_EQ(TwoLineRowHeight(17, 19, 15, 2), 17 + 19 + 15 + 20);
    // The 5-pixel gap comes before the title and again between the lines: 60 + 5 = 65, then 65 +
    // 15 + 5 = 85. The separator takes the row's last pixel at scale 1 and its last two at scale
    // 2, so bottoms of 121 and 122 both give 120.
    const TwoLineLayout layout = LayoutTwoLineRow({0, 60, 300, 121}, 1, 1, 15);
    EXPECT_EQ(layout.textLeft, 5);
    EXPECT_EQ(layout.titleTop, 65);
    EXPECT_EQ(layout.detailTop, 65 + 15 + 5);
    EXPECT_EQ(layout.separatorY, 120);
    EXPECT_EQ(LayoutTwoLineRow({0, 0, 300, 122}, 2, 2, 15).separatorY, 120);
}
