/*
 * Builds the account page from the texts of ReadAccountPageTexts and passes its commands on to the
 * account functions, the shell or the settings host. The offline row is the part that changes
 * while the page is open, so UpdateOfflineModeRow fills it both at the end of the constructor and
 * after each toggle. The unlock and change-password dialogs are reached through RunUnlock and
 * RunChangePassword, which prefer a replacement installed with SetSheets. A password change starts
 * only after the unlock sheet has returned Ok.
 */
#include "security/ui/SettingsAccount.h"

#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "controls/ui/ControlLook.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ResourceImage.h"
#include "controls/ui/Separator.h"
#include "platform/ShellOpen.h"
#include "security/AccountSettings.h"
#include "security/SettingsHost.h"
#include "security/ui/ChangePwdDialog.h"
#include "security/ui/UnlockDlg.h"

namespace {

constexpr int kAccountPicture = 368;
// Index of the page that the host is asked to show for "Change Sync".
constexpr int kSyncPage = 1;

// One set for all pages, made on first use and empty until SetSheets is called. An empty function
// means that the real dialog is run.
CSettingsAccount::Sheets& InstalledSheets()
{
    static CSettingsAccount::Sheets sheets;
    return sheets;
}

UnlockSheetResult RunUnlock(wxWindow* owner)
{
    if (const auto& unlock = InstalledSheets().unlock)
        return unlock(owner);
    return RunUnlockSheet(owner, false);
}

void RunChangePassword(wxWindow* owner)
{
    if (const auto& change = InstalledSheets().changePassword) {
        change(owner);
        return;
    }
    CChangePwdDialog dialog(owner);
    (void)dialog.ShowModal();
}

// Text too long for its cell ends in an ellipsis instead of widening the page, which matters for a
// long e-mail address.
wxStaticText* Label(wxWindow* parent, const wxString& text, int id = wxID_ANY)
{
    auto* label = new wxStaticText(parent, id, text, wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    label->SetForegroundColour(wxColour(60, 60, 60));
    if (const wxFont& font = CAppResources::Get().GetFont(8); font.IsOk())
        label->SetFont(font);
    return label;
}

// The caller must bind wxEVT_HYPERLINK and must not skip it: when the event is left unhandled,
// wxHyperlinkCtrl tries to open its address in the browser.
wxHyperlinkCtrl* Link(wxWindow* parent, int id, const wxString& text)
{
    return new wxHyperlinkCtrl(parent, id, text, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxHL_ALIGN_LEFT | wxNO_BORDER);
}

} // namespace

// Replaces both entries at once. An entry left empty falls back to the real dialog, so passing an
// empty Sheets undoes an earlier call.
void CSettingsAccount::SetSheets(Sheets sheets)
{
    InstalledSheets() = std::move(sheets);
}

CSettingsAccount::CSettingsAccount(wxWindow* parent, std::shared_ptr<ISettingsHost> host)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), m_host(std::move(host))
{
    SetBackgroundColour(*wxWHITE);
    const int scale = CAppResources::Get().GetScaleY();
    const AccountPageTexts texts = ReadAccountPageTexts();

    auto* title = new wxStaticText(this, 1180, "Account Settings");
    title->SetForegroundColour(wxColour(60, 60, 60));
    title->SetFont(HeadingFont());
    auto* button =
        new CColorBGButton(this, kLogoutId, texts.button, wxDefaultPosition, wxSize(90, 28), look::kAccent, *wxWHITE);
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLogout(); });
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(title, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(button, 0, wxALIGN_CENTER_VERTICAL);

    CResourceImage picture;
    wxBitmap bitmap;
    // If the picture cannot be loaded, the static bitmap is made empty and the layout goes on.
    // wxBitmap is reference counted, so the copy stays valid after `picture` is gone.
    if (picture.LoadFromResource(kAccountPicture, 0, 64))
        bitmap = *picture.GetBitmap();
    auto* image = new wxStaticBitmap(this, 1183, bitmap);

    auto* grid = new wxFlexGridSizer(3, 6 * scale, 16 * scale);
    grid->AddGrowableCol(1, 1);
    // Adds one row of three cells: caption, value, link. The grid fills from left to right, so a
    // row must always add exactly three items or the following rows shift.
    auto addRow = [&](const wxString& label, wxWindow* value, wxWindow* link) {
        grid->Add(Label(this, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(value, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
        grid->Add(link, 0, wxALIGN_CENTER_VERTICAL);
    };
    auto* changeEmail = Link(this, kChangeEmailId, "Change Email");
    changeEmail->Bind(wxEVT_HYPERLINK, [](wxHyperlinkEvent&) { (void)OpenWithShell(WebClientAddress()); });
    auto* changePassword = Link(this, kChangePasswordId, "Change Password");
    changePassword->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { OnChangePassword(); });
    auto* changeSync = Link(this, kChangeSyncId, "Change Sync");
    // The queued call keeps its own shared pointer to the host, as m_host goes away with the page
    // during the switch.
    changeSync->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) {
        // This page goes with the switch: after the handler has returned.
        CallAfter([host = m_host] { host->ShowSettingsPage(kSyncPage); });
    });
    addRow("Email", Label(this, texts.email, kEmailId), changeEmail);
    addRow("Password", Label(this, "****************"), changePassword);
    addRow("Sync", Label(this, texts.syncMethod, kSyncId), changeSync);
    // Not made with addRow, because the caption must be kept too: all three controls of this row
    // are shown and hidden together. The state stays blank until UpdateOfflineModeRow sets it
    // below.
    m_offlineLabel = Label(this, "Offline Mode", kOfflineLabelId);
    m_offlineState = Label(this, "", kOfflineStateId);
    m_offlineLink = Link(this, kOfflineLinkId, "Turn On ");
    m_offlineLink->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { OnToggleOffline(); });
    grid->Add(m_offlineLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_offlineState, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    grid->Add(m_offlineLink, 0, wxALIGN_CENTER_VERTICAL);

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    body->Add(image, 0, wxALIGN_TOP | wxRIGHT, 20 * scale);
    body->Add(grid, 1, wxEXPAND);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(top, 0, wxEXPAND | wxALL, 16 * scale);
    sizer->Add(new CSeparator(this, 1170, wxDefaultPosition, wxSize(-1, 3)), 0, wxEXPAND | wxLEFT | wxRIGHT,
               16 * scale);
    sizer->Add(body, 0, wxEXPAND | wxALL, 20 * scale);
    SetSizer(sizer);
    UpdateOfflineModeRow();
}

// Reads the texts afresh, so it shows the mode as it is now and not as it was when the page was
// made.
void CSettingsAccount::UpdateOfflineModeRow()
{
    const AccountPageTexts texts = ReadAccountPageTexts();
    m_offlineLabel->Show(texts.offlineRow);
    m_offlineState->Show(texts.offlineRow);
    m_offlineLink->Show(texts.offlineRow);
    m_offlineState->SetLabel(texts.offlineState);
    m_offlineLink->SetLabel(texts.offlineLink);
    // The new labels may have other widths, and hidden items give up their space, so the sizer has
    // to run again.
    Layout();
}

void CSettingsAccount::OnLogout()
{
    LogoutOrReset(*m_host);
}

// Ok goes on to the change-password dialog and Quit has the host close, dropping unsaved edits.
// Any other result, such as a cancelled sheet, leaves the page as it was.
void CSettingsAccount::OnChangePassword()
{
    // The master password is confirmed first; the sheet's result is not used.
    const UnlockSheetResult unlocked = RunUnlock(this);
    if (unlocked == UnlockSheetResult::Ok)
        RunChangePassword(this);
    else if (unlocked == UnlockSheetResult::Quit)
        m_host->CloseDiscardingEdits();
}

void CSettingsAccount::OnToggleOffline()
{
    // Toggled first, since the row is then filled from the stored mode.
    ToggleOfflineMode();
    UpdateOfflineModeRow();
}
