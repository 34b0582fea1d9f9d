#pragma once

#include <wx/gdicmn.h>

#include "records/StrengthScore.h"

class wxDC;

// The bar of the generator dialog that grows with the strength of its
// settings: red at its start, running into green when long. No window of
// its own; the dialog paints it into a rectangle.
class CStrengthMeter {
public:
    void Update(const GeneratorOptions& options);
    void SetScore(int score);
    int GetBarWidth() const { return m_barWidth; }
    // White at the top to grey at the bottom.
    void DrawBackground(wxDC& dc, const wxRect& rect) const;
    // A bar wider than the rectangle is cut to it, and stays cut.
    void DrawBar(wxDC& dc, const wxRect& rect);

private:
    int m_barWidth = 0;
};
