#pragma once

#include <filesystem>

// The main window for the screens tool: "main-window" at 1024 × 768,
// "main-window-min" at its smallest size and "app-menu" with the application
// menu open over it.
void RegisterMainFrameScreens();

// Opens a main window with its menu open and writes the screen around both.
[[nodiscard]] bool WriteAppMenuScreen(const std::filesystem::path& file);
