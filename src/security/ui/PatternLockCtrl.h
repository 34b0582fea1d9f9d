#pragma once

#include <string>

#include <wx/window.h>

#include "security/PatternModel.h"

// Sent to the parent, after the mouse handling has ended, when a pattern has
// been drawn; the parent reads it with GetPatternString.
wxDECLARE_EVENT(TW_EVT_PATTERN_ENTERED, wxCommandEvent);

// The 3 by 3 dot grid on which an unlock pattern is drawn with the left
// button. The mouse is captured from a press on a dot to the release, so a
// drag may leave the control and come back; losing the capture drops the
// pattern. A finished pattern stays until ResetPattern.
class CPatternLockCtrl : public wxWindow {
public:
    CPatternLockCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                     const wxSize& size = wxDefaultSize);

    std::string GetPatternString() const { return m_model.GetPatternString(); }
    void ResetPattern();
    const PatternModel& GetModel() const { return m_model; }

    static constexpr int kMinimumSide = 200;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    PatternModel m_model;
};
