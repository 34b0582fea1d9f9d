#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class wxBitmap;
class wxTopLevelWindow;

// The windows that the screenshot program shows on the fixture vault. Each
// window library registers its own from a Register...Screens function that
// the program calls; the program then shows each window, captures it as
// "<name>.png" and destroys it.
struct ScreenEntry {
    std::string name;
    std::function<wxTopLevelWindow*()> open;
    // Instead of a window: a picture the library draws itself.
    std::function<wxBitmap()> render;
};

// A name registered again replaces the earlier entry.
void RegisterScreen(std::string name, std::function<wxTopLevelWindow*()> open);
void RegisterScreenPicture(std::string name, std::function<wxBitmap()> render);
const std::vector<ScreenEntry>& RegisteredScreens();

// The icon views on the loaded icon lists.
void RegisterIconScreens();
