#pragma once

#include <span>

#include "controls/ControlGeometry.h"

// Every colour the windows draw text in, and what they draw it on. The
// text colours are dark enough to read: 4.5:1 against their background for
// normal text, 3:1 for large.
namespace palette {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kPane{225, 233, 241};
constexpr Rgb kPaneHover{235, 243, 251};
constexpr Rgb kSelection{204, 228, 255};
constexpr Rgb kBackupSelection{220, 235, 252};
constexpr Rgb kFrame{200, 200, 200};

// Action buttons: the accent blue, the red of Cancel and Delete, the quiet
// grey of secondary actions.
constexpr Rgb kAccent{0, 109, 219};
constexpr Rgb kAccentText{245, 245, 245};
constexpr Rgb kDanger{214, 42, 0};
constexpr Rgb kQuietFace{225, 225, 225};
constexpr Rgb kQuietText{100, 100, 100};

constexpr Rgb kText{60, 60, 60};
constexpr Rgb kStrongText{50, 50, 50};
// Descriptions, dates and counts under a title; also on the selection.
constexpr Rgb kSecondaryText{100, 100, 100};
constexpr Rgb kFieldLabel{100, 100, 100};
constexpr Rgb kWarningText{200, 40, 40};
constexpr Rgb kLink{0, 102, 204};
constexpr Rgb kSelectedListText{0, 50, 100};
constexpr Rgb kTextButton{50, 50, 230};

struct TextPair {
    const char* use;
    Rgb text;
    Rgb background;
    bool large = false; // 14 points bold or 18 points and more
};

// Every text colour on every background it is drawn on.
std::span<const TextPair> TextPairs();

// The relative luminance contrast of two colours, from 1 to 21.
double ContrastRatio(const Rgb& a, const Rgb& b);

} // namespace palette
