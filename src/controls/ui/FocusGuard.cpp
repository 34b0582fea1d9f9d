/*
 * Remembers whether the focus was inside a container, and on destruction calls the fallback if no
 * visible window has it.
 */
#include "controls/ui/FocusGuard.h"

#include <wx/textentry.h>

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

bool TypingIn(const wxWindow* container)
{
    wxWindow* focus = wxWindow::FindFocus();
    // IsDescendant also accepts the container itself, so a text box passed as the container counts
    // too.
    return container != nullptr && focus != nullptr && container->IsDescendant(focus) &&
           dynamic_cast<wxTextEntry*>(focus) != nullptr;
}
