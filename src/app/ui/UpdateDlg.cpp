/*
 * Builds a dialog from an update model: a heading, the notes if there are any, and a hint and a
 * download button if there is something to download. The model decides what applies; the dialog
 * lays it out and, when the button is pressed, hands the model the two callbacks it was given.
 */
#include "app/ui/UpdateDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/AppResources.h"

CUpdateDlg::CUpdateDlg(wxWindow* parent, CUpdateWindowModel model, std::function<bool()> exportBackup,
                       std::function<bool(std::wstring_view)> open)
    : CTarnDialogEx(parent, wxID_ANY, wxString(std::wstring(kUpdateWindowCaption))), m_model(std::move(model)),
      m_exportBackup(std::move(exportBackup)), m_open(std::move(open))
{
    if (const wxFont& font = CAppResources::Get().GetFont(10); font.IsOk())
        SetFont(font);
    const int border = FromDIP(12);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Read from m_model, since the parameter has already been moved from.
    auto* heading = new wxStaticText(this, kHeadingId, wxString(m_model.Heading()));
    heading->SetFont(GetFont().Bold());
    sizer->Add(heading, wxSizerFlags().Border(wxALL, border));
    const std::wstring body = m_model.Body();
    // Without a body m_notes stays null, and so does what GetNotes returns.
    if (!body.empty()) {
        // Shown as text: nothing in the notes is run or rendered.
        m_notes = new wxTextCtrl(this, kNotesId, wxString(body), wxDefaultPosition, FromDIP(wxSize(460, 200)),
                                 wxTE_MULTILINE | wxTE_READONLY);
        sizer->Add(m_notes, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, border));
    }
    if (m_model.CanDownload()) {
        auto* note = new wxStaticText(this, wxID_ANY, wxString(std::wstring(kPackageManagerText)));
        // Wrapped to the width of the notes box, so a long hint does not stretch the dialog.
        note->Wrap(FromDIP(460));
        sizer->Add(note, wxSizerFlags().Border(wxALL, border));
    }
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    if (m_model.CanDownload()) {
        m_download = new wxButton(this, kDownloadId, wxString(std::wstring(kDownloadButtonText)));
        m_download->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDownload(); });
        buttons->Add(m_download, wxSizerFlags().Border(wxRIGHT, border / 2));
    }
    // Made in both cases, but it is the default button only when there is no download button.
    auto* close = new wxButton(this, wxID_CANCEL, L"Close");
    buttons->Add(close);
    (m_download != nullptr ? m_download : close)->SetDefault();
    sizer->Add(buttons, wxSizerFlags().Right().Border(wxALL, border));
    // Comes after the last control is added, as it sizes the dialog to its content; centring needs
    // that final size.
    SetSizerAndFit(sizer);
    WhitenControls();
    SetEscapeId(wxID_CANCEL);
    CentreOnParent();
}

void CUpdateDlg::OnDownload()
{
    // On false the dialog stays open, so the person can press the button again or close it.
    if (m_model.GoToDownload(m_exportBackup, m_open))
        Finish(wxID_OK);
}
