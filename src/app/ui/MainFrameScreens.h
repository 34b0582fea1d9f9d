#pragma once

#include <filesystem>

class wxRect;

// Pictures of the main window for the screens tool: "main-window.png" at
// 1024 × 768, "main-window-min.png" at its smallest size and "app-menu.png"
// with the application menu open. False when one could not be written.
[[nodiscard]] bool WriteMainFrameScreens(const std::filesystem::path& folder);

// The screen's pixels in `rect` as a PNG file.
[[nodiscard]] bool SaveScreenPicture(const wxRect& rect, const std::filesystem::path& file);
