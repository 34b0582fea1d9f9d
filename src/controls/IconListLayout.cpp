/*
 * Computes where the parts of an icon list row go and keeps the marks of check mode. SetLineCount
 * fills the metrics that ItemHeight and LayoutRow read, so it has to run before them and with the
 * same scale. CCheckMarks is independent of the layout: it holds one byte per row, and only Toggle
 * changes how many there are.
 */
#include "controls/IconListLayout.h"

#include <algorithm>

std::vector<std::wstring_view> SplitRowText(std::wstring_view text)
{
    std::vector<std::wstring_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(kRowLineSeparator, start);
        if (end == std::wstring_view::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        // After the last piece `end` is the text's size, so this moves past it and ends the loop.
        // Empty text passes through once and gives no lines.
        start = end + 1;
    }
    return lines;
}

int ScaleFactorForDpi(int dpi)
{
    return std::max(1, dpi / 96);
}

void SetLineCount(IconListMetrics& metrics, int lineCount, int scaleX, int scaleY, int primaryHeight,
                  int secondaryHeight, bool hasIcons)
{
    metrics.lineCount = lineCount;
    if (lineCount >= 1) {
        metrics.rowHeight = primaryHeight;
        // Counts above 3 add nothing more: with heights 30 and 20, one line gives 30, two give 50,
        // and three or more give 70.
        if (lineCount >= 2)
            metrics.rowHeight += secondaryHeight;
        if (lineCount >= 3)
            metrics.rowHeight += secondaryHeight;
    }
    // Any count other than 1, even 0, takes the larger margin and icon.
    metrics.margin = scaleX * (lineCount == 1 ? 4 : 10);
    metrics.iconSize = scaleX * (lineCount == 1 ? 32 : 48);
    if (hasIcons && metrics.iconSize * scaleY > metrics.rowHeight)
        metrics.rowHeight = metrics.iconSize * scaleY;
}

int ItemHeight(const IconListMetrics& metrics, int scaleY)
{
    const int icon = metrics.iconSize * scaleY;
    // The margin is added above and below here and is not part of rowHeight: a rowHeight of 70
    // with margin 10 and a 48 pixel icon at scale 1 gives 90.
    return (icon > metrics.rowHeight ? icon : metrics.rowHeight) + 2 * metrics.margin;
}

RowLayout LayoutRow(const RowRect& row, const IconListMetrics& m, bool checkMode, int checkSize, int scaleY,
                    int primaryHeight, int secondaryHeight, int primaryFontHeight, int reserved)
{
    RowLayout out;
    int markRight = 0;
    if (checkMode) {
        out.hasCheckBox = true;
        out.checkX = row.left + m.margin;
        out.checkY = row.Height() / 2 + row.top - checkSize / 2;
        markRight = row.left + m.margin + checkSize + m.margin;
    }
    // For a row 400 wide from x 0 with margin 10, check image 24 and icon 48, markRight is 44, the
    // icon spans 54 to 102 and the text starts at 112.
    const int iconLeft = row.left + markRight + m.margin;
    out.icon = {iconLeft, row.top + m.margin, iconLeft + m.iconSize, row.top + m.margin + m.iconSize};
    const int iconRight = out.icon.right;
    const int textLeft = iconRight + m.margin;
    // The width is held at 0, so a row too narrow for its icon gives an empty rectangle and not a
    // reversed one.
    out.firstLine = {textLeft, row.top, textLeft + std::max(0, row.Width() - iconRight - reserved), row.bottom};
    if (m.lineCount >= 2) {
        out.firstLine.top = row.top + m.margin;
        out.firstLine.bottom = out.firstLine.top + primaryFontHeight + scaleY * 2;
        out.firstLineTextHeight = out.firstLine.Height();
    }
    // The lower lines keep the reserved width: only the first line has a mark.
    const int lowerRight = textLeft + std::max(0, row.Width() - iconRight - m.margin);
    const int secondTop = row.top + primaryHeight + m.margin;
    // The lower lines' rectangles are a full row high from their own top, so they reach below
    // row.bottom.
    out.secondLine = {textLeft, secondTop, lowerRight, secondTop + row.Height()};
    const int thirdTop = secondTop + secondaryHeight;
    out.thirdLine = {textLeft, thirdTop, lowerRight, thirdTop + row.Height()};
    out.separatorY = row.bottom - 1;
    return out;
}

void CCheckMarks::Toggle(std::size_t rowCount)
{
    m_on = !m_on;
    // Emptying the marks when the mode goes off is what lets IsChecked and GetCheckedCount answer
    // false and 0 without looking at m_on.
    m_marks.assign(m_on ? rowCount : 0, 0);
}

bool CCheckMarks::ToggleItem(std::size_t row)
{
    if (!m_on || row >= m_marks.size())
        return false;
    m_marks[row] = m_marks[row] ? 0 : 1;
    return true;
}

bool CCheckMarks::IsChecked(std::size_t row) const
{
    return row < m_marks.size() && m_marks[row] != 0;
}

void CCheckMarks::SetAll(std::size_t rowCount, std::uint8_t value)
{
    // Bounded by both sizes, because the list may have grown or shrunk since Toggle sized the
    // marks.
    std::fill_n(m_marks.begin(), std::min(rowCount, m_marks.size()), value);
}

int CCheckMarks::GetCheckedCount(std::size_t rowCount) const
{
    // With 5 marks, a rowCount of 3 counts only the first 3 and a rowCount of 8 counts the 5 that
    // exist.
    const auto end = m_marks.begin() + static_cast<std::ptrdiff_t>(std::min(rowCount, m_marks.size()));
    return static_cast<int>(std::count_if(m_marks.begin(), end, [](std::uint8_t mark) { return mark != 0; }));
}
