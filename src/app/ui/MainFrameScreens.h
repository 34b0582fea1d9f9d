#pragma once

class wxBitmap;

// The main window for the screens tool: "main-window" at 1024 × 768,
// "main-window-min" at its smallest size and "app-menu" with the application
// menu open over it.
void RegisterMainFrameScreens();

// Opens a main window with its menu open and takes the screen around both;
// not ok when it could not.
wxBitmap RenderAppMenuScreen();
