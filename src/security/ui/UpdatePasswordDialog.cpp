/*
 * Asks for the current and the new password in a modal sheet and runs one CUpdatePasswordEngine
 * attempt for each accepted OK. OnOK copies both texts, marks the sheet busy and starts the
 * engine, whose outcome comes back through Finish, which either ends the sheet or leaves it open
 * for another try. The busy flag holds off a second attempt and cancelling meanwhile; a reached
 * limit keeps OK disabled while cancelling still works.
 */
#include "security/ui/UpdatePasswordDialog.h"

#include "controls/ui/ControlLook.h"
#include "controls/PasswordUpdate.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/Edits.h"
#include "controls/ui/WindowRegistry.h"
#include "platform/SecureMemory.h"
#include "security/UnlockAttempt.h"
#include "security/ui/UnlockDlg.h"

namespace {

// Copies the text and leaves the field as it is, so the caller has to wipe the copy.
std::wstring TakeText(CPasswordEdit* edit)
{
    return edit->GetTextCtrl()->GetValue().ToStdWstring();
}

} // namespace

CUpdatePasswordDialog::CUpdatePasswordDialog(wxWindow* parent, CUpdatePasswordEngine::Services services)
    : CTarnDialogEx(parent, wxID_ANY, kUpdatePasswordCaption), m_services(std::move(services))
{
    // Set before the controls are created, because wxWidgets children take over their parent's
    // font at creation.
    const wxFont& font = CAppResources::Get().GetFont(10);
    if (font.IsOk())
        SetFont(font);
    // Later requests tell the service that the password changed.
    m_services.prefs->SetPasswordChanged(true);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, kUpdatePasswordNotice), 0, wxALL, 16);
    sizer->Add(new wxStaticText(this, wxID_ANY, L"Enter current password:"), 0, wxLEFT | wxRIGHT, 16);
    m_current = new CPasswordEdit(this, wxID_ANY, wxDefaultPosition, wxSize(320, 32));
    sizer->Add(m_current, 0, wxEXPAND | wxALL, 16);
    sizer->Add(new wxStaticText(this, wxID_ANY, L"Enter new password:"), 0, wxLEFT | wxRIGHT, 16);
    m_new = new CPasswordEdit(this, wxID_ANY, wxDefaultPosition, wxSize(320, 32));
    sizer->Add(m_new, 0, wxEXPAND | wxALL, 16);
    m_attempts = new wxStaticText(this, wxID_ANY, L"Attempts left");
    m_attempts->SetForegroundColour(wxColour(200, 40, 40));
    m_attempts->Hide();
    sizer->Add(m_attempts, 0, wxLEFT | wxRIGHT, 16);
    m_ok = new CColorBGButton(this, wxID_OK, L"OK", wxDefaultPosition, wxSize(110, 34));
    m_cancel = new CColorBGButton(this, wxID_CANCEL, L"CANCEL", wxDefaultPosition, wxSize(110, 34), look::kQuietFace,
                                  look::kQuietText);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(m_ok, 0, wxRIGHT, 10);
    buttons->Add(m_cancel, 0);
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 16);
    SetSizerAndFit(sizer);
    WhitenControls();

    m_okId = CWindowRegistry::Get().Register(m_ok);
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!m_busy)
            End(wxID_CANCEL);
    });
    // A close that cannot be vetoed goes through even during an attempt; the engine's callbacks
    // then rely on their weak reference.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        if (m_busy && event.CanVeto()) {
            event.Veto();
            return;
        }
        End(wxID_CANCEL);
    });
    // The hook sees keys before the focused control does, so Enter submits from either field, and
    // Escape is swallowed while busy.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) {
            OnOK();
            return;
        }
        if (event.GetKeyCode() == WXK_ESCAPE) {
            if (!m_busy)
                End(wxID_CANCEL);
            return;
        }
        event.Skip();
    });
    m_current->GetTextCtrl()->SetFocus();
}

CUpdatePasswordDialog::~CUpdatePasswordDialog()
{
    m_current->GetTextCtrl()->Clear();
    m_new->GetTextCtrl()->Clear();
    CWindowRegistry::Get().Unregister(m_okId);
}

void CUpdatePasswordDialog::OnOK()
{
    // Enter reaches this method without going through the button, so disabling the button alone
    // would not stop a second attempt.
    if (m_busy || m_limitReached)
        return;
    std::wstring current = TakeText(m_current);
    std::wstring next = TakeText(m_new);
    // The label callback goes into a copy, leaving m_services as it was given for the next
    // attempt.
    CUpdatePasswordEngine::Services services = m_services;
    wxWeakRef<CUpdatePasswordDialog> self(this);
    services.setAttemptsLabel = [self](const std::wstring& text, bool reveal) {
        if (!self)
            return;
        self->m_attempts->SetLabel(text);
        if (reveal)
            self->m_attempts->Show();
        self->Layout();
    };
    // Must come before Run: if the engine answered within the call, setting it afterwards would
    // undo Finish and leave the sheet busy.
    SetBusy(true);
    CUpdatePasswordEngine(std::move(services)).Run(current, next, m_okId, [self](const UpdatePasswordOutcome& outcome) {
        if (self)
            self->Finish(outcome);
    });
    // Only locals are touched after Run, since Finish may already have ended the sheet.
    SecureClear(current);
    SecureClear(next);
}

void CUpdatePasswordDialog::Finish(const UpdatePasswordOutcome& outcome)
{
    SetBusy(false);
    if (outcome.quit) {
        End(wxID_ABORT);
        return;
    }
    if (outcome.updated) {
        End(wxID_OK);
        return;
    }
    if (outcome.clearFields) {
        m_current->GetTextCtrl()->Clear();
        m_new->GetTextCtrl()->Clear();
    }
    // SetBusy above still used the old limit flag, so the button is set again from the new one.
    m_limitReached = outcome.disableOk;
    m_ok->Enable(!m_limitReached);
}

void CUpdatePasswordDialog::SetBusy(bool busy)
{
    m_busy = busy;
    m_current->Enable(!busy);
    m_new->Enable(!busy);
    m_cancel->Enable(!busy);
    m_ok->Enable(!busy && !m_limitReached);
}

void CUpdatePasswordDialog::End(int code)
{
    // EndModal is valid only inside a modal loop; otherwise just the code is stored.
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}
