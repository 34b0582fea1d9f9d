#pragma once

class wxTopLevelWindow;

// Registers the three below with the screens tool.
void RegisterControlScreens();

// Windows showing the shared controls, for the screens tool and the window
// tests. Each is made hidden; the caller shows and destroys it.
// "controls-gallery": every control with sample content, on a dialog.
wxTopLevelWindow* MakeControlsGallery();
// "controls-states": each button kind normal, hovered, pressed, disabled.
wxTopLevelWindow* MakeControlsStates();
// "drop-list-open": a drop-list button with its list open under it.
wxTopLevelWindow* MakeDropListOpen();
