#pragma once

#include <cstddef>
#include <string_view>

#include "controls/IconListLayout.h"

// Layout arithmetic of the shared owner-drawn controls, without windows.
// Scale factors are the whole-number design scales (ScaleFactorForDpi).

struct Rgb {
    unsigned char r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Where a trailing count such as " (10000)" starts in a caption; npos when
// it has none. A caption cut to fit keeps its count and shortens the name.
std::size_t CountSuffixStart(std::wstring_view caption);

// Flat colour button: the filled rectangle reaches one pixel past the left
// and top edges; pressed, everything moves one pixel down.
struct ColorBGLayout {
    RowRect fill;
    RowRect text;      // the caption is centred in it
    bool veil = false; // a half-transparent white wash: disabled
};
ColorBGLayout LayoutColorBGButton(const RowRect& item, bool pressed, bool disabled);

// The light three-dimensional border of a face-coloured button.
struct BorderColours {
    Rgb topLeft;
    Rgb bottomRight;
};
BorderColours ColoredButtonBorder(bool pressed);

// Image and caption side by side, centred together; the caption starts at
// textLeft and is centred vertically.
struct PngButtonLayout {
    int imageX = 0;
    int imageY = 0;
    int textLeft = 0;
};
PngButtonLayout LayoutPngButton(int clientWidth, int clientHeight, int imageWidth, int imageHeight, int textWidth,
                                int scaleX);

// The image square at the left of a toggle button.
RowRect ToggleImageRect(const RowRect& item, int scaleY);

// An on/off button's state: every click flips it.
class CToggleState {
public:
    bool IsChecked() const { return m_checked; }
    void Click() { m_checked = !m_checked; }
    // Returns the previous state.
    bool Set(bool checked);

private:
    bool m_checked = false;
};

// Icon list box rows.
int IconRowHeight(int iconSize, int margin, int scaleY);
int IconListTotalHeight(std::size_t rowCount, int iconSize, int margin, int scaleY);
struct IconRowPlace {
    int iconX = 0;
    int iconY = 0;
    int textX = 0;
};
// iconWidth -1: the row has no icon.
IconRowPlace PlaceIconRow(const RowRect& row, int margin, int scaleX, int scaleY, int iconWidth);

// How tall a drop list opens: 200 pixels when empty, else one row more than
// it holds, never taller than the cap.
inline constexpr int kDefaultDropListHeight = 200;
int DropListOpenHeight(std::size_t rowCount, int firstRowHeight, int cap);

// The drop-list button's small downward triangle, sized by the width of "M",
// and the caption's rectangle left of it.
struct DropButtonLayout {
    int arrowX[3] = {};
    int arrowY[3] = {};
    RowRect caption;
};
DropButtonLayout LayoutDropListButton(const RowRect& item, int mWidth, int mHeight, int captionHeight, int scaleX);

// The gauge: a circle in the top-left square of the control, an arc from the
// top clockwise (degrees clockwise from the x axis, y down).
struct RingGeometry {
    double left = 0, top = 0, size = 0;
    double startDegrees = 270;
    double sweepDegrees = 0;
    double penWidth = 0;
};
RingGeometry LayoutRing(int width, int height, int percent, int scaleX);

// Two-line list rows: a title and a smaller line under it, a separator at
// the bottom.
int TwoLineRowHeight(int baseHeight, int titleHeight, int detailHeight, int scaleY);
struct TwoLineLayout {
    int textLeft = 0;
    int titleTop = 0;
    int detailTop = 0;
    int separatorY = 0;
    int separatorWidth = 1;
};
TwoLineLayout LayoutTwoLineRow(const RowRect& row, int scaleX, int scaleY, int detailHeight);
