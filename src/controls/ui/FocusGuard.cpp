#include "controls/ui/FocusGuard.h"

CHiddenFocusGuard::CHiddenFocusGuard(wxWindow& container, std::function<void()> fallback)
    : m_inside(container.IsDescendant(wxWindow::FindFocus())), m_fallback(std::move(fallback))
{
}

CHiddenFocusGuard::~CHiddenFocusGuard()
{
    if (!m_inside || !m_fallback)
        return;
    // The toolkit drops the focus of a hidden control, or still names it.
    const wxWindow* focus = wxWindow::FindFocus();
    if (focus == nullptr || !focus->IsShownOnScreen())
        m_fallback();
}
