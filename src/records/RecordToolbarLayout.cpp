#include "records/RecordToolbarLayout.h"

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
        if (!imageButtonsVisible[static_cast<std::size_t>(i)])
            continue;
        rects[static_cast<std::size_t>(i)] = {x, 0, q, height};
        x = i == kMakeLocal ? q + 1 : x + q + 1;
    }
    const int top = scaleY * 5 / 2;
    const int width = q - 10 * scaleX;
    const int inset = height - 5 * scaleY;
    rects[kSave] = {2 * q, top, width, inset};
    rects[kCancel] = {3 * q, top, width, inset};
    return true;
}
