#pragma once

#include <string>

// A text picture of every window of the program on screen, one line each,
// indented by depth: its class, screen rectangle, title ("active" on the one
// holding the keyboard) or label, a text field's value (a password field's
// length only), "focused" on the control its window gives the keys, "modal"
// on an open modal dialog, and the visible rows of an owner-drawn list with
// their rectangles;
// then each open message box of the toolkit (its title, message and
// buttons) and the open popup menu (its entries and the highlighted one).
// An end-to-end test reads it to see what a person sees and where to click.
std::string DescribeShownWindows();

// When the environment names a file in TW_TEST_WINDOW_DUMP, the program
// writes the picture there (0600, replaced whole) on SIGUSR1, whichever of
// its threads the signal reaches; once it listens, the file's name with
// ".ready" holds the process's id. From then on it also follows the popup
// menus, until StopWindowDump, after which the signal is ignored.
void InstallWindowDumpOnSignal();
void StopWindowDump();
