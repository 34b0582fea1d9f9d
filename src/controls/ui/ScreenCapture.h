#pragma once

#include <filesystem>

class wxImage;
class wxRect;
class wxTopLevelWindow;

// Pictures of what the X server shows, as PNG files, for the screens tool and
// the window tests. Read through GDK, whose libraries the toolkit has loaded
// (their headers are not needed for these few calls); a drawing context of
// the screen leaves out what child windows and popup menus show.
[[nodiscard]] bool SaveWindowPicture(wxTopLevelWindow& window, const std::filesystem::path& file);
// The window's pixels; not ok on failure.
wxImage WindowPicture(wxTopLevelWindow& window);
[[nodiscard]] bool SavePicture(const wxImage& image, const std::filesystem::path& file);
// The screen's pixels in `rect`, popup menus included; not ok on failure.
wxImage CaptureScreen(const wxRect& rect);
