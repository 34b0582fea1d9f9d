#pragma once

#include <wx/panel.h>

// A pane that stands where a view will be, saying which piece of work brings
// it.
class CPlaceholderPane final : public wxPanel {
public:
    CPlaceholderPane(wxWindow* parent, const wxString& what, const wxString& comesWith, const wxColour& background);
};
