/*
 * Builds a panel with a bold title over a grey note, and wraps the note again whenever the panel
 * changes size. The sizer places both texts, which the panel owns as its children.
 */
#include "app/ui/PlaceholderPane.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

CPlaceholderPane::CPlaceholderPane(wxWindow* parent, const wxString& what, const wxString& comesWith,
                                   const wxColour& background)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
    SetBackgroundColour(background);
    auto* title = new wxStaticText(this, wxID_ANY, what);
    title->SetForegroundColour(wxColour(60, 60, 60));
    title->SetFont(title->GetFont().Bold());
    const wxString noteText = L"Comes with \u201C" + comesWith + L"\u201D.";
    auto* note = new wxStaticText(this, wxID_ANY, noteText);
    note->SetForegroundColour(wxColour(128, 128, 128));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(title, 0, wxALL, 8);
    sizer->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    SetSizer(sizer);
    // Long names wrap to the column's width instead of being cut.
    Bind(wxEVT_SIZE, [this, note, noteText](wxSizeEvent& event) {
        // Wrap puts line breaks into the label itself, so the full text is set back first;
        // otherwise a widened pane would keep its old breaks.
        note->SetLabel(noteText);
        // The 16 is the note's left and right border of 8 each: a pane 200 wide wraps at 184, and
        // one 30 wide at the minimum of 40.
        note->Wrap(std::max(event.GetSize().x - 16, 40));
        Layout();
        event.Skip();
    });
}
