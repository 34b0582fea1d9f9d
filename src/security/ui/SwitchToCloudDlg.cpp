/*
 * Builds a two-button question whose answer is the return code of ShowModal: the id of the button
 * pressed.
 */
#include "security/ui/SwitchToCloudDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"

CSwitchToCloudDlg::CSwitchToCloudDlg(wxWindow* parent) : CTarnDialogEx(parent, wxID_ANY, "Tarnwick Dashboard")
{
    // At a scale of 2 the text wraps at 720 and the buttons measure 340 by 64.
    const int scale = CAppResources::Get().GetScaleX();
    auto* text = new wxStaticText(this, wxID_ANY, "You need to switch to Cloud sync to view your complete Dashboard");
    const wxFont& font = CAppResources::Get().GetFont(10);
    if (font.IsOk())
        text->SetFont(font);
    // Wrapped before SetSizerAndFit, so that the fitted height includes the extra lines.
    text->Wrap(360 * scale);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const wxSize buttonSize(170 * scale, 32 * scale);
    buttons->Add(new CColorBGButton(this, kSwitchId, "Switch to cloud sync", wxDefaultPosition, buttonSize), 0, wxRIGHT,
                 8 * scale);
    buttons->Add(new CColorBGButton(this, kLimitedId, "View in limited mode", wxDefaultPosition, buttonSize));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text, 0, wxALL, 16 * scale);
    sizer->Add(buttons, 0, wxALIGN_CENTRE | wxLEFT | wxRIGHT | wxBOTTOM, 16 * scale);
    SetSizerAndFit(sizer);
    WhitenControls();
    CentreOnParent();
    // Button events propagate up to the dialog, which can therefore bind by id. The id is captured
    // by value because the loop variable is gone by the time of a click.
    for (const int id : {static_cast<int>(kSwitchId), static_cast<int>(kLimitedId)})
        Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
}
