/*
 * Computes column sizes from kept widths that pass through one clamp, whether stored or dragged.
 * Arrange changes nothing, so it can be called for every resize.
 */
#include "app/ColumnLayout.h"

#include <algorithm>

CColumnLayout::CColumnLayout(int scaleX, int scaleY, PaneWidths stored, int topBarHeight)
    : m_scaleX(std::max(scaleX, 1)), m_scaleY(std::max(scaleY, 1)), m_topBarHeight(topBarHeight), m_widths(stored)
{
    // The fallback is set before the clamp below, which bounds all three widths.
    if (m_widths.middle <= 19)
        m_widths.middle = 320 * m_scaleX;
    SetDraggedWidths(m_widths.navigation, m_widths.middle, m_widths.right);
}

ColumnSizes CColumnLayout::Arrange(int clientWidth, int clientHeight, int navMode, int currentMiddle, int sashes) const
{
    ColumnSizes sizes;
    sizes.height = std::max(clientHeight - m_topBarHeight, 0);
    sizes.toolbarHeight = ToolbarHeight();
    sizes.detailsHeight = std::max(sizes.height - sizes.toolbarHeight, 0);

    const int minimumNavigation = 52 * m_scaleX;
    // At scale 1 with kept widths 320 and 500, a client width of 900 gives navigation 80 and
    // leaves 500 less the sashes on the right; 1200 gives 180 and 700 less the sashes.
    if (clientWidth > 1000 * m_scaleX)
        sizes.navigation = 180 * m_scaleX;
    else
        sizes.navigation = std::max(clientWidth - m_widths.right - m_widths.middle, minimumNavigation);
    sizes.middle = navMode == 0 ? m_widths.middle : std::max(currentMiddle, 0);
    sizes.right = std::max(clientWidth - sashes - sizes.navigation - sizes.middle, 0);
    return sizes;
}

void CColumnLayout::SetDraggedWidths(int navigation, int middle, int right)
{
    m_widths = {std::clamp(navigation, 0, kMaxNavigation * m_scaleX), std::clamp(middle, 0, kMaxMiddle * m_scaleX),
                std::max(right, 0)};
}

int CColumnLayout::MinimumWidth() const
{
    return 52 * m_scaleX + m_widths.middle + 500 * m_scaleX + 10;
}

int CColumnLayout::MinimumHeight(int navigationMinHeight, int workAreaHeight) const
{
    return std::min(navigationMinHeight + m_topBarHeight, workAreaHeight);
}

Point CentreOn(int left, int top, int right, int bottom, int width, int height)
{
    // The corner may be negative when the window is larger than the rectangle.
    return {(left + right) / 2 - width / 2, (top + bottom) / 2 - height / 2};
}
