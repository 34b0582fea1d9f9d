/*
 * Recognises the keys that move a list's selection and keeps them from a list without rows.
 */
#include "controls/ui/ListKeys.h"

#include <wx/vlbox.h>

bool IsListMoveKey(int keyCode)
{
    switch (keyCode) {
    case WXK_HOME:
    case WXK_END:
    case WXK_UP:
    case WXK_DOWN:
    case WXK_PAGEUP:
    case WXK_PAGEDOWN:
    case WXK_SPACE:
    case WXK_NUMPAD_HOME:
    case WXK_NUMPAD_END:
    case WXK_NUMPAD_UP:
    case WXK_NUMPAD_DOWN:
    case WXK_NUMPAD_PAGEUP:
    case WXK_NUMPAD_PAGEDOWN:
    case WXK_NUMPAD_SPACE:
        return true;
    default:
        return false;
    }
}

void IgnoreMoveKeysWhenEmpty(wxVListBox& list)
{
    list.Bind(wxEVT_KEY_DOWN, [&list](wxKeyEvent& event) {
        if (list.GetItemCount() == 0 && IsListMoveKey(event.GetKeyCode()))
            return;
        // Skipping passes the key on to the list's own handling; the return above ends it there.
        // The count is read at each key press, so rows may come and go.
        event.Skip();
    });
}
