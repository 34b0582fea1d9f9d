/*
 * Ties a dialog's close, key and show events to the confirm and cancel callbacks it is given;
 * nothing here ends the dialog, so the callbacks have to.
 */
#include "security/ui/StepBehaviour.h"

#include <wx/dialog.h>

#include "controls/ui/AppResources.h"

void InstallStepBehaviour(wxDialog& dialog, bool closable, std::function<void()> confirm, std::function<void()> cancel)
{
    if (!closable)
        dialog.SetEscapeId(wxID_NONE);
    dialog.Bind(wxEVT_CLOSE_WINDOW, [closable, cancel](wxCloseEvent& event) {
        if (closable)
            cancel();
        else if (event.CanVeto())
            event.Veto();
    });
    // Enter and Esc are not skipped, so the default-button and cancel handling of wx does not run
    // as well.
    dialog.Bind(wxEVT_CHAR_HOOK, [closable, confirm, cancel](wxKeyEvent& event) {
        switch (event.GetKeyCode()) {
        case WXK_ESCAPE:
            if (closable)
                cancel();
            return;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            confirm();
            return;
        default:
            event.Skip();
        }
    });
    // The event also arrives on hiding, hence the IsShown test.
    dialog.Bind(wxEVT_SHOW, [&dialog](wxShowEvent& event) {
        if (event.IsShown())
            (void)RestoreDialogPlacement(&dialog);
        event.Skip();
    });
}
