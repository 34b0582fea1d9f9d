#pragma once

#include <filesystem>

class wxRect;
class wxTopLevelWindow;

// The window's pixels as the X server shows them, native controls included,
// as a PNG file.
[[nodiscard]] bool SaveWindowPng(wxTopLevelWindow& window, const std::filesystem::path& file);
// The screen's pixels in `rect`, pop-up windows included.
[[nodiscard]] bool SaveScreenPng(const wxRect& rect, const std::filesystem::path& file);
