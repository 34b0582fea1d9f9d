/*
 * Turns mouse events into calls on PatternModel and draws what the model plans; the dots, the
 * lines and the pattern itself live in the model. A press starts a drawing, moves extend it and
 * the release finishes it, after which the parent is told by a queued event. Handlers ask for a
 * repaint when the model reports a change, and OnPaint alone draws.
 */
#include "security/ui/PatternLockCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include <memory>

wxDEFINE_EVENT(TW_EVT_PATTERN_ENTERED, wxCommandEvent);

namespace {

const wxColour kOutline(0, 127, 255);
const wxColour kLine(127, 188, 255);
const wxColour kSelected(127, 188, 255);
const wxColour kDot(229, 241, 255);

// Positions are relative to the control. While the mouse is captured they can lie outside it: a
// drag 10 pixels past the left edge gives x = -10.
PatternModel::Point PointOf(const wxMouseEvent& event)
{
    return {event.GetX(), event.GetY()};
}

} // namespace

CPatternLockCtrl::CPatternLockCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE)
{
    // wxAutoBufferedPaintDC requires this style; the system then erases nothing, and OnPaint must
    // fill the whole background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(kMinimumSide, kMinimumSide));
    const wxSize client = GetClientSize();
    // Gives the dots their places at once, so the model does not depend on a first size event.
    m_model.Layout(client.x, client.y);
    Bind(wxEVT_PAINT, &CPatternLockCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &CPatternLockCtrl::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &CPatternLockCtrl::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CPatternLockCtrl::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CPatternLockCtrl::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CPatternLockCtrl::OnCaptureLost, this);
}

void CPatternLockCtrl::ResetPattern()
{
    m_model.ResetPattern();
    Refresh(false);
}

void CPatternLockCtrl::OnSize(wxSizeEvent& event)
{
    m_model.Layout(event.GetSize().x, event.GetSize().y);
    Refresh(false);
    event.Skip();
}

void CPatternLockCtrl::OnLeftDown(wxMouseEvent& event)
{
    if (m_model.Press(PointOf(event))) {
        // Capturing a window that already has the mouse is an error in wxWidgets, hence the test;
        // OnLeftUp tests in the same way before it releases.
        if (!HasCapture())
            CaptureMouse();
        Refresh(false);
    }
    event.Skip();
}

void CPatternLockCtrl::OnMotion(wxMouseEvent& event)
{
    if (m_model.Move(PointOf(event)))
        Refresh(false);
    event.Skip();
}

void CPatternLockCtrl::OnLeftUp(wxMouseEvent& event)
{
    if (HasCapture())
        ReleaseMouse();
    if (m_model.Release()) {
        Refresh(false);
        // The parent's whole attempt (message boxes included) runs after the
        // mouse handling, never inside it.
        CallAfter([this] {
            wxCommandEvent entered(TW_EVT_PATTERN_ENTERED, GetId());
            entered.SetEventObject(this);
            ProcessWindowEvent(entered);
        });
    }
    event.Skip();
}

void CPatternLockCtrl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The system has already taken the capture away, so ReleaseMouse must not be called here.
    // wxWidgets also expects a window that captures the mouse to handle this event.
    m_model.CancelDrawing();
    Refresh(false);
}

void CPatternLockCtrl::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // Declared after dc and so destroyed before it: the drawing is finished before the buffer is
    // copied to the screen. Without a context the control stays plain white.
    const std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (!gc)
        return;
    gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    gc->SetInterpolationQuality(wxINTERPOLATION_BEST);
    const wxGraphicsPen outline = gc->CreatePen(wxGraphicsPenInfo(kOutline, 1));
    const wxGraphicsPen line = gc->CreatePen(wxGraphicsPenInfo(kLine, 2));
    // The plan's order is the drawing order, so later steps cover earlier ones. Pen and brush are
    // set at each step because the step before may have been of another kind.
    for (const PatternModel::PaintStep& step : m_model.PaintPlan()) {
        if (step.kind == PatternModel::PaintStep::Kind::Line) {
            gc->SetPen(line);
            gc->StrokeLine(step.from.x, step.from.y, step.to.x, step.to.y);
            continue;
        }
        const bool selected = step.kind == PatternModel::PaintStep::Kind::SelectedDot;
        gc->SetPen(outline);
        gc->SetBrush(wxBrush(selected ? kSelected : kDot));
        gc->DrawEllipse(step.square.x, step.square.y, step.square.width, step.square.height);
    }
}
