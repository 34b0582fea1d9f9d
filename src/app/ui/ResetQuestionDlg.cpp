/*
 * Builds the reset question and turns the button pressed into a UIAnswer. All three buttons end
 * the dialog with their own id as return code, which GetAnswer reads afterwards. The texts and
 * buttons are laid out before the dialog is fitted to them, with every distance multiplied by the
 * same scale.
 */
#include "app/ui/ResetQuestionDlg.h"

#include <wx/artprov.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/AccountCommands.h"
#include "controls/Palette.h"
#include "controls/StringTable.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ControlLook.h"

namespace {

constexpr int kMsgResetQuestion = 82;

} // namespace

// Only data() of the text constants is passed on, which carries no length, so they have to end in
// a null character.
CResetQuestionDlg::CResetQuestionDlg(wxWindow* parent)
    : CTarnDialogEx(parent, wxID_ANY, wxString(kResetCaption.data()))
{
    const int scale = CAppResources::Get().GetScaleX();
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)), 0,
             wxRIGHT, 16 * scale);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    auto* heading = new wxStaticText(this, wxID_ANY, wxString(kResetHeading.data()));
    if (const wxFont& font = CAppResources::Get().GetFont(13); font.IsOk())
        heading->SetFont(font.Bold());
    texts->Add(heading, 0, wxBOTTOM, 10 * scale);
    auto* body = new wxStaticText(this, wxID_ANY, MessageText(kMsgResetQuestion));
    if (const wxFont& font = CAppResources::Get().GetFont(10); font.IsOk())
        body->SetFont(font);
    body->SetForegroundColour(ToWx(palette::kText));
    // Wrapping measures the text in its current font, so it follows SetFont, and it precedes the
    // final fit, which needs the wrapped height. At scale 2 the lines break at 760 pixels.
    body->Wrap(380 * scale);
    texts->Add(body);
    top->Add(texts, 1);

    const wxSize buttonSize(-1, 32 * scale);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* erase = new CColorBGButton(this, kEraseId, wxString(kResetEraseLabel.data()), wxDefaultPosition, buttonSize,
                                     ToWx(palette::kDanger), ToWx(palette::kAccentText));
    auto* cancel = new CColorBGButton(this, wxID_CANCEL, L"Cancel", wxDefaultPosition, buttonSize,
                                      ToWx(palette::kQuietFace), ToWx(palette::kQuietText));
    auto* exportFirst =
        new CColorBGButton(this, kExportId, wxString(kResetExportLabel.data()), wxDefaultPosition, buttonSize);
    buttons->Add(erase, 0, wxRIGHT, 8 * scale);
    // The spacer takes all spare width, which keeps the erase button at the left edge, away from
    // the other two.
    buttons->AddStretchSpacer();
    buttons->Add(cancel, 0, wxRIGHT, 8 * scale);
    buttons->Add(exportFirst);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxALL, 20 * scale);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 20 * scale);
    SetSizerAndFit(sizer);
    WhitenControls();
    SetEscapeId(wxID_CANCEL);
    // Focus starts on Cancel and Escape maps to it too, so a key pressed by habit does not start
    // on the erasing choice.
    cancel->SetFocus();
    CentreOnParent();
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(kExportId); }, kExportId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(kEraseId); }, kEraseId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); }, wxID_CANCEL);
}

UIAnswer CResetQuestionDlg::GetAnswer() const
{
    switch (GetReturnCode()) {
    case kExportId:
        return UIAnswer::Yes;
    case kEraseId:
        return UIAnswer::No;
    // Any other return code counts as Cancel, including that of a dialog that has not ended, so No
    // comes only from the erase button.
    default:
        return UIAnswer::Cancel;
    }
}
