#pragma once

#include <wx/event.h>

// What the rows of the record details form tell the form. All are command
// events that travel up the parents; the id is the row's unless said.

// Copy, Generate and Mask were pressed. Generate has started an edit and
// Mask has switched its caption before the event is sent.
wxDECLARE_EVENT(TW_EVT_FIELD_COPY, wxCommandEvent);
wxDECLARE_EVENT(TW_EVT_FIELD_GENERATE, wxCommandEvent);
wxDECLARE_EVENT(TW_EVT_FIELD_MASK, wxCommandEvent);
// An edit of the description row lost the focus: time to suggest an icon.
wxDECLARE_EVENT(TW_EVT_DESCRIPTION_LEFT, wxCommandEvent);
// Attach File or Delete was pressed, before any question or file dialog;
// the id is the row's value edit.
wxDECLARE_EVENT(TW_EVT_ATTACHMENT_CLICKED, wxCommandEvent);
// The attachment's name was clicked; Save was pressed.
wxDECLARE_EVENT(TW_EVT_ATTACHMENT_OPEN, wxCommandEvent);
wxDECLARE_EVENT(TW_EVT_ATTACHMENT_SAVE, wxCommandEvent);

// Control ids of the rows' children.
enum FieldRowControlId {
    kIdCopyButton = 334,
    kIdGenerateButton = 335,
    kIdMaskButton = 336,
    kIdLoginButton = 338,
    kIdFavoriteStar = 366,
    kIdAttachFile = 2027,
    kIdAttachmentLink = 2028,
    kIdDeleteAttachment = 2029,
    kIdSaveAttachment = 2030,
};
