#include "support/ui/UserInput.h"

#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "support/ui/EventPump.h"

// Last, and in a file of its own (no unity batch): its macros clash.
#include <X11/Xlib.h>

void SettleDisplay()
{
    // The simulated input has reached the server (the simulator waits for
    // that); a round trip on the window's own connection brings every event
    // the server made of it, and running those may ask for more: a few
    // rounds leave nothing in flight.
    const wxDisplayInfo display = wxGetDisplayInfo();
    for (int i = 0; i < 3; ++i) {
        if (display.type == wxDisplayX11 && display.dpy != nullptr)
            XSync(static_cast<Display*>(display.dpy), False);
        PumpPending();
    }
}

::testing::AssertionResult ClickMiddle(wxWindow* target)
{
    if (target == nullptr || !target->IsShownOnScreen())
        return ::testing::AssertionFailure() << "the window to click is not on screen";
    const wxRect rect = target->GetScreenRect();
    wxUIActionSimulator sim;
    if (!sim.MouseMove(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2)))
        return ::testing::AssertionFailure() << "the pointer did not move";
    PumpPending();
    if (!sim.MouseClick())
        return ::testing::AssertionFailure() << "the click was not sent";
    for (int i = 0; i < 5; ++i)
        PumpPending();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TypeInto(wxTextCtrl* edit, const char* text)
{
    if (edit == nullptr || !edit->IsShownOnScreen())
        return ::testing::AssertionFailure() << "the edit to type into is not on screen";
    edit->SetFocus();
    SettleDisplay();
    edit->SelectAll();
    if (*text == '\0') {
        edit->ChangeValue(wxEmptyString);
    } else {
        wxUIActionSimulator sim;
        if (!sim.Text(text))
            return ::testing::AssertionFailure() << "the text was not typed";
    }
    SettleDisplay();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShowAtCorner(wxWindow* window)
{
    window->Move(0, 0);
    window->Show();
    window->Raise();
    if (!PumpUntil([window] { return window->IsShownOnScreen(); }, std::chrono::seconds(5)))
        return ::testing::AssertionFailure() << "the window did not come on screen";
    SettleDisplay();
    return ::testing::AssertionSuccess();
}
