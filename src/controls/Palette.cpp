/*
 * Lists the text and background colour pairs in use and measures how well two colours contrast.
 * ContrastRatio turns each colour into a relative luminance, built from linearised channels, and
 * compares the two.
 */
#include "controls/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace palette {

namespace {

constexpr std::array kTextPairs{
    TextPair{"body text", kText, kWhite},
    TextPair{"body text on the panes", kText, kPane},
    TextPair{"body text under the mouse", kText, kPaneHover},
    TextPair{"body text on the selection", kText, kSelection},
    TextPair{"field values", kStrongText, kWhite},
    TextPair{"drop-list captions", kStrongText, kPane},
    TextPair{"field labels", kFieldLabel, kWhite},
    TextPair{"secondary text", kSecondaryText, kWhite},
    TextPair{"secondary text on the selection", kSecondaryText, kSelection},
    TextPair{"secondary text on a selected backup", kSecondaryText, kBackupSelection},
    TextPair{"selected list text", kSelectedListText, kSelection},
    TextPair{"accent buttons", kAccentText, kAccent},
    TextPair{"white on the accent", kWhite, kAccent},
    TextPair{"accent text", kAccent, kWhite},
    TextPair{"cancel and delete buttons", kAccentText, kDanger},
    TextPair{"quiet buttons", kQuietText, kQuietFace},
    TextPair{"warnings", kWarningText, kWhite},
    TextPair{"links", kLink, kWhite},
    TextPair{"text buttons of the field rows", kTextButton, kWhite},
    TextPair{"backup titles", kBlack, kWhite},
};

// Undoes the sRGB transfer curve, giving linear light from 0 to 1. Values up to 10 take the
// straight part (10 / 255 = 0.039), 11 and above the power curve.
double Channel(unsigned char value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so white gives 1 and black 0.
double Luminance(const Rgb& c)
{
    return 0.2126 * Channel(c.r) + 0.7152 * Channel(c.g) + 0.0722 * Channel(c.b);
}

} // namespace

std::span<const TextPair> TextPairs()
{
    return kTextPairs;
}

// The order of the arguments does not matter, as the lighter colour always goes on top. Black and
// white give (1 + 0.05) / (0 + 0.05) = 21, equal colours give 1; the 0.05 also keeps the divisor
// above zero.
double ContrastRatio(const Rgb& a, const Rgb& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace palette
