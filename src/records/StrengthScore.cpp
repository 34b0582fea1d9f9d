/*
 * Turns generator settings into a score and a score into a bar width.
 */
#include "records/StrengthScore.h"

#include <cmath>
#include <initializer_list>

int ScoreGeneratorOptions(const GeneratorOptions& options)
{
    if (options.length <= 0)
        return 0;
    int score = 0;
    for (const bool on : {options.lower, options.upper, options.digits, options.symbols, options.other})
        score += on ? 10 : 0;
    // Three options and length 12 give 30 + 14.4, floored to 44.
    if (options.length > 125)
        score += 50;
    else
        score = static_cast<int>(std::floor(score + 1.2 * options.length));
    return score > 100 ? 100 : score;
}

int StrengthBarWidth(int score)
{
    // Truncates: 44 gives 117, 100 gives 268.
    return static_cast<int>(score * 2.68);
}
