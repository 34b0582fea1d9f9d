/*
 * Works out the unlock sheet's caption, OK state, wait text and position as plain calculations
 * that keep nothing between calls.
 */
#include "security/UnlockSheetModel.h"

#include "utility/AppUtility.h"

namespace UnlockSheetModel {

std::wstring Title(bool resetMode)
{
    if (resetMode)
        return L"Tarnwick Reset";
    const CAppUtility& utility = CAppUtility::GetInstance();
    return utility.Utf8ToWide(utility.GetProductVersionText());
}

bool IsOkEnabled(UnlockPage page, bool hasText, bool busy, bool limitReached)
{
    return page == UnlockPage::Text && hasText && !busy && !limitReached;
}

std::wstring WaitNotice(int failures)
{
    if (failures < 3)
        return {};
    // Each further failure adds five seconds: 3 give 5, 4 give 10.
    return L"After " + std::to_wstring(failures) + L" wrong attempts, OK waits " + std::to_wstring(5 * failures - 10) +
           L" seconds before it checks.";
}

Rect CentreOn(const Rect& mainWindow, int width, int height)
{
    // A window at x 100, 800 wide, puts a 300 wide sheet at x 350.
    return {mainWindow.x + mainWindow.width / 2 - width / 2, mainWindow.y + mainWindow.height / 2 - height / 2, width,
            height};
}

} // namespace UnlockSheetModel
