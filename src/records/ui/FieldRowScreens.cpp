/*
 * Fills a frame with description, field, attachment and notes rows and stacks them by the height
 * each one reports. The global g_bEditingField decides how the Mask buttons look, so it is cleared
 * while the rows are built and set to the wanted state before the buttons are updated. Later
 * changes of height or pane size lead back to Stack.
 */
#include "records/ui/FieldRowScreens.h"

#include <wx/panel.h>

#include "controls/EditFieldState.h"
#include "controls/ui/ControlEvents.h"
#include "controls/ui/ScreenRegistry.h"
#include "records/ui/SpecialRows.h"

namespace {

constexpr wxWindowID kFirstRowId = 2101;
constexpr wxWindowID kFirstValueId = 2076;

} // namespace

CFieldRowsWindow::CFieldRowsWindow(bool editing)
    : wxFrame(nullptr, wxID_ANY, editing ? "Field rows (editing)" : "Field rows", wxDefaultPosition, wxSize(720, 760))
{
    g_bEditingField = false;
    pane = new wxPanel(this, wxID_ANY);
    pane->SetBackgroundColour(*wxWHITE);
    const wxRect start(0, 0, 700, 40);

    description = new CDescriptionWnd;
    (void)description->Create(pane, 2100, start);
    description->SetFieldIndex(0);
    description->SetValue("Riverside Library card");
    (void)description->SetFavoriteMark(true);
    description->ShowLoginButton();
    m_rows.push_back(description);

    // Field index 0 belongs to the description, so these rows start at 1. For "User name", index 0
    // gives row id 2101, value id 2076 and field index 1.
    const auto field = [&](int index, const wxString& label, const wxString& value) {
        auto* row = new CFieldWnd;
        (void)row->CreateRow(pane, kFirstRowId + index, kFirstValueId + index, start, true);
        row->SetFieldIndex(index + 1);
        row->SetLabel(label);
        row->SetValue(value);
        m_rows.push_back(row);
        return row;
    };
    userName = field(0, "User name", "m.okafor");
    password = field(1, "Password", "****");
    address = field(2, "Address", "Riverside Library\n14 Mill Lane\nNorth Wharton\nOX9 4QT\nUnited Kingdom");

    // Each attachment row uses two ids, its own and the next for the value: 2109 with 2110, then
    // 2111 with 2112.
    const auto attachmentRow = [&](wxWindowID id, const wxString& name) {
        auto* row = new CAttachmentFieldWnd;
        (void)row->CreateRow(pane, id, id + 1, start);
        row->SetLabel("Attachment");
        row->SetValue(name);
        m_rows.push_back(row);
        return row;
    };
    noAttachment = attachmentRow(2109, "");
    attachment = attachmentRow(2111, "membership-card.png");

    notes = new CNotesFieldWnd;
    (void)notes->CreateRow(pane, 1002, 2085, start);
    notes->SetLabel("Notes");
    notes->SetValue("Renew before the end of March.");
    m_rows.push_back(notes);

    // UpdateMaskButton reads this flag, so it has to be set before the calls below.
    g_bEditingField = editing;
    for (CFieldWnd* row : {userName, address})
        row->UpdateMaskButton(false);
    password->UpdateMaskButton(true);
    // A row that grew moves the rows below it.
    pane->Bind(TW_EVT_EDIT_GREW, [this](wxCommandEvent& event) {
        event.Skip();
        // Deferred, so that the current event is finished before the rows move.
        CallAfter(&CFieldRowsWindow::Stack);
    });
    pane->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // Stack changes the rows and not the pane, so it does not set off this handler again.
        CallAfter(&CFieldRowsWindow::Stack);
    });
    SetBackgroundColour(*wxWHITE);
    Stack();
}

void CFieldRowsWindow::Stack()
{
    int top = 0;
    for (wxWindow* row : m_rows) {
        row->Move(0, top);
        // Layout may change the row's height, so it must run before the height is read. Rows 40,
        // 60 and 40 high land at 0, 40 and 100.
        row->Layout();
        top += row->GetSize().y;
    }
}

void RegisterFieldRowScreens()
{
    RegisterScreen("field-rows-view", [] { return new CFieldRowsWindow(false); });
    RegisterScreen("field-rows-edit", [] {
        auto* window = new CFieldRowsWindow(true);
        // Editing leaves no trace on the next screen.
        window->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& event) {
            event.Skip();
            g_bEditingField = false;
        });
        return window;
    });
}
