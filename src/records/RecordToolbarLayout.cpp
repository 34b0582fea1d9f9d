/*
 * Picks the icon and caption of the button that switches a record between local and synced, and
 * computes the toolbar's rectangles from plain numbers.
 */
#include "records/RecordToolbarLayout.h"

#include <algorithm>

ToolbarFace MakeLocalFace(bool localOnly, int syncMethod)
{
    if (!localOnly)
        return {355, L"Make Local"};
    return {356, syncMethod == 1 ? L"Sync To Cloud" : L"Sync To Device"};
}

bool LayoutToolbar(int columnWidth, int height, int border, int scaleX, int scaleY,
                   const std::array<bool, 4>& imageButtonsVisible, std::array<ToolbarRect, kToolbarButtons>& rects)
{
    const int q = columnWidth / 4;
    if (q <= 0)
        return false;
    int x = border;
    for (int i = kMakeLocal; i <= kTrash; ++i) {
        // A hidden button keeps the rectangle passed in and takes no space.
        if (!imageButtonsVisible[static_cast<std::size_t>(i)])
            continue;
        rects[static_cast<std::size_t>(i)] = {x, 0, q, height};
        // The step after Make Local drops the border: a quarter of 100 gives starts at border,
        // 101, 202 and 303.
        x = i == kMakeLocal ? q + 1 : x + q + 1;
    }
    const int top = scaleY * 5 / 2;
    // The splitter lays the column out at a few pixels first; GTK refuses a
    // negative size.
    const int width = std::max(q - 10 * scaleX, 0);
    const int inset = std::max(height - 5 * scaleY, 0);
    rects[kSave] = {2 * q, top, width, inset};
    rects[kCancel] = {3 * q, top, width, inset};
    return true;
}
