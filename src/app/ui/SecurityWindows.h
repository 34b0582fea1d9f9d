#pragma once

// Installs what the core and the unlock reach through hooks: the
// update-password dialog, the lock sheet of the main window and the reset's
// unlock prompt.
void InstallSecurityWindows();
