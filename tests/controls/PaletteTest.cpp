/*
 * Checks the contrast formula against known ratios, then holds the program's own colour pairs to
 * the limits for readable text.
 */
#include <gtest/gtest.h>

#include "controls/Palette.h"

TEST(Palette, ContrastRatioMatchesPublishedFigures)
{
    // Figures as the accessibility guidelines' checkers print them.
    struct Case {
        Rgb a, b;
        double ratio;
    };
    const Case cases[] = {
        {{0, 0, 0}, {255, 255, 255}, 21.0},       {{255, 255, 255}, {255, 255, 255}, 1.0},
        {{118, 118, 118}, {255, 255, 255}, 4.54}, {{119, 119, 119}, {255, 255, 255}, 4.48},
        {{255, 255, 255}, {0, 0, 255}, 8.59},     {{255, 0, 0}, {255, 255, 255}, 4.0},
    };
    for (const Case& c : cases) {
        // The expected ratios are rounded to two decimals, hence the tolerance of 0.005.
        EXPECT_NEAR(palette::ContrastRatio(c.a, c.b), c.ratio, 0.005);
        EXPECT_DOUBLE_EQ(palette::ContrastRatio(c.a, c.b), palette::ContrastRatio(c.b, c.a));
    }
}

TEST(Palette, EveryTextColourIsReadableOnItsBackground)
{
    // Without this an empty list would pass the loop with nothing checked.
    ASSERT_FALSE(palette::TextPairs().empty());
    for (const palette::TextPair& pair : palette::TextPairs()) {
        const double needed = pair.large ? 3.0 : 4.5;
        EXPECT_GE(palette::ContrastRatio(pair.text, pair.background), needed) << pair.use;
    }
}
