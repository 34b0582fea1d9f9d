/*
 * Turns mouse events into a sequence of dots numbered 0 to 8, row by row. Layout must run before
 * hits can be found; Press then starts a sequence, Move extends it and Release freezes it until
 * ResetPattern. The sequence array is filled from the front with -1 marking free slots, and the
 * digit string and the paint plan are both read from it.
 */
#include "security/PatternModel.h"

#include <algorithm>

namespace {

constexpr int kAdjacency[PatternModel::kDotCount][PatternModel::kDotCount] = {
    {-1, 2, -1, 2, 3, 5, -1, 5, -1}, //
    {2, -1, 2, 3, 2, 3, 5, -1, 5},   //
    {-1, 2, -1, 5, 3, 2, -1, 5, -1}, //
    {2, 3, 5, -1, 2, -1, 2, 3, 5},   //
    {3, 2, 3, 2, -1, 2, 3, 2, 3},    //
    {5, 3, 2, -1, 2, -1, 5, 3, 2},   //
    {-1, 5, -1, 2, 3, 5, -1, 2, -1}, //
    {5, -1, 5, 3, 2, 3, 2, -1, 2},   //
    {-1, 5, -1, 5, 3, 2, -1, 2, -1}, //
};

bool IsDot(int dot)
{
    return dot >= 0 && dot < PatternModel::kDotCount;
}

} // namespace

PatternModel::PatternModel()
{
    ClearSequence();
}

bool PatternModel::Square::Contains(Point point) const
{
    return x <= point.x && point.x < x + width && y <= point.y && point.y < y + height;
}

int PatternModel::Adjacency(int a, int b)
{
    return IsDot(a) && IsDot(b) ? kAdjacency[a][b] : -1;
}

// Tries each dot as a stop and keeps the cheapest sum. From 0 to 2, dot 1 costs 2 + 2 = 4, dot 4
// costs 3 + 3 = 6 and dot 3 costs 2 + 5 = 7, so 1 wins. Move asks only for two different dots
// whose table entry is -1; there the end dots sum to -2 and the test for a positive cost rules
// them out.
int PatternModel::FindMiddleDot(int a, int b)
{
    if (!IsDot(a) || !IsDot(b))
        return -1;
    int best = -1;
    int bestCost = 999;
    for (int i = 0; i < kDotCount; ++i) {
        const int cost = kAdjacency[a][i] + kAdjacency[i][b];
        if (cost > 0 && cost < bestCost) {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

// For 300 by 200 the side is 200 and the grid starts at x 50, y 0; the centres lie 40, 100 and 160
// further on, and the radius is 20. A side of 250 also gives radius 20. Below 100 the radius is 0,
// the squares are empty and no point hits a dot.
void PatternModel::Layout(int width, int height)
{
    const int side = std::max(0, std::min(width, height));
    const int ox = (width - side + 1) / 2;
    const int oy = (height - side + 1) / 2;
    const int positions[3] = {side / 5, side / 2, static_cast<int>(side / 1.25)};
    // A whole multiple of ten: the quotient by 100 first.
    const int radius = (side / 100) * 10;
    for (int k = 0; k < kDotCount; ++k) {
        const int cx = ox + positions[k % 3];
        const int cy = oy + positions[k / 3];
        m_squares[k] = {cx - radius, cy - radius, 2 * radius, 2 * radius};
    }
}

int PatternModel::HitTestDot(Point point) const
{
    for (int k = 0; k < kDotCount; ++k)
        if (m_squares[k].Contains(point))
            return k;
    return -1;
}

PatternModel::Point PatternModel::GetDotCenter(int dot) const
{
    if (!IsDot(dot))
        return {};
    const Square& square = m_squares[dot];
    return {square.x + square.width / 2, square.y + square.height / 2};
}

void PatternModel::ClearSequence()
{
    m_sequence.fill(-1);
}

// The index of the first free slot, or nine when the grid is full; this holds because slots are
// filled without gaps.
int PatternModel::FilledCount() const
{
    return static_cast<int>(std::find(m_sequence.begin(), m_sequence.end(), -1) - m_sequence.begin());
}

bool PatternModel::IsDotUsed(int dot) const
{
    // The test for -1 is needed because a search for -1 would find a free slot and report it as a
    // used dot.
    return std::find(m_sequence.begin(), m_sequence.end(), dot) != m_sequence.end() && dot != -1;
}

bool PatternModel::Press(Point point)
{
    // A finished pattern stays as it is until ResetPattern, so a further click cannot overwrite
    // it.
    if (m_complete || m_drawing)
        return false;
    const int dot = HitTestDot(point);
    if (dot < 0)
        return false;
    ClearSequence();
    m_drawing = true;
    m_anchor = m_cursor = GetDotCenter(dot);
    m_sequence[0] = dot;
    return true;
}

bool PatternModel::Move(Point point)
{
    if (!m_drawing)
        return false;
    // The cursor follows the mouse even when no dot is hit, so the loose end of the line moves
    // between dots.
    m_cursor = point;
    const int dot = HitTestDot(point);
    int free = FilledCount();
    if (dot < 0 || IsDotUsed(dot) || free >= kDotCount || free == 0)
        return true;
    const int last = m_sequence[free - 1];
    // A stroke from 0 straight to 2 also takes in 1 and gives "123". If 1 was joined before, as in
    // 1, 0, 2, the result is "213".
    if (kAdjacency[last][dot] == -1) {
        const int middle = FindMiddleDot(last, dot);
        // A dot already joined is passed over, not repeated.
        if (middle >= 0 && !IsDotUsed(middle) && free + 1 < kDotCount)
            m_sequence[free++] = middle;
    }
    m_sequence[free] = dot;
    // The anchor moves to the new dot, from which the loose line starts; the cursor snaps there
    // too until the next move.
    m_anchor = m_cursor = GetDotCenter(dot);
    return true;
}

bool PatternModel::Release()
{
    if (!m_drawing)
        return false;
    m_drawing = false;
    m_complete = true;
    return true;
}

void PatternModel::CancelDrawing()
{
    if (!m_drawing)
        return;
    m_drawing = false;
    ClearSequence();
}

void PatternModel::ResetPattern()
{
    ClearSequence();
    m_drawing = false;
    m_complete = false;
}

std::string PatternModel::GetPatternString() const
{
    std::string text;
    for (const int dot : m_sequence) {
        if (dot < 0)
            break;
        text.push_back(static_cast<char>('1' + dot));
    }
    return text;
}

std::vector<PatternModel::PaintStep> PatternModel::PaintPlan() const
{
    using Kind = PaintStep::Kind;
    std::vector<PaintStep> steps;
    for (const Square& square : m_squares)
        steps.push_back({Kind::Dot, square, {}, {}});
    // Each selected dot covers the end of the line that reaches it.
    for (int i = 0; i + 1 < kDotCount && m_sequence[i] >= 0 && m_sequence[i + 1] >= 0; ++i) {
        steps.push_back({Kind::Line, {}, GetDotCenter(m_sequence[i]), GetDotCenter(m_sequence[i + 1])});
        if (i == 0)
            steps.push_back({Kind::SelectedDot, m_squares[m_sequence[0]], {}, {}});
        steps.push_back({Kind::SelectedDot, m_squares[m_sequence[i + 1]], {}, {}});
    }
    // With a single dot joined the loop above adds nothing, so these steps are what shows the
    // pressed dot as selected. Press fills slot 0 whenever it sets m_drawing, so the index is
    // valid.
    if (m_drawing) {
        steps.push_back({Kind::Line, {}, m_anchor, m_cursor});
        steps.push_back({Kind::SelectedDot, m_squares[m_sequence[0]], {}, {}});
    }
    return steps;
}
