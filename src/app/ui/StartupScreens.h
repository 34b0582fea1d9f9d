#pragma once

// The start-up's own: the progress window.
void RegisterStartupScreens();
