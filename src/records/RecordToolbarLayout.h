#pragma once

#include <array>

// The face of the toolbar's first button for the record shown.
struct ToolbarFace {
    int image = 0;
    const wchar_t* text = L"";
};
// Sync methods as stored (key42): 1 cloud, 3 none.
ToolbarFace MakeLocalFace(bool localOnly, int syncMethod);

struct ToolbarRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ToolbarRect&, const ToolbarRect&) = default;
};

// Make Local, Duplicate, Share, Trash, Save, Cancel.
enum ToolbarButton { kMakeLocal, kDuplicate, kShare, kTrash, kSave, kCancel, kToolbarButtons };

// Places the buttons in quarters of the details column's width: the visible
// image buttons from the left, Save and Cancel inset in the right half. False
// (nothing placed) when a quarter is no pixel wide. No size is negative.
bool LayoutToolbar(int columnWidth, int height, int border, int scaleX, int scaleY,
                   const std::array<bool, 4>& imageButtonsVisible, std::array<ToolbarRect, kToolbarButtons>& rects);
