#pragma once

class wxBitmap;

// The main window for the screens tool: "main-window" at 1024 × 768,
// "main-window-min" at its smallest size, "app-menu" with the application
// menu open over it, "reset-question" with the reset question over it, and
// "print-preview-page2": page 2 of the one-per-page preview of the vault's
// first three records.
void RegisterMainFrameScreens();

// Opens a main window with its menu open and takes the screen around both;
// not ok when it could not.
wxBitmap RenderAppMenuScreen();
