/*
 * Shows the vault's unlock sheet with a text page and a pattern page, and turns an entry on either
 * into one unlock attempt. OnOK and OnPatternEntered both lead to Attempt, which locks the input,
 * runs CUnlockAttempt and gets the outcome back in Finish. Finish either ends the sheet or
 * prepares it for another try. m_busy and m_limitReached decide what input is taken meanwhile, and
 * UpdateOk has to follow a change to either. The result travels through m_endCode, which RunModal
 * resets first and GetResult translates last.
 */
#include "security/ui/UnlockDlg.h"

#include <wx/hyperlink.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/ControlLook.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/Edits.h"
#include "controls/ui/ResourceImage.h"
#include "controls/ui/WindowRegistry.h"
#include "cloud/CloudClient.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/UnlockSheetModel.h"
#include "security/ui/PatternLockCtrl.h"

namespace {

constexpr int kPlacementMode = 3;
constexpr int kAppPicture = 418;
const wxColour kText(60, 60, 60);
const wxColour kSecondary = look::kSecondaryText;

wxGenericHyperlinkCtrl* MakeLink(wxWindow* parent, const wxString& text, std::function<void()> action)
{
    auto* link = new wxGenericHyperlinkCtrl(parent, wxID_ANY, text, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                            wxHL_ALIGN_LEFT | wxBORDER_NONE);
    // The event is not skipped, so wx does not go on to open a browser for the link; the action is
    // all that happens.
    link->Bind(wxEVT_HYPERLINK, [action = std::move(action)](wxHyperlinkEvent&) { action(); });
    return link;
}

wxFont PageFont()
{
    // Falls back to the stock font when the resource font is not usable, so callers get a valid
    // font either way.
    const wxFont& font = CAppResources::Get().GetFont(10);
    return font.IsOk() ? font : *wxNORMAL_FONT;
}

} // namespace

CUnlockDlg::CUnlockDlg(wxWindow* parent, bool resetMode, ServicesMaker makeServices)
    : wxDialog(parent, wxID_ANY, L"Unlock Tarnwick Vault", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX),
      m_resetMode(resetMode), m_makeServices(std::move(makeServices))
{
    // Without a maker from the caller, attempts run on the program's own services. Attempt calls
    // the maker afresh for each try.
    if (!m_makeServices)
        m_makeServices = [](UIWindowId sheet, bool hasMainWindow) {
            return CUnlockAttempt::ProgramServices(sheet, hasMainWindow);
        };
    SetBackgroundColour(*wxWHITE);
    SetFont(PageFont());
    // Has to come before BuildPage, which copies m_sheetId into the handler of the forgot link.
    m_sheetId = CWindowRegistry::Get().Register(this);

    m_notebook = new wxNotebook(this, wxID_ANY);
    // The order of the pages matters: GetActivePage and the initial selection below take index 1
    // to be the pattern page.
    m_notebook->AddPage(BuildPage(UnlockPage::Text), L"TEXT");
    m_notebook->AddPage(BuildPage(UnlockPage::Pattern), L"PATTERN");

    m_ok = new CColorBGButton(this, wxID_OK, L"OK", wxDefaultPosition, wxSize(110, 34));
    m_cancel = new CColorBGButton(this, wxID_CANCEL, L"CANCEL", wxDefaultPosition, wxSize(110, 34), look::kQuietFace,
                                  look::kQuietText);
    // Attempt passes this id, not the button pointer, to CUnlockAttempt::Run.
    m_okId = CWindowRegistry::Get().Register(m_ok);
    // As these two handlers do not skip the event, wxDialog's standard handling of wxID_OK and
    // wxID_CANCEL does not close the sheet; ending it is left to EndSheet.
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (!m_busy)
            EndSheet(wxID_CANCEL);
    });

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(m_ok, 0, wxRIGHT, 10);
    buttons->Add(m_cancel, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_notebook, 1, wxEXPAND | wxALL, 10);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);

    // Bound only now because OnPageChanged uses m_ok and m_password, which must exist by then.
    m_notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& event) {
        OnPageChanged();
        event.Skip();
    });
    m_password->GetTextCtrl()->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        UpdateOk();
        event.Skip();
    });
    m_pattern->Bind(TW_EVT_PATTERN_ENTERED, [this](wxCommandEvent&) { OnPatternEntered(); });
    Bind(wxEVT_CHAR_HOOK, &CUnlockDlg::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CUnlockDlg::OnClose, this);

    // Failures already counted in the preferences are reported at opening, before any new attempt.
    ShowWaitNotice();
    const int mode = CAppPrefMgr::GetInstance()->GetPrefs()->GetUnlockMode();
    m_notebook->SetSelection(mode == static_cast<int>(UnlockPage::Pattern) ? 1 : 0);
    // Called directly because selecting page 0, which is already current, raises no change event.
    // Without this the OK button would keep its initial state when the sheet opens on the text
    // page.
    OnPageChanged();
    Place();
    SetTitle(UnlockSheetModel::Title(m_resetMode));
    if (GetActivePage() == UnlockPage::Text)
        m_password->GetTextCtrl()->SetFocus();
}

CUnlockDlg::~CUnlockDlg()
{
    // Both ids are withdrawn while the windows still exist, so the registry cannot find them once
    // they are destroyed.
    CWindowRegistry::Get().Unregister(m_okId);
    CWindowRegistry::Get().Unregister(m_sheetId);
}

wxWindow* CUnlockDlg::BuildPage(UnlockPage which)
{
    // The enum value is the index into m_pages, as it is in the getters for the labels and links.
    Page& page = m_pages[static_cast<int>(which)];
    auto* panel = new wxPanel(m_notebook);
    panel->SetBackgroundColour(*wxWHITE);
    page.panel = panel;
    page.email = new wxStaticText(panel, wxID_ANY, CAppPrefMgr::GetInstance()->GetAccountEmail(), wxDefaultPosition,
                                  wxDefaultSize, wxST_ELLIPSIZE_END);
    page.email->SetForegroundColour(kText);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    if (which == UnlockPage::Text) {
        // The pattern page's grid sets the height; the text page uses it to
        // say whose window this is.
        CResourceImage picture;
        if (picture.LoadFromResource(kAppPicture, kAppPicture, 48) && picture.GetBitmap() != nullptr)
            sizer->Add(new wxStaticBitmap(panel, wxID_ANY, *picture.GetBitmap()), 0, wxALIGN_CENTER | wxTOP, 16);
        auto* name = new wxStaticText(panel, wxID_ANY, UnlockSheetModel::kAppName);
        name->SetFont(HeadingFont());
        name->SetForegroundColour(kText);
        sizer->Add(name, 0, wxALIGN_CENTER | wxTOP, 6);
    }
    sizer->Add(page.email, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 16);
    // Each call creates one of the two inputs: m_password on the text page, m_pattern on the
    // other. Both pages must be built before code that touches either member runs.
    if (which == UnlockPage::Text) {
        m_password = new CPasswordEdit(panel, wxID_ANY, wxDefaultPosition, wxSize(320, 32));
        m_password->GetTextCtrl()->SetHint(UnlockSheetModel::kPasswordCue);
        sizer->Add(m_password, 0, wxEXPAND | wxALL, 16);
    } else {
        m_pattern = new CPatternLockCtrl(panel, wxID_ANY, wxDefaultPosition,
                                         wxSize(CPatternLockCtrl::kMinimumSide, CPatternLockCtrl::kMinimumSide));
        sizer->Add(m_pattern, 0, wxALIGN_CENTER | wxALL, 8);
    }
    page.resetNotice = new wxStaticText(panel, wxID_ANY, UnlockSheetModel::kResetNotice);
    // Placeholder text, hidden below until SetAttemptsLabel is called with reveal set.
    page.attempts = new wxStaticText(panel, wxID_ANY, L"Attempts left");
    page.attempts->SetForegroundColour(ToWx(palette::kWarningText));
    page.waitNotice = new wxStaticText(panel, wxID_ANY, wxEmptyString);
    page.waitNotice->SetForegroundColour(kSecondary);
    page.resetNotice->Show(m_resetMode);
    page.attempts->Hide();
    sizer->Add(page.resetNotice, 0, wxLEFT | wxRIGHT, 16);
    sizer->Add(page.attempts, 0, wxLEFT | wxRIGHT | wxTOP, 16);
    sizer->Add(page.waitNotice, 0, wxLEFT | wxRIGHT | wxTOP, 16);

    const UIWindowId sheet = m_sheetId;
    const bool hintKeptHere = IsHintKeptHere(*CAppPrefMgr::GetInstance()->GetPrefs());
    // The handler holds the sheet's id rather than this, and fetches the preferences and the cloud
    // client at the time of the click.
    page.forgot = MakeLink(panel, UnlockSheetModel::ForgotLinkText(hintKeptHere), [sheet] {
        RunForgotPassword(*CAppPrefMgr::GetInstance()->GetPrefs(), *GetCloudClient(),
                          [sheet] { return RunUpdatePasswordDialog(sheet); });
    });
    page.forgot->Show(!m_resetMode);
    auto* help = MakeLink(panel, L"Help Center", [] { GetCloudClient()->OpenSupportPage(); });
    auto* assistant = MakeLink(panel, L"Assistant", [] { GetCloudClient()->OpenAssistantPage(); });
    for (wxGenericHyperlinkCtrl* link : {page.forgot, help, assistant}) {
        link->SetNormalColour(kSecondary);
        link->SetVisitedColour(kSecondary);
    }
    auto* links = new wxBoxSizer(wxHORIZONTAL);
    links->Add(help, 0, wxRIGHT, 16);
    links->Add(assistant, 0);
    // Takes up the spare height, which keeps the links at the bottom on both pages although their
    // inputs differ in height.
    sizer->AddStretchSpacer();
    sizer->Add(page.forgot, 0, wxLEFT | wxRIGHT | wxTOP, 16);
    sizer->Add(links, 0, wxALL, 16);
    panel->SetSizer(sizer);
    return panel;
}

void CUnlockDlg::Place()
{
    wxRect main;
    int flags = 0;
    int showCmd = 0;
    if (LoadMainWindowPlacement(main, flags, showCmd)) {
        // Takes the corner from the saved main window but the size from the sheet: a main window
        // saved at (100, 50) and a 400 by 500 sheet give the rectangle (100, 50, 400, 500).
        const wxRect rect(main.GetTopLeft(), GetSize());
        MoveWindowIntoMonitor(this, rect, kPlacementMode);
    } else {
        (void)RestoreDialogPlacement(this);
    }
    // A main frame that exists now overrides the position set above: the sheet is centred on the
    // frame's rectangle after that has been fitted to a monitor.
    auto* frame = CWindowRegistry::Get().FindAs<wxTopLevelWindow>(kMainFrameWindowId);
    if (frame == nullptr)
        return;
    const wxRect fitted = FitRectToMonitor(frame->GetRect(), kPlacementMode);
    const UnlockSheetModel::Rect centred =
        UnlockSheetModel::CentreOn({fitted.x, fitted.y, fitted.width, fitted.height}, GetSize().x, GetSize().y);
    Move(centred.x, centred.y);
    // The sheet follows a minimised main frame instead of appearing without it.
    if (frame->IsIconized())
        Iconize(true);
}

UnlockPage CUnlockDlg::GetActivePage() const
{
    return m_notebook->GetSelection() == 1 ? UnlockPage::Pattern : UnlockPage::Text;
}

wxStaticText* CUnlockDlg::GetAttemptsLabel(UnlockPage page) const
{
    return m_pages[static_cast<int>(page)].attempts;
}

wxGenericHyperlinkCtrl* CUnlockDlg::GetForgotLink(UnlockPage page) const
{
    return m_pages[static_cast<int>(page)].forgot;
}

wxStaticText* CUnlockDlg::GetResetNotice(UnlockPage page) const
{
    return m_pages[static_cast<int>(page)].resetNotice;
}

void CUnlockDlg::UpdateOk()
{
    m_ok->Enable(
        UnlockSheetModel::IsOkEnabled(GetActivePage(), !m_password->GetTextCtrl()->IsEmpty(), m_busy, m_limitReached));
}

void CUnlockDlg::OnPageChanged()
{
    UpdateOk();
    if (GetActivePage() == UnlockPage::Text && !m_busy)
        m_password->GetTextCtrl()->SetFocus();
}

void CUnlockDlg::OnOK()
{
    // Enter reaches this method through OnCharHook even when the button is disabled, so the state
    // is tested again here.
    if (m_busy || m_limitReached || GetActivePage() != UnlockPage::Text)
        return;
    std::wstring entry = m_password->GetTextCtrl()->GetValue().ToStdWstring();
    Attempt(UnlockPage::Text, std::move(entry));
}

void CUnlockDlg::OnPatternEntered()
{
    if (m_busy || GetActivePage() != UnlockPage::Pattern) {
        // A pattern drawn at the wrong moment is wiped from the grid rather than kept for later.
        m_pattern->ResetPattern();
        return;
    }
    const std::string dots = m_pattern->GetPatternString();
    // Widens the string one char at a time, without any character-set conversion.
    Attempt(UnlockPage::Pattern, std::wstring(dots.begin(), dots.end()));
}

void CUnlockDlg::Attempt(UnlockPage page, std::wstring entry)
{
    // Whether a main window exists is looked up at each attempt, since it may have come or gone
    // since the sheet was built.
    CUnlockAttempt::Services services =
        m_makeServices(m_sheetId, CWindowRegistry::Get().Find(kMainFrameWindowId) != nullptr);
    // Both callbacks test this weak reference, which turns null when the sheet is destroyed, so a
    // late call does nothing.
    wxWeakRef<CUnlockDlg> self(this);
    services.setAttemptsLabel = [self](const std::wstring& text, bool reveal) {
        if (self)
            self->SetAttemptsLabel(text, reveal);
    };
    // Must precede Run: should the outcome arrive before Run returns, Finish's SetBusy(false)
    // still comes last and the sheet is not left locked.
    SetBusy(true);
    CUnlockAttempt(std::move(services)).Run(page, entry, m_okId, [self, page](const UnlockOutcome& outcome) {
        if (self)
            self->Finish(page, outcome);
    });
    // Wipes this method's copy of the entry; the text control's copy is cleared in Finish on
    // success and in RunModal at the end.
    SecureClear(entry);
}

void CUnlockDlg::Finish(UnlockPage page, const UnlockOutcome& outcome)
{
    // Unlocks the controls first, because the retry path below sets the focus and a disabled
    // control cannot take it.
    SetBusy(false);
    if (outcome.quit) {
        EndSheet(wxID_ABORT);
        return;
    }
    if (outcome.success) {
        m_password->GetTextCtrl()->Clear();
        // The user check is started only for a sheet that has a parent window.
        if (GetParent() != nullptr)
            StartCheckUser();
        EndSheet(wxID_OK);
        return;
    }
    // Stored before UpdateOk, which reads it. A later outcome without disableOk lifts the limit
    // again.
    m_limitReached = outcome.disableOk;
    UpdateOk();
    ShowWaitNotice();
    if (page == UnlockPage::Pattern) {
        m_pattern->ResetPattern();
    } else if (outcome.counted) {
        m_password->GetTextCtrl()->SetFocus();
        m_password->GetTextCtrl()->SelectAll();
    }
}

void CUnlockDlg::SetAttemptsLabel(const std::wstring& text, bool reveal)
{
    // Both pages are updated, so the label is the same after a switch of tabs. With reveal false
    // the text changes but a hidden label stays hidden.
    for (Page& page : m_pages) {
        page.attempts->SetLabel(text);
        if (reveal)
            page.attempts->Show();
        page.panel->Layout();
    }
}

void CUnlockDlg::ShowWaitNotice()
{
    const std::wstring text = UnlockSheetModel::WaitNotice(CAppPrefMgr::GetInstance()->GetPrefs()->GetFailedAttempts());
    for (Page& page : m_pages) {
        page.waitNotice->SetLabel(text);
        // An empty text means there is nothing to wait for, and hides the label; Layout then
        // closes or opens the gap.
        page.waitNotice->Show(!text.empty());
        page.waitNotice->Wrap(300);
        page.panel->Layout();
    }
}

void CUnlockDlg::SetBusy(bool busy)
{
    m_busy = busy;
    // No input while the wait and the checks run.
    m_notebook->Enable(!busy);
    m_cancel->Enable(!busy);
    UpdateOk();
}

void CUnlockDlg::EndSheet(int code)
{
    // Recorded in both cases, so GetResult also works for a sheet that was shown modelessly and is
    // merely hidden here.
    m_endCode = code;
    if (IsModal())
        EndModal(code);
    else
        Hide();
}

UnlockSheetResult CUnlockDlg::GetResult() const
{
    switch (m_endCode) {
    case wxID_OK:
        return UnlockSheetResult::Ok;
    case wxID_ABORT:
        return UnlockSheetResult::Quit;
    // Any other code counts as Cancel, so a sheet that ended in an unforeseen way is not taken for
    // unlocked.
    default:
        return UnlockSheetResult::Cancel;
    }
}

UnlockSheetResult CUnlockDlg::RunModal()
{
    // Drops the code of an earlier run, which could otherwise be reported again as Ok.
    m_endCode = wxID_CANCEL;
    ShowModal();
    // Clears the entry however the sheet ended, so a cancelled password does not stay in the
    // control.
    m_password->GetTextCtrl()->Clear();
    return GetResult();
}

void CUnlockDlg::OnCharHook(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    // Handled here for the whole sheet, whichever control has the focus; OnOK does the checks.
    case WXK_NUMPAD_ENTER:
        // Enter on the pattern page never closes the sheet.
        OnOK();
        return;
    case WXK_ESCAPE:
        if (!m_busy)
            EndSheet(wxID_CANCEL);
        return;
    default:
        event.Skip();
    }
}

void CUnlockDlg::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed goes through even during an attempt and is reported as Cancel.
    if (m_busy && event.CanVeto()) {
        event.Veto();
        return;
    }
    EndSheet(wxID_CANCEL);
}

UnlockSheetResult RunUnlockSheet(wxWindow* owner, bool resetMode)
{
    // The sheet lives only for this call; its destructor unregisters the window ids on return.
    CUnlockDlg sheet(owner, resetMode);
    return sheet.RunModal();
}
