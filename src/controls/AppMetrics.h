#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/UIServices.h"

// Layout arithmetic of the application object, free of windows.

// The whole-number scale of design sizes: logical DPI / 96 in integers, at
// least 1. Applied to our own layout constants only (GTK scales the rest).
int ScaleFromDpi(int dpi);

// Point sizes in tenths of the three user-interface fonts for a size in
// points: size / 1.2, size and size / 0.8, each truncated.
std::array<int, 3> UiFontTenths(int pointSize);

struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

inline constexpr int kFitCentre = 1;
inline constexpr int kFitWorkArea = 2;

// Places `rect` on a monitor whose area (the work area with kFitWorkArea,
// else the whole monitor) is `area`: centred with kFitCentre, else pushed
// inside keeping its size (the bottom cut at the area's edge).
ScreenRect FitRectToArea(const ScreenRect& rect, const ScreenRect& area, int flags);
// A window's rectangle made to fit `area` whole: no larger than it, and
// pushed inside.
ScreenRect FitWindowToArea(const ScreenRect& rect, const ScreenRect& area);

// The update library asks whether the program may close for an update: the
// person's answer to message 74, then (on Yes) the backup export. True lets
// it close.
bool AnswerUpdateShutdown(UIAnswer answer, bool hasMainWindow, const std::function<bool()>& exportBackup);

// The caption of the update question.
inline constexpr std::wstring_view kBackupAndUpgradeCaption = L"Backup and Upgrade";

// The update library's question, asked from its own thread: message 74 with
// Yes, No and Cancel; on Yes `exportBackup` runs on the window thread and must
// report whether the export was made. `hasMainWindow` is asked there too.
bool CanShutdownForUpdate(const std::function<bool()>& hasMainWindow, const std::function<bool()>& exportBackup);
