#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "security/PatternModel.h"

namespace {

using Point = PatternModel::Point;
using Kind = PatternModel::PaintStep::Kind;

// A 300 by 300 grid: dots at 60, 150 and 240, radius 30.
PatternModel Grid()
{
    PatternModel model;
    model.Layout(300, 300);
    return model;
}

// Presses on the first dot, jumps straight to each next one (no move over
// the dots between) and releases.
std::string Draw(PatternModel& model, const std::vector<int>& dots)
{
    EXPECT_TRUE(model.Press(model.GetDotCenter(dots.front())));
    for (std::size_t i = 1; i < dots.size(); ++i)
        model.Move(model.GetDotCenter(dots[i]));
    EXPECT_TRUE(model.Release());
    return model.GetPatternString();
}

int CountSelected(const std::vector<PatternModel::PaintStep>& steps)
{
    int count = 0;
    for (const auto& step : steps)
        count += step.kind == Kind::SelectedDot;
    return count;
}

} // namespace

TEST(PatternModel, AdjacencyTableMatchesTheGridGeometry)
{
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 9; ++b) {
            const int rows = std::abs(a / 3 - b / 3);
            const int columns = std::abs(a % 3 - b % 3);
            int expected = -1;
            if (rows + columns == 1)
                expected = 2;
            else if (rows == 1 && columns == 1)
                expected = 3;
            else if (rows + columns == 3)
                expected = 5;
            EXPECT_EQ(PatternModel::Adjacency(a, b), expected) << a << "," << b;
            // Two dots with a third between them: that third is the middle.
            if (a != b && expected == -1) {
                EXPECT_EQ(PatternModel::FindMiddleDot(a, b), (a / 3 + b / 3) / 2 * 3 + (a % 3 + b % 3) / 2)
                    << a << "," << b;
            }
        }
}

TEST(PatternModel, LayoutCentresTheSquareAndRoundsTheRadiusDownToTens)
{
    PatternModel model;
    model.Layout(300, 200);
    const int xs[] = {90, 150, 210};
    const int ys[] = {40, 100, 160};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(model.GetDotCenter(k), (Point{xs[k % 3], ys[k / 3]})) << k;
        EXPECT_EQ(model.Squares()[k], (PatternModel::Square{xs[k % 3] - 20, ys[k / 3] - 20, 40, 40})) << k;
    }
    // Hits are decided by the square: left and top in, right and bottom out.
    EXPECT_EQ(model.HitTestDot({70, 20}), 0);
    EXPECT_EQ(model.HitTestDot({109, 59}), 0);
    EXPECT_EQ(model.HitTestDot({110, 40}), -1);
    EXPECT_EQ(model.HitTestDot({90, 60}), -1);

    struct Case {
        int side;
        int radius;
    };
    for (const Case c : {Case{250, 20}, Case{199, 10}, Case{100, 10}, Case{99, 0}}) {
        model.Layout(c.side, c.side + 50);
        EXPECT_EQ(model.Squares()[4].width, 2 * c.radius) << c.side;
    }
    // Dots of radius 0 can be neither seen nor hit.
    model.Layout(99, 99);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(model.HitTestDot(model.GetDotCenter(k)), -1);
    EXPECT_FALSE(model.Press(model.GetDotCenter(4)));
}

TEST(PatternModel, DrawnPatternsBecomeTheirDotStrings)
{
    struct Case {
        std::vector<int> dots;
        const char* expected;
    };
    const Case cases[] = {
        {{0, 2}, "123"},       // along a row: the middle dot joins
        {{0, 8}, "159"},       // along the diagonal
        {{1, 0, 2}, "213"},    // a middle dot already used is passed over
        {{0, 5}, "16"},        // a knight's move has no middle dot
        {{0, 1, 0, 4}, "125"}, // returning to a used dot adds nothing
        {{4}, "5"},            // one dot is a pattern too
        {{0, 1, 2, 5, 4, 3, 6, 7, 8}, "123654789"},
    };
    for (const Case& c : cases) {
        PatternModel model = Grid();
        EXPECT_EQ(Draw(model, c.dots), c.expected);
        EXPECT_TRUE(model.IsComplete());
    }
}

TEST(PatternModel, PressesOutsideDotsAndAfterAPatternStartNothing)
{
    PatternModel model = Grid();
    EXPECT_FALSE(model.Press({105, 105})); // between dots
    EXPECT_FALSE(model.IsDrawing());
    EXPECT_FALSE(model.Release());
    EXPECT_EQ(Draw(model, {6, 7}), "78");

    // A finished pattern stays until the parent resets the grid.
    EXPECT_FALSE(model.Press(model.GetDotCenter(0)));
    model.Move(model.GetDotCenter(1));
    EXPECT_FALSE(model.Release());
    EXPECT_EQ(model.GetPatternString(), "78");
    model.ResetPattern();
    EXPECT_EQ(model.GetPatternString(), "");
    EXPECT_EQ(Draw(model, {0, 1}), "12");

    // Losing the mouse while drawing drops the pattern.
    model.ResetPattern();
    ASSERT_TRUE(model.Press(model.GetDotCenter(0)));
    model.Move(model.GetDotCenter(1));
    model.CancelDrawing();
    EXPECT_FALSE(model.IsDrawing());
    EXPECT_FALSE(model.IsComplete());
    EXPECT_EQ(model.GetPatternString(), "");
    EXPECT_FALSE(model.Release());
}

TEST(PatternModel, PaintPlanSelectsJoinedDotsAndFollowsTheMouse)
{
    PatternModel model = Grid();
    const auto idle = model.PaintPlan();
    ASSERT_EQ(idle.size(), 9u);
    EXPECT_EQ(CountSelected(idle), 0);

    // While drawing: the rubber band from the last dot to the mouse, and the
    // first dot selected, also when the mouse is outside the control.
    ASSERT_TRUE(model.Press(model.GetDotCenter(0)));
    model.Move({400, -20});
    auto steps = model.PaintPlan();
    ASSERT_EQ(steps.size(), 11u);
    EXPECT_EQ(steps[9], (PatternModel::PaintStep{Kind::Line, {}, model.GetDotCenter(0), Point{400, -20}}));
    EXPECT_EQ(steps[10].kind, Kind::SelectedDot);
    EXPECT_EQ(steps[10].square, model.Squares()[0]);

    // A finished one-dot pattern shows no selected dot.
    ASSERT_TRUE(model.Release());
    EXPECT_EQ(CountSelected(model.PaintPlan()), 0);

    // Two joined dots: the line, then both dots over its ends.
    model.ResetPattern();
    EXPECT_EQ(Draw(model, {3, 4}), "45");
    steps = model.PaintPlan();
    ASSERT_EQ(steps.size(), 12u);
    EXPECT_EQ(steps[9], (PatternModel::PaintStep{Kind::Line, {}, model.GetDotCenter(3), model.GetDotCenter(4)}));
    EXPECT_EQ(steps[10].square, model.Squares()[3]);
    EXPECT_EQ(steps[11].square, model.Squares()[4]);
    EXPECT_EQ(CountSelected(steps), 2);
}
