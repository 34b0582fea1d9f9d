/*
 * Feeds a table of generator settings to ScoreGeneratorOptions and passes the score on to
 * StrengthBarWidth, checking both results for each row.
 */
#include "records/StrengthScore.h"

#include <gtest/gtest.h>

TEST(StrengthScoreTest, ScoresAndBarsOfTheSettings)
{
    // The options are filled by position, length first, so reordering the members of
    // GeneratorOptions would change what the rows mean. The expected bars are score * 268 / 100
    // rounded down: 14 gives 37.52, so 37.
    struct Case {
        const char* name;
        GeneratorOptions options;
        int score;
        int bar;
    };
    const Case cases[] = {
        {"four classes, 8", {8, true, true, true, true, false}, 49, 131},
        {"one class, 32", {32, true, false, false, false, false}, 48, 128},
        {"one class, 4", {4, false, false, true, false, false}, 14, 37},
        {"four classes, 32", {32, true, true, true, true, false}, 78, 209},
        {"no length", {0, true, true, true, true, false}, 0, 0},
        {"negative length", {-3, true, false, false, false, false}, 0, 0},
        {"no class, 8", {8, false, false, false, false, false}, 9, 24},
        {"one class, 126", {126, true, false, false, false, false}, 60, 160},
        {"four classes, 500", {500, true, true, true, true, false}, 90, 241},
        {"every option, 125", {125, true, true, true, true, true}, 100, 268},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScoreGeneratorOptions(c.options), c.score);
        EXPECT_EQ(StrengthBarWidth(ScoreGeneratorOptions(c.options)), c.bar);
    }
}
