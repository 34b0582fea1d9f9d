#pragma once

#include <wx/dialog.h>

// The base of the program's own dialogs: white behind the dialog and every
// control on it.
class CTarnDialogEx : public wxDialog {
public:
    CTarnDialogEx(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);

    // Colours every control made so far; controls added later take the
    // dialog's white by inheritance.
    void WhitenControls();
    // A rectangle given in dialog units, as the layouts were drawn.
    wxRect Units(int x, int y, int w, int h);
    // Ends the dialog with `code`; one shown without a modal loop (tests,
    // the modal recorder) keeps the code and hides.
    void Finish(int code);

protected:
    CTarnDialogEx() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
};
