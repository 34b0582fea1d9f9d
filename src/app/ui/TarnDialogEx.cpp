/*
 * Gives dialogs a white background by walking their window tree. Create colours the dialog itself
 * and has the controls coloured when the dialog is initialised, because derived classes add theirs
 * after Create has returned.
 */
#include "app/ui/TarnDialogEx.h"

namespace {

void Whiten(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        // A top-level child, such as another dialog, keeps its own colours, as do the controls
        // inside it.
        if (child->IsTopLevel())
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
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        WhitenControls();
        event.Skip();
    });
    return true;
}

void CTarnDialogEx::WhitenControls()
{
    Whiten(this);
    Refresh();
}
