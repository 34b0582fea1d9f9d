#pragma once

// The window side of the process-wide services: the dispatcher bound to the
// application's event queue, the UI services on wxWidgets and the hook that
// follows every modal dialog (CModalDialogs). Installed by
// the application when it starts (after the application object exists) and
// shut down before it goes, on the window thread.
void InstallWindowServices();
// Closes the dispatcher (waiting workers get their empty answers), then puts
// the window-free defaults back and forgets the registered windows.
void ShutDownWindowServices();
