#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Layout arithmetic of the icon list control, without windows: row heights,
// the parts of a row, the lines of a row's text, the icon a row shows and the
// check marks of check mode.

// Lines of a row are joined by this character in one text.
inline constexpr wchar_t kRowLineSeparator = L'\u00AF';

// The text's lines: cut at the separator, empty pieces skipped.
std::vector<std::wstring_view> SplitRowText(std::wstring_view text);

// The whole-number scale factor of a screen resolution: 1 up to 191 DPI, 2
// from 192, and never 0 on screens reporting less than 96.
int ScaleFactorForDpi(int dpi);

struct IconListMetrics {
    int lineCount = 0;
    int rowHeight = 0;
    int margin = 0;
    int iconSize = 48;
};

// Sets the line count and derives row height, margin and icon size. The
// icon can raise the row height only when an icon list is set; counts below
// 1 keep the old height.
void SetLineCount(IconListMetrics& metrics, int lineCount, int scaleX, int scaleY, int primaryHeight,
                  int secondaryHeight, bool hasIcons);

// The height of every row: the icon decides whether or not a list is set.
int ItemHeight(const IconListMetrics& metrics, int scaleY);

struct RowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct RowLayout {
    bool hasCheckBox = false;
    int checkX = 0; // where the check image goes, at its own size
    int checkY = 0;
    RowRect icon;                // the icon square; kept even without an icon
    RowRect firstLine;           // one-line rows use it whole, centred
    int firstLineTextHeight = 0; // height of the first line of multi-line rows
    RowRect secondLine;
    RowRect thirdLine;
    int separatorY = 0; // the grey line, from x 0 to row.right
};

// checkSize: the check image's side (scale x 24); primaryFontHeight: the
// primary font's full height in pixels.
RowLayout LayoutRow(const RowRect& row, const IconListMetrics& metrics, bool checkMode, int checkSize, int scaleY,
                    int primaryHeight, int secondaryHeight, int primaryFontHeight, int reserved);

// The picture of a row: in the selected icons when the row is selected, then
// in the icons, then the icons' id 0; null when there is none. Works on any
// list with FindById(int) returning a pointer.
template <typename List>
auto PickRowIcon(bool selected, int imageId, const List* selectedIcons, const List* icons)
    -> decltype(icons->FindById(0))
{
    if (selected && selectedIcons != nullptr)
        if (auto image = selectedIcons->FindById(imageId))
            return image;
    if (icons == nullptr)
        return nullptr;
    if (auto image = icons->FindById(imageId))
        return image;
    return icons->FindById(0);
}

// The marks of check mode: one per row present when check mode was turned
// on. Rows added later have no mark; they cannot be toggled and are never
// counted.
class CCheckMarks {
public:
    bool IsOn() const { return m_on; }
    // Turns check mode on (all marks clear) or off (marks dropped).
    void Toggle(std::size_t rowCount);
    // False, and nothing changed, for a row without a mark or out of mode.
    bool ToggleItem(std::size_t row);
    bool IsChecked(std::size_t row) const;
    void CheckAll(std::size_t rowCount) { SetAll(rowCount, 1); }
    void UncheckAll(std::size_t rowCount) { SetAll(rowCount, 0); }
    int GetCheckedCount(std::size_t rowCount) const;

private:
    void SetAll(std::size_t rowCount, std::uint8_t value);

    bool m_on = false;
    std::vector<std::uint8_t> m_marks;
};
