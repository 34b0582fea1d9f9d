#pragma once

#include <string>
#include <vector>

#include <wx/gdicmn.h>

class wxImage;

// Whether a fresh picture of a window shows what a committed one shows, for
// the screens tool. Parts that differ from one showing to the next (moving
// regions) are compared by what stays in them.
struct MovingRegion {
    wxRect rect;
    // Content drawn anew at every opening inside a frame that stays (a list
    // of fresh passwords), as against an animation that may draw over its
    // own edges (a progress bar's pulse, an activity indicator).
    bool framed = false;
};

// The largest difference of a channel between two renders of one window:
// measured over every window rendered again, none outside the moving
// regions, and 2 levels in an activity indicator's background.
inline constexpr int kRenderTolerance = 2;

// The pixels of `a` that differ from `b` (beyond kRenderTolerance), and the
// rectangle around them. Outside the moving regions every pixel counts;
// inside one, the colour that fills most of each row (the background of a
// list's rows, its selection, a bar's trough) and, for a framed region, its
// outermost pixels (the frame, which also shows its size and place).
long DifferingPixels(const wxImage& a, const wxImage& b, const std::vector<MovingRegion>& moving, wxRect& where);

// The same size and no differing pixels; else false with the reason.
bool SamePicture(const wxImage& fresh, const wxImage& committed, const std::vector<MovingRegion>& moving,
                 std::string& why);
