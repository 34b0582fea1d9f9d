#pragma once

#include <wx/event.h>

class wxWindow;

// What the shared controls tell their owners. All are command events: they
// travel up the parents until one handles them.

// A field edit grew to fit its text (once per growth); the id is the edit's.
wxDECLARE_EVENT(TW_EVT_EDIT_GREW, wxCommandEvent);
// A click into an active field edit started an edit.
wxDECLARE_EVENT(TW_EVT_EDIT_CLICKED, wxCommandEvent);
// A field edit lost the focus.
wxDECLARE_EVENT(TW_EVT_EDIT_FOCUS_LOST, wxCommandEvent);
// A link in a field edit was clicked; GetString() is exactly the link's text.
wxDECLARE_EVENT(TW_EVT_OPEN_LINK, wxCommandEvent);
// A row of a drop list was chosen: the id is the button's, GetInt() the row.
wxDECLARE_EVENT(TW_EVT_DROP_LIST_CHOSEN, wxCommandEvent);
// The text of a search box changed, also when it was cleared.
wxDECLARE_EVENT(TW_EVT_SEARCH_CHANGED, wxCommandEvent);
// The wheel turned over a field edit: the edit does not scroll, its parent
// does. Sent to the parent only.
wxDECLARE_EVENT(TW_EVT_EDIT_WHEEL, wxMouseEvent);

// Links come from record text, also from records others shared: every
// TW_EVT_OPEN_LINK that reaches the window goes to OpenRecordLink, which
// opens web, FTP and mail addresses only.
void OpenRecordLinksOf(wxWindow& window);
