#pragma once

#include <functional>

#include <wx/window.h>

// Hiding the control that has the keyboard focus leaves the window with no
// focus at all, and so without its keyboard shortcuts until a click or Tab.
// While a guard lives, `container` may hide what it likes: when the focus
// was inside it and ends on nothing shown, `fallback` takes it.
class CHiddenFocusGuard {
public:
    CHiddenFocusGuard(wxWindow& container, std::function<void()> fallback);
    ~CHiddenFocusGuard();
    CHiddenFocusGuard(const CHiddenFocusGuard&) = delete;
    CHiddenFocusGuard& operator=(const CHiddenFocusGuard&) = delete;

private:
    bool m_inside = false;
    std::function<void()> m_fallback;
};

// True when the keyboard focus is in a text box inside `container`: the
// person may be typing there, and a view filled again leaves it.
bool TypingIn(const wxWindow* container);
