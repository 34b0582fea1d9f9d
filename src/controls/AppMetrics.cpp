/*
 * Holds arithmetic for scaling, font sizes and window placement, and the question asked before an
 * update closes the program. The arithmetic works on plain numbers and keeps no state. The update
 * question is split in two: CanShutdownForUpdate talks to the person and the window thread, and
 * AnswerUpdateShutdown turns the answer into a decision.
 */
#include "controls/AppMetrics.h"

#include <algorithm>

#include "controls/StringTable.h"
#include "platform/Dispatcher.h"

namespace {

constexpr int kDesignDpi = 96;
constexpr int kMsgBackupBeforeUpgrade = 74;

} // namespace

int ScaleFromDpi(int dpi)
{
    // Integer division drops fractions: 144 gives 1 and 192 gives 2. The lower bound turns the 0
    // of a DPI below 96 into 1.
    return std::max(1, dpi / kDesignDpi);
}

std::array<int, 3> UiFontTenths(int pointSize)
{
    // A size of 11 gives 91, 110 and 137, the last cut from 137.5.
    return {static_cast<int>(pointSize / 1.2 * 10), pointSize * 10, static_cast<int>(pointSize / 0.8 * 10)};
}

ScreenRect FitRectToArea(const ScreenRect& rect, const ScreenRect& area, int flags)
{
    const int width = rect.Width();
    const int height = rect.Height();
    ScreenRect result;
    // Centring keeps the size even when the rectangle is larger than the area, and it then sticks
    // out on both sides.
    if ((flags & kFitCentre) != 0) {
        result.left = area.left + (area.Width() - width) / 2;
        result.top = area.top + (area.Height() - height) / 2;
        result.right = result.left + width;
        result.bottom = result.top + height;
        return result;
    }
    // The inner min pulls the rectangle back from the far edge, and the outer max lets the near
    // edge win. In an area from 0 to 1000, left 900 and width 300 give 700; width 1200 gives -200,
    // raised to 0, and the right edge stays at 1200.
    result.left = std::max(area.left, std::min(rect.left, area.right - width));
    result.top = std::max(area.top, std::min(rect.top, area.bottom - height));
    result.right = result.left + width;
    result.bottom = std::min(result.top + height, area.bottom);
    return result;
}

ScreenRect FitWindowToArea(const ScreenRect& rect, const ScreenRect& area)
{
    // Shrinking first guarantees that the push inside can succeed on both axes, so nothing is cut
    // off.
    ScreenRect sized = rect;
    sized.right = sized.left + std::min(rect.Width(), area.Width());
    sized.bottom = sized.top + std::min(rect.Height(), area.Height());
    return FitRectToArea(sized, area, 0);
}

bool AnswerUpdateShutdown(UIAnswer answer, bool hasMainWindow, const std::function<bool()>& exportBackup)
{
    switch (answer) {
    case UIAnswer::Yes:
        // A missing window, an empty function and a failed export all refuse the shutdown, and the
        // export is tried only when the first two are present.
        return hasMainWindow && exportBackup && exportBackup();
    case UIAnswer::No:
        return true;
    // Cancel, like any answer other than Yes or No, keeps the program open.
    default:
        return false;
    }
}

bool CanShutdownForUpdate(const std::function<bool()>& hasMainWindow, const std::function<bool()>& exportBackup)
{
    const UIAnswer answer = GetUIServices()->ShowMessageText(
        MessageText(kMsgBackupBeforeUpgrade), std::wstring(kBackupAndUpgradeCaption), UIButtons::YesNoCancel);
    const auto dispatcher = GetDispatcher();
    // The window check runs whatever the answer was, since arguments are evaluated before the
    // call; the export runs only on Yes. An InvokeAndWait that brings back no value counts as
    // false, which on Yes refuses the shutdown.
    return AnswerUpdateShutdown(answer, dispatcher->InvokeAndWait(hasMainWindow).value_or(false),
                                [&] { return dispatcher->InvokeAndWait(exportBackup).value_or(false); });
}
