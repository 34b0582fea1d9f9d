/*
 * Supplies the fonts, screen scales and drawing contexts that owner-drawn controls share. The
 * scales and the character height are measured on a screen DC, so no window is needed.
 */
#include "app/ui/ControlLook.h"

#include <wx/dcscreen.h>
#include <wx/graphics.h>

int ScreenScaleX()
{
    return ScaleFactorForDpi(wxScreenDC().GetPPI().x);
}

int ScreenScaleY()
{
    return ScaleFactorForDpi(wxScreenDC().GetPPI().y);
}

wxFont ControlFont(int points)
{
    return wxFont(wxFontInfo(points).FaceName("Open Sans"));
}

wxFont HeadingFont()
{
    return wxFont(wxFontInfo(12).FaceName("Open Sans").Weight(wxFONTWEIGHT_SEMIBOLD));
}

int FontCharHeight(const wxFont& font)
{
    wxScreenDC dc;
    dc.SetFont(font);
    return dc.GetCharHeight();
}

// The caller owns the context and must delete it; null when none could be made.
wxGraphicsContext* MakeSmoothContext(wxDC& dc)
{
    wxGraphicsContext* gc = wxGraphicsContext::CreateFromUnknownDC(dc);
    if (gc != nullptr) {
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        gc->SetInterpolationQuality(wxINTERPOLATION_BEST);
    }
    return gc;
}

wxGraphicsContext* MakeWhiteContext(wxDC& dc, const wxSize& size)
{
    wxGraphicsContext* gc = MakeSmoothContext(dc);
    if (gc != nullptr) {
        // The transparent pen leaves the white area without an outline; pen and brush stay set for
        // the caller.
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->SetBrush(*wxWHITE_BRUSH);
        gc->DrawRectangle(0, 0, size.x, size.y);
    }
    return gc;
}
