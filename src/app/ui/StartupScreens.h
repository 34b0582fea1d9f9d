#pragma once

// The start-up's own: the progress window and the main window.
void RegisterStartupScreens();
