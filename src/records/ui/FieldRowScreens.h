#pragma once

#include <vector>

#include <wx/frame.h>

class CFieldWnd;
class CDescriptionWnd;
class CNotesFieldWnd;
class CAttachmentFieldWnd;

// The rows of the details form on a white pane, stacked as the form stacks
// them, with fictional values: for the window tests and the screens tool.
class CFieldRowsWindow : public wxFrame {
public:
    // `editing` shows the rows as during an edit (every Mask button).
    explicit CFieldRowsWindow(bool editing);

    // Places the rows one under another after one of them changed height.
    void Stack();

    wxWindow* pane = nullptr;
    CDescriptionWnd* description = nullptr;
    CFieldWnd* userName = nullptr;
    CFieldWnd* password = nullptr;
    CFieldWnd* address = nullptr;
    CAttachmentFieldWnd* noAttachment = nullptr;
    CAttachmentFieldWnd* attachment = nullptr;
    CNotesFieldWnd* notes = nullptr;

private:
    std::vector<wxWindow*> m_rows;
};

// "field-rows-view" and "field-rows-edit".
void RegisterFieldRowScreens();
