/*
 * Paints a line graph of labelled values. SetData and SetMessage only store their input and ask
 * for a repaint. PaintTo then passes the client size, scale, font measures and data to LayoutGraph
 * and draws the geometry it gets back, so positions are decided there and pens, colours and order
 * here. Painting changes no member, and the same code can therefore draw into another DC.
 */
#include "records/ui/GraphCtrl.h"

#include <memory>

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/ControlLook.h"
#include "platform/TextConversion.h"
#include "records/DashboardTexts.h"
#include "records/GraphLayout.h"

namespace {

// Used both to create the font and as an input of the layout, which must agree.
constexpr int kFontPoints = 8;
const wxColour kTextColour = look::kSecondaryText;

void StrokeSegment(wxGraphicsContext& gc, const GraphSegment& s)
{
    gc.StrokeLine(s.x1, s.y1, s.x2, s.y2);
}

enum class Align { Centre, Bottom };

// The text centred across the rectangle, and down it or at its bottom.
void DrawText(wxGraphicsContext& gc, const wxString& text, const RowRect& rect, Align align)
{
    double width = 0;
    double height = 0;
    gc.GetTextExtent(text, &width, &height);
    // A text 20 wide in a rectangle from 10 to 60 starts at 10 + (50 - 20) / 2 = 25. A text wider
    // than the rectangle sticks out equally on both sides.
    const double x = rect.left + (rect.Width() - width) / 2;
    const double y = align == Align::Centre ? rect.top + (rect.Height() - height) / 2 : rect.bottom - height;
    gc.DrawText(text, x, y);
}

} // namespace

// Members are initialised in the order the class declares them, so m_font must stay declared
// before m_fontHeight, which is measured from it. A resize repaints everything, because the whole
// layout depends on the client size.
CGraphCtrl::CGraphCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), m_gridPen(wxColour(230, 230, 230), 1),
      m_axisPen(wxColour(200, 200, 200), 2 * CAppResources::Get().GetScaleX()),
      m_linePen(wxColour(0, 127, 255), 2 * CAppResources::Get().GetScaleX()), m_font(ControlFont(kFontPoints)),
      m_fontHeight(FontCharHeight(m_font)), m_message(kGraphLoadingText)
{
    // wxAutoBufferedPaintDC requires this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        PaintTo(dc);
    });
}

void CGraphCtrl::SetData(const std::vector<std::string>& labels, const std::vector<int>& values)
{
    m_labels = labels;
    m_values = values;
    Refresh();
}

void CGraphCtrl::SetMessage(const wxString& text)
{
    m_message = text;
    Refresh();
}

void CGraphCtrl::PaintTo(wxDC& dc) const
{
    const wxSize size = GetClientSize();
    std::unique_ptr<wxGraphicsContext> gc(MakeWhiteContext(dc, size));
    if (!gc)
        return;
    gc->SetFont(m_font, kTextColour);

    GraphInput input;
    input.client = {0, 0, size.x, size.y};
    input.scaleX = CAppResources::Get().GetScaleX();
    input.scaleY = CAppResources::Get().GetScaleY();
    input.fontHeight = m_fontHeight;
    input.fontPoints = kFontPoints;
    input.labelCount = m_labels.size();
    input.values = m_values;
    const GraphLayout layout = LayoutGraph(input);

    // Grid and axes sharp, the axes over the grid; the points and their line
    // smooth.
    gc->SetAntialiasMode(wxANTIALIAS_NONE);
    gc->SetPen(m_gridPen);
    for (const GraphSegment& line : layout.columnLines)
        StrokeSegment(*gc, line);
    for (const GraphSegment& line : layout.valueLines)
        StrokeSegment(*gc, line);
    gc->SetPen(m_axisPen);
    StrokeSegment(*gc, layout.verticalAxis);
    StrokeSegment(*gc, layout.horizontalAxis);

    // The grid and axes are already drawn at this point, so the message appears over an empty
    // graph.
    if (layout.showMessage) {
        DrawText(*gc, m_message, layout.messageRect, Align::Centre);
        return;
    }
    // Labels and rectangles share the index, so the layout must not return more rectangles than
    // the labelCount it was given.
    for (std::size_t i = 0; i < layout.labelRects.size(); ++i)
        DrawText(*gc, AnsiToWide(m_labels[i]), layout.labelRects[i], Align::Centre);
    for (const GraphValueText& text : layout.valueTexts)
        DrawText(*gc, wxString::Format("%lld", static_cast<long long>(text.value)), text.rect, Align::Bottom);

    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    gc->SetPen(m_linePen);
    gc->SetBrush(*wxTRANSPARENT_BRUSH);
    std::vector<wxPoint2DDouble> line;
    line.reserve(layout.points.size());
    for (const GraphPoint& point : layout.points) {
        // The brush is transparent, so each point is an outline. For a point at (50, 80) its box
        // starts at (49, 79), while the joining line runs through (50, 80) itself.
        gc->DrawEllipse(point.x - 1, point.y - 1, layout.pointSide, layout.pointSide);
        line.emplace_back(point.x, point.y);
    }
    // A single point has nothing to join and shows as its ellipse alone.
    if (line.size() > 1)
        gc->StrokeLines(line.size(), line.data());
}
