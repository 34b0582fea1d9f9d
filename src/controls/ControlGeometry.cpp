/*
 * Turns rectangles, measured text sizes and whole-number scales into pixel positions for drawing
 * code. Apart from CToggleState, which keeps one flag, the functions work from their arguments
 * alone, so they can be called in any order. Halves come from integer division, so an odd pixel
 * ends up on one side.
 */
#include "controls/ControlGeometry.h"

#include <algorithm>

ColorBGLayout LayoutColorBGButton(const RowRect& item, bool pressed, bool disabled)
{
    RowRect r = item;
    if (pressed)
        r.top += 1;
    ColorBGLayout layout;
    layout.fill = {r.left - 1, r.top - 1, r.right, r.bottom};
    layout.text = r;
    layout.veil = disabled;
    return layout;
}

BorderColours ColoredButtonBorder(bool pressed)
{
    if (pressed)
        return {{220, 220, 250}, {200, 200, 250}};
    return {{240, 240, 240}, {230, 230, 230}};
}

PngButtonLayout LayoutPngButton(int clientWidth, int clientHeight, int imageWidth, int imageHeight, int textWidth,
                                int scaleX)
{
    const int m = scaleX * 10;
    PngButtonLayout layout;
    // The centring counts a gap of 10 between image and text, of which textLeft uses 5. Client
    // width 200, image 32, text 60 and scale 1 give imageX 100 - 51 = 49 and textLeft 86.
    layout.imageX = clientWidth / 2 - ((imageWidth + textWidth + m) >> 1);
    layout.imageY = clientHeight / 2 - imageHeight / 2;
    layout.textLeft = imageWidth + layout.imageX + m - 5;
    return layout;
}

RowRect ToggleImageRect(const RowRect& item, int scaleY)
{
    const int s = scaleY * 24;
    const int cy = (item.top + item.bottom) / 2;
    // The square starts at x 0 whatever item.left is. A row from 0 to 40 at scale 1 puts it at 8
    // to 32.
    return {0, cy - s / 2, s, cy + s - s / 2};
}

bool CToggleState::Set(bool checked)
{
    const bool previous = m_checked;
    m_checked = checked;
    return previous;
}

int IconRowHeight(int iconSize, int margin, int scaleY)
{
    return (iconSize + 2 * margin) * scaleY;
}

int IconListTotalHeight(std::size_t rowCount, int iconSize, int margin, int scaleY)
{
    return static_cast<int>(rowCount) * IconRowHeight(iconSize, margin, scaleY);
}

IconRowPlace PlaceIconRow(const RowRect& row, int margin, int scaleX, int scaleY, int iconWidth)
{
    IconRowPlace place;
    place.iconX = row.left + margin * scaleX;
    place.iconY = row.top + margin * scaleY;
    // Without an icon the text starts where the icon would have been, so no gap is left for it.
    place.textX = iconWidth < 0 ? row.left + margin * scaleX : place.iconX + iconWidth + margin * scaleX;
    return place;
}

int DropListOpenHeight(std::size_t rowCount, int firstRowHeight, int cap)
{
    // Worked out in long long so that a huge row count meets the cap before the result is narrowed
    // to int. Five rows of 20 ask for 120; the cap also limits the 200 of an empty list.
    const long long wanted =
        rowCount == 0 ? kDefaultDropListHeight : (static_cast<long long>(rowCount) + 1) * firstRowHeight;
    return static_cast<int>(std::min<long long>(wanted, cap));
}

DropButtonLayout LayoutDropListButton(const RowRect& item, int mWidth, int mHeight, int captionHeight, int scaleX)
{
    const int m = scaleX * 10;
    const int w = mWidth;
    const int x = item.right - w - m;
    const int y = mHeight / 3 + (item.Height() - captionHeight) / 2;
    DropButtonLayout layout;
    layout.arrowX[0] = x;
    layout.arrowY[0] = y;
    layout.arrowX[1] = x + w - 1;
    layout.arrowY[1] = y;
    // The tip lies half the width below the middle: with w 9 the corners are at x and x + 8, the
    // tip at x + 4 and y + 4.
    layout.arrowX[2] = x + w / 2;
    layout.arrowY[2] = y + w / 2;
    layout.caption = {m, 0, item.right - w - m, item.bottom};
    return layout;
}

RingGeometry LayoutRing(int width, int height, int percent, int scaleX)
{
    const double d = std::min(width, height);
    const double inset = 4.0 * scaleX;
    RingGeometry ring;
    ring.left = inset;
    ring.top = inset;
    // A control smaller than the two insets gets size 0 instead of a negative one.
    ring.size = std::max(0.0, d - 2 * inset);
    ring.sweepDegrees = std::clamp(percent, 0, 100) / 100.0 * 360.0;
    ring.penWidth = 4.0 * scaleX;
    return ring;
}

int TwoLineRowHeight(int baseHeight, int titleHeight, int detailHeight, int scaleY)
{
    // The 10 covers the two gaps of 5 that LayoutTwoLineRow puts above the title and above the
    // detail line.
    return baseHeight + titleHeight + detailHeight + scaleY * 10;
}

TwoLineLayout LayoutTwoLineRow(const RowRect& row, int scaleX, int scaleY, int detailHeight)
{
    TwoLineLayout layout;
    layout.textLeft = row.left + scaleX * 5;
    layout.titleTop = row.top + scaleY * 5;
    layout.detailTop = layout.titleTop + detailHeight + scaleY * 5;
    layout.separatorY = row.bottom - scaleY;
    layout.separatorWidth = scaleY;
    return layout;
}

std::size_t CountSuffixStart(std::wstring_view caption)
{
    if (caption.size() < 4 || caption.back() != L')')
        return std::wstring_view::npos;
    // The last " (" is taken, so earlier brackets stay part of the name. "Mail (12)" finds it at
    // 4, checks the digits at 6 and 7 and returns 4; "Mail ()" fails the length test and "Mail
    // (a1)" the digit test.
    const std::size_t open = caption.rfind(L" (");
    if (open == std::wstring_view::npos || open + 3 > caption.size() - 1)
        return std::wstring_view::npos;
    for (std::size_t i = open + 2; i + 1 < caption.size(); ++i)
        if (caption[i] < L'0' || caption[i] > L'9')
            return std::wstring_view::npos;
    return open;
}
