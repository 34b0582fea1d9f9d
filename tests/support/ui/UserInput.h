#pragma once

#include <gtest/gtest.h>

class wxTextCtrl;
class wxWindow;

// Input of the simulated person on the test display. A window that is not on
// screen is refused, so input never lands in another window (where it could
// open a menu and hold the test).

// Runs the window thread's events until the display has caught up with what
// was shown or typed.
void SettleDisplay();
// Clicks the middle of `target`, then runs the events the click caused.
::testing::AssertionResult ClickMiddle(wxWindow* target);
// Focuses `edit` and types `text` over all it holds (an empty text clears it).
::testing::AssertionResult TypeInto(wxTextCtrl* edit, const char* text);
// Shows a top-level window at the screen's corner, raised, and waits until
// it is on screen and settled.
::testing::AssertionResult ShowAtCorner(wxWindow* window);
