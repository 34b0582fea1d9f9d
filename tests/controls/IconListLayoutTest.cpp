/*
 * Checks the arithmetic behind the icon list's rows without opening a window. SetLineCount fills
 * an IconListMetrics from the number of lines, the scale and the font heights; ItemHeight and
 * LayoutRow work from those metrics, so they have to be filled first. PickRowIcon is tried with
 * small fake lists in place of real images. The last test follows check marks through switching
 * the mode and through changes in the number of rows.
 */
#include <gtest/gtest.h>

#include <map>

#include "controls/IconListLayout.h"

// U+00AF parts the lines, and empty pieces are dropped wherever they fall: in front, between two
// words or at the end. A text of separators alone gives no line, just as an empty one does.
TEST(SplitRowText, Table)
{
    const struct {
        std::wstring text;
        std::vector<std::wstring> lines;
    } cases[] = {
        {L"one\u00AFtwo", {L"one", L"two"}},
        {L"\u00AF\u00AFword", {L"word"}},
        {L"a\u00AF\u00AF\u00AFb\u00AFc\u00AF", {L"a", L"b", L"c"}},
        {L"title\u00AF", {L"title"}},
        {L"", {}},
        {L"\u00AF", {}},
        {L"plain text", {L"plain text"}},
    };
    for (const auto& c : cases) {
        const auto lines = SplitRowText(c.text);
        EXPECT_EQ(std::vector<std::wstring>(lines.begin(), lines.end()), c.lines);
    }
}

// The row height is the first font plus the second font for each further line, 14 + 2 * 11 = 36
// for three lines, raised to the scaled icon size when the row has icons. The item adds a margin
// above and below: 48 + 2 * 10 = 68. At scale 2 it is 96 * 2 + 2 * 20 = 232.
TEST(IconListMetrics, LineCountsAndItemHeights)
{
    // A 10-point font and its 8.3-point companion at 96 DPI.
    const int primary = 14, secondary = 11;
    const struct {
        int lines, scale;
        bool icons;
        int margin, iconSize, rowHeight, itemHeight;
    } cases[] = {
        {1, 1, false, 4, 32, 14, 40}, // the icon decides the item height even without a list
        {1, 1, true, 4, 32, 32, 40},   {2, 1, false, 10, 48, 25, 68},  {2, 1, true, 10, 48, 48, 68},
        {3, 1, false, 10, 48, 36, 68}, {3, 2, true, 20, 96, 192, 232}, // icon size is scaled twice, as the control
                                                                       // draws it
    };
    for (const auto& c : cases) {
        IconListMetrics m;
        SetLineCount(m, c.lines, c.scale, c.scale, primary, secondary, c.icons);
        EXPECT_EQ(m.margin, c.margin) << c.lines << " lines at scale " << c.scale;
        EXPECT_EQ(m.iconSize, c.iconSize) << c.lines << " lines at scale " << c.scale;
        EXPECT_EQ(m.rowHeight, c.rowHeight) << c.lines << " lines at scale " << c.scale;
        EXPECT_EQ(ItemHeight(m, c.scale), c.itemHeight) << c.lines << " lines at scale " << c.scale;
    }

    // Fonts taller than the icon raise the row.
    IconListMetrics tall;
    SetLineCount(tall, 3, 1, 1, 30, 20, true);
    EXPECT_EQ(ItemHeight(tall, 1), 70 + 20);
    // A count below 1 keeps the height it had.
    SetLineCount(tall, 0, 1, 1, 5, 5, false);
    EXPECT_EQ(tall.rowHeight, 70);
}

// Only whole multiples of 96 DPI count: 191 gives 1 and 288 gives 3. Below 96 the factor is held
// at 1, because a factor of 0 would shrink every scaled size to nothing.
TEST(IconListMetrics, ScaleFactors)
{
    for (const auto& [dpi, scale] :
         std::map<int, int>{{72, 1}, {96, 1}, {120, 1}, {144, 1}, {191, 1}, {192, 2}, {288, 3}})
        EXPECT_EQ(ScaleFactorForDpi(dpi), scale) << dpi;
}

TEST(LayoutRow, PartsOfATwoLineRowInAndOutOfCheckMode)
{
    IconListMetrics m;
    SetLineCount(m, 2, 1, 1, 14, 11, true);
    // The row starts at y 68, not 0, so a part placed without adding the row's top fails the
    // checks.
    const RowRect row{0, 68, 300, 136};

    const RowLayout plain = LayoutRow(row, m, false, 24, 1, 14, 11, 19, 30);
    EXPECT_FALSE(plain.hasCheckBox);
    EXPECT_EQ(plain.icon.left, 10);
    EXPECT_EQ(plain.icon.top, 78);
    EXPECT_EQ(plain.icon.Width(), 48);
    EXPECT_EQ(plain.firstLine.left, 68);
    EXPECT_EQ(plain.firstLine.right, 68 + 300 - 58 - 30); // the reserved width comes off the first line only
    EXPECT_EQ(plain.firstLine.top, 78);
    EXPECT_EQ(plain.firstLine.Height(), 19 + 2);
    EXPECT_EQ(plain.secondLine.top, 68 + 14 + 10);
    EXPECT_EQ(plain.secondLine.right, 68 + 300 - 58 - 10);
    EXPECT_EQ(plain.thirdLine.top, 68 + 14 + 11 + 10);
    EXPECT_EQ(plain.separatorY, 135);

    const RowLayout checked = LayoutRow(row, m, true, 24, 1, 14, 11, 19, 0);
    EXPECT_TRUE(checked.hasCheckBox);
    EXPECT_EQ(checked.checkX, 10);
    EXPECT_EQ(checked.checkY, 68 + 34 - 12);
    // The check box moves the icon right by its own width and a margin: 10 + 24 + 10, then the
    // icon's usual margin of 10, is 54.
    EXPECT_EQ(checked.icon.left, 10 + 24 + 10 + 10);
    EXPECT_EQ(checked.firstLine.left, checked.icon.right + 10);
}

TEST(LayoutRow, OneLineRowIsCentredInTheWholeRow)
{
    IconListMetrics m;
    SetLineCount(m, 1, 1, 1, 14, 11, true);
    const RowLayout one = LayoutRow({0, 0, 200, 40}, m, false, 24, 1, 14, 11, 19, 0);
    EXPECT_EQ(one.icon.left, 4);
    EXPECT_EQ(one.icon.Width(), 32);
    EXPECT_EQ(one.firstLine.top, 0);
    EXPECT_EQ(one.firstLine.bottom, 40);
    EXPECT_EQ(one.firstLine.left, 40);
}

namespace {

struct FakeImage {
    int id;
};

struct FakeList {
    std::vector<FakeImage> images;
    const FakeImage* FindById(int id) const
    {
        for (const auto& image : images)
            if (image.id == id)
                return &image;
        return nullptr;
    }
};

} // namespace

TEST(PickRowIcon, FallbackOrder)
{
    const FakeList icons{{{0}, {5}, {9}}};
    const FakeList selected{{{5}, {7}}};
    const auto pick = [&](bool sel, int id, const FakeList* s, const FakeList* n) {
        const FakeImage* image = PickRowIcon(sel, id, s, n);
        return image == nullptr ? -1 : image->id;
    };
    // Id 5 is in both lists, so the id alone cannot tell which list answered. The address of the
    // image found decides it.
    const auto owner = [&](bool sel, int id) {
        const FakeImage* image = PickRowIcon(sel, id, &selected, &icons);
        return image == nullptr
                   ? nullptr
                   : (image >= selected.images.data() && image < selected.images.data() + selected.images.size()
                          ? &selected
                          : &icons);
    };
    EXPECT_EQ(owner(true, 5), &selected); // selected rows look in the selected icons first
    EXPECT_EQ(owner(false, 5), &icons);   // others never do
    EXPECT_EQ(owner(true, 9), &icons);    // only in the normal icons
    EXPECT_EQ(pick(true, 7, &selected, &icons), 7);
    EXPECT_EQ(pick(false, 7, &selected, &icons), 0); // in neither for an unselected row: id 0
    EXPECT_EQ(pick(true, 42, &selected, &icons), 0);
    EXPECT_EQ(pick(true, 5, nullptr, &icons), 5);
    EXPECT_EQ(pick(true, 7, &selected, nullptr), 7);
    EXPECT_EQ(pick(true, 42, &selected, nullptr), -1);
    const FakeList noZero{{{3}}};
    EXPECT_EQ(pick(false, 42, nullptr, &noZero), -1); // no icon at all
}

TEST(CheckMarks, ModeToggleCheckAllAndRowsAddedLater)
{
    CCheckMarks marks;
    EXPECT_FALSE(marks.ToggleItem(0)); // out of check mode

    // The second round shows that leaving check mode drops the marks: the count starts at 0 again
    // although rows 1 and 3 were marked before.
    for (int round = 0; round < 2; ++round) {
        marks.Toggle(5);
        ASSERT_TRUE(marks.IsOn());
        EXPECT_EQ(marks.GetCheckedCount(5), 0);
        EXPECT_TRUE(marks.ToggleItem(1));
        EXPECT_TRUE(marks.ToggleItem(3));
        EXPECT_EQ(marks.GetCheckedCount(5), 2);
        marks.Toggle(5);
        EXPECT_FALSE(marks.IsOn());
        EXPECT_EQ(marks.GetCheckedCount(5), 0);
    }

    marks.Toggle(3);
    marks.CheckAll(3);
    EXPECT_EQ(marks.GetCheckedCount(3), 3);
    // Rows added after check mode was turned on have no mark.
    EXPECT_FALSE(marks.ToggleItem(3));
    EXPECT_FALSE(marks.IsChecked(4));
    // CheckAll marks only the three rows known when the mode was turned on, even when told there
    // are six.
    marks.CheckAll(6);
    EXPECT_EQ(marks.GetCheckedCount(6), 3);
    // The return value says that the row could be toggled, not that it is now checked: row 2 was
    // checked and ends unchecked.
    EXPECT_TRUE(marks.ToggleItem(2));
    EXPECT_FALSE(marks.IsChecked(2));
    EXPECT_EQ(marks.GetCheckedCount(2), 2); // rows removed since are not counted
    marks.UncheckAll(3);
    EXPECT_EQ(marks.GetCheckedCount(3), 0);
}
