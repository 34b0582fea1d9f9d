#pragma once

#include <memory>

class CMountWatch;

// The drive that holds the program went away. The program ends through its
// normal close steps: the main window's close (open dialogs end as Cancel
// first, nothing is asked), or, before the main window exists, the open
// dialogs (the unlock) end as Cancel, which ends the start-up. Window thread.
void EndProgramForRemovedDrive();

// Watches the mount of the program file; its removal ends the program as
// above, from the window thread.
std::unique_ptr<CMountWatch> WatchProgramDrive();
