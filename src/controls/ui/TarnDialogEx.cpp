/*
 * Base for dialogs with a white background, with helpers for placing, closing and the usual
 * buttons. Create does all the set-up, and the constructor goes through it, so both ways install
 * the same handlers. Controls turn white when the dialog is initialised; those added later need
 * another WhitenControls call.
 */
#include "controls/ui/TarnDialogEx.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>

namespace {

void Whiten(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        // Windows such as dialogs opened from this one are children too, but keep their own
        // colours.
        if (child->IsTopLevel())
            continue;
        // GTK draws these on their parent; a colour of their own paints over
        // the check mark.
        if (dynamic_cast<wxCheckBox*>(child) != nullptr || dynamic_cast<wxRadioButton*>(child) != nullptr)
            continue;
        child->SetBackgroundColour(*wxWHITE);
        Whiten(child);
    }
}

} // namespace

CTarnDialogEx::CTarnDialogEx(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
{
    (void)Create(parent, id, title, pos, size, style);
}

bool CTarnDialogEx::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
{
    if (!wxDialog::Create(parent, id, title, pos, size, style))
        return false;
    SetBackgroundColour(*wxWHITE);
    // Skip lets wxWidgets' own initialisation, such as filling controls through validators, still
    // run.
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        WhitenControls();
        event.Skip();
    });
    // The toolkit's Escape presses only a cancel button of its own kind; our
    // drawn buttons are pressed here, as a click would.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // wxID_ANY stands for the default, Cancel; wxID_NONE switches Escape off.
        const int escapeId = GetEscapeId() == wxID_ANY ? wxID_CANCEL : GetEscapeId();
        wxWindow* cancel = event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && escapeId != wxID_NONE
                               ? FindWindow(escapeId)
                               : nullptr;
        // A real wxButton is left to the toolkit, and a hidden or disabled control must not react
        // to the key.
        if (cancel == nullptr || dynamic_cast<wxButton*>(cancel) != nullptr || !cancel->IsEnabled() ||
            !cancel->IsShown()) {
            event.Skip();
            return;
        }
        wxCommandEvent click(wxEVT_BUTTON, escapeId);
        click.SetEventObject(cancel);
        // A command event that the control does not handle travels up to the dialog, so handlers
        // bound there see it too.
        cancel->GetEventHandler()->ProcessEvent(click);
    });
    return true;
}

void CTarnDialogEx::WhitenControls()
{
    Whiten(this);
    Refresh();
}

wxRect CTarnDialogEx::Units(int x, int y, int w, int h)
{
    // Dialog units depend on the font, so set the dialog's font before calling this.
    return {ConvertDialogToPixels(wxPoint(x, y)), ConvertDialogToPixels(wxSize(w, h))};
}

void CTarnDialogEx::Finish(int code)
{
    // EndModal is valid only in a modal loop. Otherwise the dialog is just hidden, and its owner
    // still has to destroy it.
    if (IsModal()) {
        EndModal(code);
    } else {
        SetReturnCode(code);
        Hide();
    }
}

wxButton* CTarnDialogEx::AddOkCancel(const wxRect& ok, const wxRect& cancel, const wxString& okLabel,
                                     const wxString& cancelLabel)
{
    // Created before OK, so it comes first in the tab order; the dialog owns both buttons.
    new wxButton(this, wxID_CANCEL, cancelLabel, cancel.GetPosition(), cancel.GetSize());
    auto* okButton = new wxButton(this, wxID_OK, okLabel, ok.GetPosition(), ok.GetSize());
    okButton->SetDefault();
    return okButton;
}
