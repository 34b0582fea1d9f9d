#pragma once

#include <array>
#include <string>
#include <vector>

// The 3 by 3 dot grid on which an unlock pattern is drawn, free of windows:
// where the dots are, which dot a point hits, the dots joined while the
// left button is held, the digit string of a finished pattern ("1" to "9"
// in the order drawn) and what to paint. The control only forwards its
// mouse and paints the plan.
class PatternModel {
public:
    static constexpr int kDotCount = 9;

    PatternModel();

    struct Point {
        int x = 0;
        int y = 0;
        bool operator==(const Point&) const = default;
    };
    // Left and top inside, right and bottom outside.
    struct Square {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool Contains(Point point) const;
        bool operator==(const Square&) const = default;
    };

    // T[a][b]: 2 for row or column neighbours, 3 for diagonal neighbours, 5
    // for a knight's move, -1 for the same dot or two dots with a third
    // between them.
    static int Adjacency(int a, int b);
    // The dot between a and b when a third lies between them; -1 otherwise.
    static int FindMiddleDot(int a, int b);

    // Places the dots in the largest square of a control of that size.
    void Layout(int width, int height);
    const std::array<Square, kDotCount>& Squares() const { return m_squares; }
    int HitTestDot(Point point) const;
    Point GetDotCenter(int dot) const;

    // The left button went down; true when a pattern started.
    bool Press(Point point);
    // The mouse moved; true while drawing (the control repaints).
    bool Move(Point point);
    // The left button came up; true when a pattern ended and the parent is
    // to be told.
    bool Release();
    // The control lost the mouse while drawing: the pattern is dropped.
    void CancelDrawing();
    // Empties the grid for a new pattern.
    void ResetPattern();

    std::string GetPatternString() const;
    bool IsDrawing() const { return m_drawing; }
    bool IsComplete() const { return m_complete; }
    bool IsDotUsed(int dot) const;

    // The painting, in order, over a white background.
    struct PaintStep {
        enum class Kind { Dot, SelectedDot, Line } kind;
        Square square; // dots
        Point from;    // lines
        Point to;
        bool operator==(const PaintStep&) const = default;
    };
    std::vector<PaintStep> PaintPlan() const;

private:
    void ClearSequence();
    int FilledCount() const;

    std::array<Square, kDotCount> m_squares{};
    std::array<int, kDotCount> m_sequence{};
    Point m_anchor;
    Point m_cursor;
    bool m_drawing = false;
    bool m_complete = false;
};
