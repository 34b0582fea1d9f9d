#pragma once

#include <wx/control.h>

// A thin etched line across the control, horizontal or vertical by its shape,
// in the system's shadow and light colours.
class CSeparator final : public wxControl {
public:
    CSeparator(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize);

    // Paints into `dc` (pictures and probes use it too).
    void Draw(wxDC& dc) const;

protected:
    wxSize DoGetBestSize() const override { return wxSize(40, 3); }
    bool AcceptsFocus() const override { return false; }
};
