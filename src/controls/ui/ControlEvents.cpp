/*
 * Defines the event types the shared controls send, and lets a window open the record links that
 * reach it.
 */
#include "controls/ui/ControlEvents.h"

#include <wx/window.h>

#include "platform/ShellOpen.h"

wxDEFINE_EVENT(TW_EVT_EDIT_GREW, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_EDIT_CLICKED, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_EDIT_FOCUS_LOST, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_OPEN_LINK, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_DROP_LIST_CHOSEN, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_SEARCH_CHANGED, wxCommandEvent);
wxDEFINE_EVENT(TW_EVT_EDIT_WHEEL, wxMouseEvent);

void OpenRecordLinksOf(wxWindow& window)
{
    // The handler does not skip the event, so the link goes no further up the parents.
    window.Bind(TW_EVT_OPEN_LINK,
                [](wxCommandEvent& event) { (void)OpenRecordLink(event.GetString().ToStdWstring()); });
}
