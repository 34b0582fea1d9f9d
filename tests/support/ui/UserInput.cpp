#include "support/ui/UserInput.h"

#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "support/ui/EventPump.h"

void SettleDisplay()
{
    for (int i = 0; i < 20; ++i) {
        PumpPending();
        wxMilliSleep(10);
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
