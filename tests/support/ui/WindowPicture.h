#pragma once

#include <filesystem>

class wxTopLevelWindow;

// The window's pixels as the X server shows them, native controls included,
// as a PNG file.
[[nodiscard]] bool SaveWindowPng(wxTopLevelWindow& window, const std::filesystem::path& file);
