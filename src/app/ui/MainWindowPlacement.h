#pragma once

#include <optional>

#include "app/WindowPlacement.h"

class wxRect;

// The main window's placement in the profile store (section
// "WindowPlacement": "MainWindowRect", "Flags", "ShowCmd"), and the shared
// placement of the dialogs ("Dialogs") that a first main window centres on.
struct MainWindowPlacement {
    WindowRect rect;
    long flags = 0;
    long showCmd = kShowNormal;
};

// Nothing unless all three values are stored and the rectangle is sound.
std::optional<MainWindowPlacement> LoadMainWindowPlacement();
// `normal` is the rectangle a maximised window goes back to.
void SaveMainWindowPlacement(const wxRect& normal, bool maximized);
std::optional<WindowRect> LoadDialogPlacementRect();
