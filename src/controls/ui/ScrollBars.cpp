/*
 * Turns off overlay scrolling for a window whose native widget is a GTK scrolled window, using
 * functions looked up by name once.
 */
#include "controls/ui/ScrollBars.h"

#include <wx/window.h>

#include "controls/ui/ToolkitCall.h"

void ShowScrollBarAlways(wxWindow& window)
{
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    using SetOverlay = void (*)(void*, int);
    static GetType scrolledType = nullptr;
    static IsA isA = nullptr;
    static SetOverlay setOverlay = nullptr;
    static const bool found = FindToolkitCall(scrolledType, "gtk_scrolled_window_get_type") &&
                              FindToolkitCall(isA, "g_type_check_instance_is_a") &&
                              FindToolkitCall(setOverlay, "gtk_scrolled_window_set_overlay_scrolling");
    void* widget = window.GetHandle();
    // The type check leaves widgets of other kinds alone, as the setter accepts only scrolled
    // windows.
    if (found && widget != nullptr && isA(widget, scrolledType()) != 0)
        setOverlay(widget, 0);
}
