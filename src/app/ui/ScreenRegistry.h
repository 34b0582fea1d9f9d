#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class wxTopLevelWindow;

// The windows that the screenshot program shows on the fixture vault. Each
// window library registers its own from a Register...Screens function that
// the program calls; the program then shows each window, captures it as
// "<name>.png" and destroys it.
struct ScreenEntry {
    std::string name;
    std::function<wxTopLevelWindow*()> open;
    // Instead of `open`: writes the picture itself (a popup over its window).
    std::function<bool(const std::filesystem::path& file)> write;
};

// A name registered again replaces the earlier entry.
void RegisterScreen(std::string name, std::function<wxTopLevelWindow*()> open);
void RegisterScreenWriter(std::string name, std::function<bool(const std::filesystem::path& file)> write);
const std::vector<ScreenEntry>& RegisteredScreens();

// The start-up's own: the progress window and the main window.
void RegisterStartupScreens();
