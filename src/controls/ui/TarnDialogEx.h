#pragma once

#include <wx/dialog.h>

class wxButton;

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
    // The OK/Cancel row at the given pixel rectangles. Cancel is made first,
    // as the layouts were drawn, so the tab order stays; OK is the default
    // button and is returned for the caller to bind.
    wxButton* AddOkCancel(const wxRect& ok, const wxRect& cancel, const wxString& okLabel = L"OK",
                          const wxString& cancelLabel = L"Cancel");

protected:
    CTarnDialogEx() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
};
