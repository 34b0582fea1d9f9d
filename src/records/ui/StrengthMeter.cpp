/*
 * Turns a strength score into a bar width and paints it. Update passes its score to SetScore,
 * which keeps only the width, and DrawBar paints that width later. DrawBackground fills the whole
 * rectangle, so it has to come before DrawBar or it covers the bar.
 */
#include "records/ui/StrengthMeter.h"

#include <memory>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

namespace {

std::unique_ptr<wxGraphicsContext> ContextOf(wxDC& dc)
{
    // wxGraphicsContext::Create is overloaded by DC class, so the real type is found first.
    // Another kind of DC gives null, and the callers then draw nothing.
    if (auto* window = dynamic_cast<wxWindowDC*>(&dc))
        return std::unique_ptr<wxGraphicsContext>(wxGraphicsContext::Create(*window));
    if (auto* memory = dynamic_cast<wxMemoryDC*>(&dc))
        return std::unique_ptr<wxGraphicsContext>(wxGraphicsContext::Create(*memory));
    return nullptr;
}

} // namespace

void CStrengthMeter::Update(const GeneratorOptions& options)
{
    SetScore(ScoreGeneratorOptions(options));
}

void CStrengthMeter::SetScore(int score)
{
    m_barWidth = StrengthBarWidth(score);
}

void CStrengthMeter::DrawBackground(wxDC& dc, const wxRect& rect) const
{
    const auto gc = ContextOf(dc);
    if (!gc)
        return;
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    gc->SetBrush(gc->CreateLinearGradientBrush(rect.x, rect.y, rect.x, rect.GetBottom() + 1, wxColour(255, 255, 255),
                                               wxColour(128, 128, 128)));
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->DrawRectangle(rect.x, rect.y, rect.width, rect.height);
}

void CStrengthMeter::DrawBar(wxDC& dc, const wxRect& rect)
{
    if (m_barWidth > rect.width)
        m_barWidth = rect.width;
    if (m_barWidth <= 0)
        return;
    const auto gc = ContextOf(dc);
    if (!gc)
        return;
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    // The gradient spans the rectangle, not the bar, so a short bar shows just the red end of it.
    gc->SetBrush(gc->CreateLinearGradientBrush(rect.x, rect.y, rect.GetRight() + 1, rect.GetBottom() + 1,
                                               wxColour(255, 0, 0), wxColour(0, 128, 0)));
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->DrawRectangle(rect.x, rect.y, m_barWidth, rect.height);
}
