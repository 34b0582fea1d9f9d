/*
 * Changes the master password from one of two notebook pages, typed text or a drawn pattern.
 * Drawings go through m_pair, which holds the first one until the second confirms it, while text
 * is read from the edits only when OK is pressed. OnOK picks the apply method by the selected
 * page; both check the input and the hint first and then call ChangePassword::ApplyNewPassword. A
 * refusal leaves the dialog open, and a change is followed by the backup, the message and the end
 * of the dialog, in that order.
 */
#include "security/ui/ChangePwdDialog.h"

#include <chrono>

#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/ControlLook.h"
#include "controls/StringTable.h"
#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/Edits.h"
#include "controls/ui/WindowRegistry.h"
#include "platform/SecureMemory.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/ui/PatternLockCtrl.h"

namespace {

// Ids for ShowTableMessage. The checks in ChangePassword return ids of the same kind, with 0 for
// no problem.
constexpr int kMsgPasswordChanged = 76;
constexpr int kMsgHintIsPassword = 31;

// Makes the bold notice that stands at the foot of both pages. An empty text still gives a
// control, but a hidden one, so the callers can add it to their sizers without a test.
wxStaticText* Notice(wxWindow* parent, std::wstring_view text)
{
    // The view carries its own length and need not end in a null, so both are passed on.
    auto* notice = new wxStaticText(parent, wxID_ANY, wxString(text.data(), text.size()));
    notice->SetFont(CAppResources::Get().GetUIFont().IsOk() ? CAppResources::Get().GetUIFont().Bold()
                                                            : notice->GetFont().Bold());
    notice->Wrap(440);
    notice->Show(!text.empty());
    return notice;
}

void ShowId(int id)
{
    (void)ShowTableMessage(id);
}

} // namespace

CChangePwdDialog::CChangePwdDialog(wxWindow* parent, UnlockPage startPage)
    : wxDialog(parent, wxID_ANY, L"Change Password")
{
    SetBackgroundColour(*wxWHITE);
    const wxFont& font = CAppResources::Get().GetFont(10);
    if (font.IsOk())
        SetFont(font);
    // This id, not the window pointer, is what ApplyServices::Program gets later; the destructor
    // gives it back.
    m_id = CWindowRegistry::Get().Register(this);
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const std::wstring_view notice = ChangePassword::NoticeFor(prefs->GetOfflineMode() != 0, prefs->IsLocalOnly());
    m_notebook = new wxNotebook(this, wxID_ANY);
    m_notebook->AddPage(BuildTextPage(notice), L"TEXT");
    m_notebook->AddPage(BuildPatternPage(notice), L"PATTERN");
    // The enum's value serves as the page index, so the pages must be added in the order of
    // UnlockPage. OnOK relies on the same order when it takes index 1 for the pattern page.
    m_notebook->SetSelection(static_cast<int>(startPage));

    auto* ok = new CColorBGButton(this, wxID_OK, L"OK", wxDefaultPosition, wxSize(110, 34));
    auto* cancel = new CColorBGButton(this, wxID_CANCEL, L"CANCEL", wxDefaultPosition, wxSize(110, 34),
                                      look::kQuietFace, look::kQuietText);
    // The handler does not skip the event, so wxDialog's own handling of wxID_OK does not run and
    // a refused password keeps the dialog open.
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(wxID_CANCEL); });
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(cancel, 0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_notebook, 1, wxEXPAND | wxALL, 10);
    sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    SetSizerAndFit(sizer);
    // Bound last, because m_pattern exists only after BuildPatternPage has run.
    m_pattern->Bind(TW_EVT_PATTERN_ENTERED, [this](wxCommandEvent&) { OnPatternDrawn(); });
}

CChangePwdDialog::~CChangePwdDialog()
{
    // The child controls still exist here, as the base class destroys them after this body; the
    // typed passwords are taken out of both edits first.
    m_password->GetTextCtrl()->Clear();
    m_confirm->GetTextCtrl()->Clear();
    CWindowRegistry::Get().Unregister(m_id);
}

wxWindow* CChangePwdDialog::BuildTextPage(std::wstring_view notice)
{
    auto* panel = new wxPanel(m_notebook);
    panel->SetBackgroundColour(*wxWHITE);
    auto* grid = new wxFlexGridSizer(2, 8, 8);
    grid->AddGrowableCol(1);
    m_password = new CPasswordEdit(panel, wxID_ANY, wxDefaultPosition, wxSize(260, 30));
    m_confirm = new CPasswordEdit(panel, wxID_ANY, wxDefaultPosition, wxSize(260, 30));
    m_textHint = new wxTextCtrl(panel, wxID_ANY);
    // The list takes its element type from the first entry, which therefore spells out the pair;
    // the other two convert to it.
    for (const auto& [label, control] : {std::pair<const wchar_t*, wxWindow*>{L"New Password:", m_password},
                                         {L"Confirm Password:", m_confirm},
                                         {L"Hint:", m_textHint}}) {
        grid->Add(new wxStaticText(panel, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 1, wxEXPAND);
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Told before the first refusal, not only by it.
    auto* rule = new wxStaticText(panel, wxID_ANY, ChangePassword::TextPasswordRule());
    rule->SetForegroundColour(look::kSecondaryText);
    sizer->Add(rule, 0, wxLEFT | wxRIGHT | wxTOP, 16);
    sizer->Add(grid, 0, wxEXPAND | wxALL, 16);
    sizer->Add(Notice(panel, notice), 0, wxLEFT | wxRIGHT | wxBOTTOM, 16);
    panel->SetSizer(sizer);
    return panel;
}

wxWindow* CChangePwdDialog::BuildPatternPage(std::wstring_view notice)
{
    auto* panel = new wxPanel(m_notebook);
    panel->SetBackgroundColour(*wxWHITE);
    m_instruction = new wxStaticText(panel, wxID_ANY, ChangePassword::kDrawFirst);
    m_pattern = new CPatternLockCtrl(panel, wxID_ANY, wxDefaultPosition,
                                     wxSize(CPatternLockCtrl::kMinimumSide, CPatternLockCtrl::kMinimumSide));
    m_patternHint = new wxTextCtrl(panel, wxID_ANY);
    auto* hint = new wxBoxSizer(wxHORIZONTAL);
    hint->Add(new wxStaticText(panel, wxID_ANY, L"Hint:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    hint->Add(m_patternHint, 1);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_instruction, 0, wxALL, 16);
    sizer->Add(m_pattern, 0, wxALIGN_CENTER);
    sizer->Add(hint, 0, wxEXPAND | wxALL, 16);
    sizer->Add(Notice(panel, notice), 0, wxLEFT | wxRIGHT | wxBOTTOM, 16);
    panel->SetSizer(sizer);
    return panel;
}

// Passes the finished drawing to m_pair and acts on its answer. The pattern control keeps a
// drawing until it is reset, so each case must either clear it for another try or leave it on
// purpose.
void CChangePwdDialog::OnPatternDrawn()
{
    using Drawn = ChangePassword::CPatternPair::Drawn;
    switch (m_pair.OnDrawn(m_pattern->GetPatternString())) {
    case Drawn::TooShort:
        ShowId(22);
        m_pattern->ResetPattern();
        return;
    case Drawn::FirstStored: {
        // The first drawing shows for a moment before the grid clears.
        wxWeakRef<CChangePwdDialog> self(this);
        // The dialog may be destroyed within the 500 milliseconds. The lambda holds a weak
        // reference, which then tests false, where a plain this would dangle.
        GetUIServices()->CallAfter(std::chrono::milliseconds(kPauseMilliseconds), [self] {
            if (!self)
                return;
            // The pair is told that the pause is over in the same step that clears the grid and
            // asks for the second drawing, so its state and the window agree.
            self->m_pair.EndPause();
            self->m_pattern->ResetPattern();
            self->m_instruction->SetLabel(ChangePassword::kDrawAgain);
        });
        return;
    }
    // The confirmed drawing stays visible; nothing is applied until OK is pressed.
    case Drawn::Confirmed:
        return;
    case Drawn::Mismatch:
        ShowId(23);
        m_pattern->ResetPattern();
        return;
    case Drawn::Ignored:
        m_pattern->ResetPattern();
        return;
    }
}

// Reads the edits, checks them and applies the password if the check returns 0; any other value is
// the id of the message to show. There is one way out, so that the local copies are wiped after a
// refusal as well as after a change.
bool CChangePwdDialog::ApplyText()
{
    // Not const, as SecureClear overwrites both strings below.
    std::wstring password = m_password->GetTextCtrl()->GetValue().ToStdWstring();
    std::wstring confirmation = m_confirm->GetTextCtrl()->GetValue().ToStdWstring();
    const std::wstring hint = m_textHint->GetValue().ToStdWstring();
    bool changed = false;
    if (const int problem = ChangePassword::CheckTextPassword(password, confirmation, hint); problem != 0)
        ShowId(problem);
    else
        changed = ChangePassword::ApplyNewPassword(ChangePassword::ApplyServices::Program(m_id), UnlockPage::Text,
                                                   password, hint);
    SecureClear(password);
    SecureClear(confirmation);
    return changed;
}

// Applies the pattern held by m_pair, not what the grid shows at the moment. CheckApply gives a
// message id when the pair is not ready, for example when OK is pressed before the second drawing.
bool CChangePwdDialog::ApplyPattern()
{
    if (const int problem = m_pair.CheckApply(); problem != 0) {
        ShowId(problem);
        return false;
    }
    const std::string& dots = m_pair.GetPattern();
    // ApplyNewPassword takes wide text for both kinds of password, so each character of the
    // pattern is widened to one wchar_t.
    const std::wstring pattern(dots.begin(), dots.end());
    const std::wstring hint = m_patternHint->GetValue().ToStdWstring();
    // CheckApply is not given the hint, so it is compared with the pattern here; CheckTextPassword
    // receives the hint along with the text password.
    if (ChangePassword::HintRevealsPassword(hint, pattern)) {
        ShowId(kMsgHintIsPassword);
        return false;
    }
    return ChangePassword::ApplyNewPassword(ChangePassword::ApplyServices::Program(m_id), UnlockPage::Pattern, pattern,
                                            hint);
}

void CChangePwdDialog::OnOK()
{
    const bool changed = m_notebook->GetSelection() == 1 ? ApplyPattern() : ApplyText();
    if (!changed)
        return;
    // The password has already changed at this point. A failed backup is reported but undoes
    // nothing, and the success message and wxID_OK still follow.
    if (!ChangePassword::MakeBackupAfterChange())
        (void)GetUIServices()->ShowMessageText(ChangePassword::kBackupFailedText, std::wstring(kApplicationTitle),
                                               UIButtons::Ok);
    ShowId(kMsgPasswordChanged);
    End(wxID_OK);
}

void CChangePwdDialog::End(int code)
{
    // EndModal may be called only in a modal loop. Shown without one, the dialog just records the
    // code and stays open.
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}
