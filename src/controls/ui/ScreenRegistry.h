#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class wxBitmap;
class wxTopLevelWindow;
class wxWindow;

// The windows that the screenshot program shows on the fixture vault. Each
// window library registers its own from a Register...Screens function that
// the program calls; the program then shows each window, captures it as
// "<name>.png" and destroys it.
struct ScreenEntry {
    std::string name;
    std::function<wxTopLevelWindow*()> open;
    // Instead of a window: a picture the library draws itself.
    std::function<wxBitmap()> render;
    // The windows inside the shown one that show something new at every
    // opening (fresh passwords); the picture check leaves them out.
    std::function<std::vector<wxWindow*>(wxTopLevelWindow&)> fresh;
};

// A name registered again replaces the earlier entry.
void RegisterScreen(std::string name, std::function<wxTopLevelWindow*()> open,
                    std::function<std::vector<wxWindow*>(wxTopLevelWindow&)> fresh = {});
void RegisterScreenPicture(std::string name, std::function<wxBitmap()> render);
const std::vector<ScreenEntry>& RegisteredScreens();

// The icon views on the loaded icon lists.
void RegisterIconScreens();
