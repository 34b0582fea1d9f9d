#pragma once

// The arithmetic of the main window's three columns, without windows. Design
// sizes are multiplied by the whole-number scale factors; the columns lie
// below the top bar, and the right column ends in the record toolbar row.
struct PaneWidths {
    int navigation = 180;
    int middle = 320;
    int right = 500;
};

struct ColumnSizes {
    int navigation = 0;
    int middle = 0;
    int right = 0;         // what the other two leave
    int height = 0;        // of every column
    int detailsHeight = 0; // the right column above the toolbar row
    int toolbarHeight = 0;
};

class CColumnLayout {
public:
    // `stored` are the widths of the preferences; `topBarHeight` is the part of
    // the client area above the columns.
    CColumnLayout(int scaleX, int scaleY, PaneWidths stored, int topBarHeight);

    // Kept widths are bounded, so that a stored or dragged width can never
    // make the window's minimum wider than a screen: the navigation column at
    // most 400 × scale, the middle one at most 640 × scale.
    static constexpr int kMaxNavigation = 400;
    static constexpr int kMaxMiddle = 640;

    // The widths kept while the window lives: the middle one is 320 × scale
    // when the stored one is 19 or less.
    const PaneWidths& Widths() const { return m_widths; }
    int ToolbarHeight() const { return 41 * m_scaleY; }
    int TopBarHeight() const { return m_topBarHeight; }

    // The columns for a client area of `clientWidth` × `clientHeight`, with
    // `sashes` pixels taken by the two sashes. The navigation column takes what
    // the others leave, never under 52 × scale, and 180 × scale on windows
    // wider than 1000 × scale; the middle column keeps its width in the
    // records mode only, elsewhere `currentMiddle` stays.
    ColumnSizes Arrange(int clientWidth, int clientHeight, int navMode, int currentMiddle, int sashes) const;

    // The columns the person dragged to (bounded as above); the right one
    // takes the rest.
    void SetDraggedWidths(int navigation, int middle, int right);

    // The smallest window: width 52 × scale + middle + 500 × scale + 10;
    // height what the navigation pane needs and the top bar, never more than
    // the work area.
    int MinimumWidth() const;
    int MinimumHeight(int navigationMinHeight, int workAreaHeight) const;

private:
    int m_scaleX;
    int m_scaleY;
    int m_topBarHeight;
    PaneWidths m_widths;
};

// The top-left corner that centres a `width` × `height` window on a rectangle.
struct Point {
    int x = 0;
    int y = 0;
};
Point CentreOn(int left, int top, int right, int bottom, int width, int height);
