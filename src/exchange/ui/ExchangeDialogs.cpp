/*
 * Builds the dialogs that ask for an import or export password and the one that lists duplicates
 * or import results. The models supply captions, prompts and summary rows, while the constructors
 * place the controls in dialog units. In the password dialogs OnOK either refuses and leaves the
 * dialog open, or moves the password into a member, empties the edits and finishes. The caller
 * then collects it with TakePassword or TakeChoice, and the destructors wipe whatever was not
 * collected.
 */
#include "exchange/ui/ExchangeDialogs.h"

#include <utility>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/MessageIds.h"
#include "platform/SecureMemory.h"
#include "platform/UIServices.h"

namespace {

// The parent window owns its child controls and deletes them, so the plain new here and in the
// constructors needs no delete.
wxStaticText* Label(wxWindow* dialog, const wxString& text, const wxRect& r, long style = 0)
{
    return new wxStaticText(dialog, wxID_ANY, text, r.GetPosition(), r.GetSize(), style);
}

// Both password dialogs share this length cap, so a password that could be typed for an export can
// also be typed for an import.
wxTextCtrl* PasswordEdit(wxWindow* dialog, const wxRect& r)
{
    auto* edit = new wxTextCtrl(dialog, wxID_ANY, wxEmptyString, r.GetPosition(), r.GetSize(), wxTE_PASSWORD);
    edit->SetMaxLength(kExchangePasswordLength);
    return edit;
}

// Selecting the whole text lets the next keystroke replace the refused password.
void Refuse(wxTextCtrl* edit, int message)
{
    ShowMessage(message);
    edit->SetFocus();
    edit->SelectAll();
}

} // namespace

// With an empty check, OnOK accepts any password that is not empty and leaves judging it to the
// caller.
CGetImportPasswordDlg::CGetImportPasswordDlg(wxWindow* parent, const std::wstring& prompt, bool showOverwrite,
                                             Check check)
    : CTarnDialogEx(parent, wxID_ANY, L"Get Password"), m_check(std::move(check))
{
    // The model keeps the default prompt for an empty one and names the
    // caption after it.
    auto model = ImportPasswordModel::ForText({});
    model.SetPrompt(prompt);
    SetTitle(model.Caption());
    SetClientSize(ConvertDialogToPixels(wxSize(207, 107)));
    m_prompt = Label(this, model.Prompt(), Units(5, 8, 200, 15), wxST_NO_AUTORESIZE);
    Label(this, L"&Password:", Units(5, 23, 37, 8));
    const wxRect edit = Units(5, 33, 196, 13);
    m_password = PasswordEdit(this, edit);
    Label(this, L"(Password is case sensitive)", Units(5, 48, 108, 8));
    const wxRect box = Units(5, 64, 97, 10);
    m_overwriteBox = new wxCheckBox(this, wxID_ANY, L"Overwrite same records", box.GetPosition(), box.GetSize());
    // The box is made even when it is not offered, so OnOK can ask it without a null test.
    m_overwriteBox->Show(showOverwrite);
    AddOkCancel(Units(151, 87, 50, 15), Units(95, 87, 50, 15))->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    WhitenControls();
    m_password->SetFocus();
}

// Covers a password that was accepted but never taken.
CGetImportPasswordDlg::~CGetImportPasswordDlg()
{
    SecureClear(m_accepted);
}

// Works on a local copy of the password, which is wiped on refusal and moved into m_accepted on
// success. The check runs while the dialog is still open, which is what allows another try.
void CGetImportPasswordDlg::OnOK()
{
    std::wstring password = m_password->GetValue().ToStdWstring();
    // A hidden box counts as not ticked, whatever its value.
    const bool overwrite = m_overwriteBox->IsShown() && m_overwriteBox->GetValue();
    // An empty password gets its own message and never reaches the check.
    int message = password.empty() ? kMsgPasswordMissing : 0;
    if (message == 0 && m_check)
        message = m_check(password, overwrite);
    if (message != 0) {
        // Wiped before the message appears, so that this copy does not stay in memory while the
        // message waits for an answer.
        SecureClear(password);
        Refuse(m_password, message);
        return;
    }
    // Move assignment may release the old buffer with its text still in it, so the old value is
    // wiped first.
    SecureClear(m_accepted);
    m_accepted = std::move(password);
    m_overwrite = overwrite;
    // ChangeValue sends no text event, which SetValue would.
    m_password->ChangeValue(wxEmptyString);
    Finish(wxID_OK);
}

// Leaves the member empty, so a second call returns an empty password.
std::wstring CGetImportPasswordDlg::TakePassword()
{
    return std::exchange(m_accepted, {});
}

// The model, told of archiveMode, decides the texts and whether the attachments box shows. The box
// exists either way, because OnOK reads its value without a test.
CGetExportPasswordDlg::CGetExportPasswordDlg(wxWindow* parent, bool archiveMode)
    : CTarnDialogEx(parent, wxID_ANY, L""), m_model(archiveMode)
{
    SetTitle(m_model.Caption());
    SetClientSize(ConvertDialogToPixels(wxSize(195, 104)));
    Label(this, m_model.Text(), Units(7, 7, 180, 8));
    Label(this, L"&Password:", Units(7, 23, 37, 8));
    m_password = PasswordEdit(this, Units(49, 20, 140, 13));
    Label(this, L"&Confirm:", Units(7, 43, 34, 8));
    m_confirm = PasswordEdit(this, Units(49, 40, 140, 13));
    const wxRect box = Units(49, 63, 127, 10);
    m_attachments = new wxCheckBox(this, wxID_ANY, L"Include Attachments", box.GetPosition(), box.GetSize());
    m_attachments->Show(m_model.ShowsIncludeAttachments());
    AddOkCancel(Units(138, 85, 50, 14), Units(83, 85, 50, 14))->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    WhitenControls();
    m_password->SetFocus();
}

CGetExportPasswordDlg::~CGetExportPasswordDlg()
{
    SecureClear(m_choice.password);
}

// Validate compares the two entries and gives 0 or the number of a message. The confirmation is
// wiped right after it, as neither outcome needs it again. After a refusal both edits keep their
// text and the focus returns to the first.
void CGetExportPasswordDlg::OnOK()
{
    std::wstring password = m_password->GetValue().ToStdWstring();
    std::wstring confirm = m_confirm->GetValue().ToStdWstring();
    const int message = ExportPasswordModel::Validate(password, confirm);
    SecureClear(confirm);
    if (message != 0) {
        SecureClear(password);
        ShowMessage(message);
        m_password->SetFocus();
        return;
    }
    // As in the import dialog, an earlier password is wiped before the new choice replaces it.
    SecureClear(m_choice.password);
    m_choice = m_model.Choice(std::move(password), m_attachments->GetValue());
    m_password->ChangeValue(wxEmptyString);
    m_confirm->ChangeValue(wxEmptyString);
    Finish(wxID_OK);
}

// Hands over password and flag together and resets m_choice to its defaults.
ExportPasswordChoice CGetExportPasswordDlg::TakeChoice()
{
    return std::exchange(m_choice, {});
}

// Has two layouts: an archive summary gets a table of counts, a line of totals and a short list,
// while the other forms get one tall list. In those forms m_counts and m_recordsLine stay null, so
// callers of their getters must test for that.
CConfirmationDlg::CConfirmationDlg(wxWindow* parent, const ImportSummaryModel& model)
    : CTarnDialogEx(parent, wxID_ANY, model.Caption())
{
    const bool summary = model.GetForm() == ImportSummaryModel::Form::ArchiveSummary;
    SetClientSize(ConvertDialogToPixels(wxSize(259, 228)));
    m_prompt = Label(this, model.Prompt(), Units(7, 6, 206, 25), wxST_NO_AUTORESIZE);
    wxArrayString names;
    for (const std::wstring& name : model.Names())
        names.Add(name);
    // The model sorts the names; a sorted list box would sort them again by
    // another rule.
    if (summary) {
        const wxRect table = Units(7, 32, 244, 76);
        m_counts = new wxListCtrl(this, wxID_ANY, table.GetPosition(), table.GetSize(),
                                  wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
        m_counts->AppendColumn(L"Items", wxLIST_FORMAT_LEFT, 100);
        for (const wchar_t* column : {L"Input", L"Added", L"Updated"})
            m_counts->AppendColumn(column, wxLIST_FORMAT_CENTRE, 65);
        for (const ImportSummaryModel::Row& row : model.Rows()) {
            const long index = m_counts->InsertItem(m_counts->GetItemCount(), row.item);
            // Column 0 holds the item's name, so cell c goes into column c + 1: cells[1] lands
            // under "Added". A row must have three cells.
            for (int c = 0; c < 3; ++c)
                m_counts->SetItem(index, c + 1, row.cells[std::size_t(c)]);
        }
        std::wstring line = model.RecordsLine();
        // The skipped text joins the same label after a space, and only when there is some.
        if (const std::wstring skipped = model.SkippedLine(); !skipped.empty())
            line += L" " + skipped;
        m_recordsLine = Label(this, line, Units(8, 115, 242, 13), wxST_NO_AUTORESIZE);
        const wxRect list = Units(7, 131, 244, 68);
        m_names = new wxListBox(this, wxID_ANY, list.GetPosition(), list.GetSize(), names, wxLB_SINGLE);
    } else {
        const wxRect list = Units(7, 32, 244, 167);
        m_names = new wxListBox(this, wxID_ANY, list.GetPosition(), list.GetSize(), names, wxLB_SINGLE);
    }
    const wxRect yes = Units(144, 207, 50, 14);
    m_yes = new wxButton(this, wxID_YES, L"Yes", yes.GetPosition(), yes.GetSize());
    // Without Yes, the other button is the only one shown and becomes the default, so Enter closes
    // the dialog.
    m_yes->Show(model.ShowsYes());
    const wxRect no = Units(201, 207, 50, 14);
    m_no = new wxButton(this, wxID_NO, model.NoButtonText(), no.GetPosition(), no.GetSize());
    (model.ShowsYes() ? m_yes : m_no)->SetDefault();
    m_yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(wxID_YES); });
    m_no->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { End(wxID_NO); });
    // Escape ends the dialog as No, so dismissing the question never counts as agreeing to it.
    SetEscapeId(wxID_NO);
    WhitenControls();
}

// The code becomes ShowModal's result, which ConfirmDuplicates compares with wxID_YES.
void CConfirmationDlg::End(int code)
{
    Finish(code);
}
