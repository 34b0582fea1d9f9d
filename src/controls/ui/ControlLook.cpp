/*
 * Gives the owner-drawn controls their common fonts, screen scale, caption fitting and graphics
 * contexts. Nothing is kept between calls: screen measures come from a temporary screen DC, while
 * FitCaption measures with whatever font the caller has already selected into the DC it passes.
 */
#include "controls/ui/ControlLook.h"

#include <string>

#include <wx/control.h>
#include <wx/dc.h>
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

wxString FitCaption(const wxString& caption, wxDC& dc, int width)
{
    if (dc.GetTextExtent(caption).x <= width)
        return caption;
    const std::wstring text = caption.ToStdWstring();
    const std::size_t count = CountSuffixStart(text);
    if (count == std::wstring::npos)
        return wxControl::Ellipsize(caption, dc, wxELLIPSIZE_END, width, wxELLIPSIZE_FLAGS_NONE);
    const wxString suffix(text.substr(count));
    // A count wider than the whole width cannot stay whole, so the caption is then cut as if it
    // had none.
    if (dc.GetTextExtent(suffix).x > width)
        return wxControl::Ellipsize(caption, dc, wxELLIPSIZE_END, width, wxELLIPSIZE_FLAGS_NONE);
    // The name gets what the count leaves: with a width of 100 and a count 30 wide, it is cut to
    // fit 70.
    const int left = width - dc.GetTextExtent(suffix).x;
    const wxString name =
        wxControl::Ellipsize(wxString(text.substr(0, count)), dc, wxELLIPSIZE_END, left, wxELLIPSIZE_FLAGS_NONE);
    // The ellipsis keeps a first letter even where there is no room for it.
    if (dc.GetTextExtent(name + suffix).x > width)
        return suffix.substr(1);
    return name + suffix;
}

int FontCharHeight(const wxFont& font)
{
    wxScreenDC dc;
    dc.SetFont(font);
    return dc.GetCharHeight();
}

wxGraphicsContext* MakeSmoothContext(wxDC& dc)
{
    // The caller owns the returned context and must delete it while the DC still exists. Null is
    // handed on, so callers have to test for it.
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
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->SetBrush(*wxWHITE_BRUSH);
        gc->DrawRectangle(0, 0, size.x, size.y);
    }
    return gc;
}
