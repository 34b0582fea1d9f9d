/*
 * Builds the dialogs for sending and receiving shares and moves their input to the callers. The
 * two password dialogs copy what was typed into members on OK, empty their password edits, and
 * keep the result until a Take method moves it out; the destructors wipe what was never taken. The
 * summary dialog leaves its decisions to a SharedSummaryModel, and its lists are refilled from
 * that model after a change. Layout is in dialog units, so each constructor sets its font before
 * placing controls.
 */
#include "cloudsync/ui/ShareDialogs.h"

#include <utility>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "controls/ui/Buttons.h"
#include "controls/ui/ControlLook.h"
#include "platform/SecureMemory.h"
#include "platform/UIServices.h"

namespace {

wxStaticText* Label(wxWindow* parent, const wxString& text, const wxRect& r, long style = 0, wxWindowID id = wxID_ANY)
{
    return new wxStaticText(parent, id, text, r.GetPosition(), r.GetSize(), style);
}

wxTextCtrl* Edit(wxWindow* parent, wxWindowID id, const wxRect& r, long style, const wxString& hint)
{
    auto* edit = new wxTextCtrl(parent, id, wxEmptyString, r.GetPosition(), r.GetSize(), style);
    if (!hint.empty())
        edit->SetHint(hint);
    return edit;
}

// Moves the text out of an edit, so that a password does not stay in the control. ChangeValue,
// unlike SetValue, sends no text event.
std::wstring TakeValue(wxTextCtrl* edit)
{
    std::wstring value = edit->GetValue().ToStdWstring();
    edit->ChangeValue(wxEmptyString);
    return value;
}

} // namespace

GetShareInfoDlg::GetShareInfoDlg(bool hideChoice, wxWindow* parent)
    : GetShareInfoDlg(ShareInfoModel::ForProgram(hideChoice), parent)
{
}

GetShareInfoDlg::GetShareInfoDlg(const ShareInfoModel& model, wxWindow* parent)
    : CTarnDialogEx(parent, wxID_ANY, kShareDialogCaption), m_model(model)
{
    // Must come first: dialog units are measured from the current font, so a later change would
    // leave the controls sized for another one.
    SetFont(ControlFont(10));
    const int width = 220;
    // Top of the next row. The e-mail label is at 7 and its edit runs from 18 to 32, so adding 32
    // puts the next label at 39, 7 units below the edit.
    int y = 7;
    Label(this, L"Share with", Units(7, y, 206, 10));
    m_email = Edit(this, kEmailId, Units(7, y + 11, 206, 14), wxTE_PROCESS_ENTER, L"Email address");
    y += 32;
    Label(this, L"Set password", Units(7, y, 206, 10));
    m_password =
        Edit(this, kPasswordId, Units(7, y + 11, 206, 14), wxTE_PASSWORD | wxTE_PROCESS_ENTER, L"Set password");
    y += 32;
    Label(this, L"Confirm password", Units(7, y, 206, 10));
    m_confirm =
        Edit(this, kConfirmId, Units(7, y + 11, 206, 14), wxTE_PASSWORD | wxTE_PROCESS_ENTER, L"Confirm password");
    y += 29;
    Label(this, L"This password will be used to encrypt your shared records", Units(7, y, 206, 18), wxST_NO_AUTORESIZE);
    y += 21;
    // The choice of records; its callers always share what is selected.
    if (m_model.ShowsChoice()) {
        new wxStaticBox(this, kChoiceGroupId, wxEmptyString, Units(7, y, 206, 44).GetPosition(),
                        Units(7, y, 206, 44).GetSize());
        const wchar_t* texts[] = {L"Share all records", L"Share records in current view", L"Share selected records"};
        const int ids[] = {kShareAllId, kShareViewId, kShareSelectedId};
        // The hidden middle button does not move the row on, so the third takes its place: with y
        // at 121 the first button is at 129 and the other two are both at 141. wxRB_GROUP on the
        // first alone makes the three exclude each other.
        int row = y + 8;
        for (int i = 0; i < 3; ++i) {
            const wxRect r = Units(14, row, 190, 10);
            m_choices[i] =
                new wxRadioButton(this, ids[i], texts[i], r.GetPosition(), r.GetSize(), i == 0 ? wxRB_GROUP : 0);
            // The current view is not offered.
            if (i == 1)
                m_choices[i]->Hide();
            else
                row += 12;
        }
        // The pointers stay null when the choice is not shown, so this belongs inside the branch,
        // and OnOK tests each pointer before reading it.
        m_choices[ShareInfoModel::kInitialChoice]->SetValue(true);
        y += 50;
    }
    const wxRect box = Units(7, y, 206, 10);
    m_sendPassword = new wxCheckBox(this, kSendPasswordId, L"Send password in email", box.GetPosition(), box.GetSize());
    m_sendPassword->SetValue(m_fields.sendPasswordInEmail);
    y += 15;
    // The notice takes up its row even when hidden, so the dialog's height does not depend on
    // being offline.
    m_offlineNotice = Label(this, kShareOfflineNotice, Units(7, y, 206, 10), wxST_NO_AUTORESIZE, kOfflineNoticeId);
    wxFont semibold = GetFont();
    semibold.SetWeight(wxFONTWEIGHT_SEMIBOLD);
    m_offlineNotice->SetFont(semibold);
    m_offlineNotice->Show(m_model.ShowsOfflineNotice());
    y += 15;
    // Counted from the right edge: 220 - 7 - 120 - 6 puts Cancel at 87 to 147 and Share at 153 to
    // 213, with a gap of 6 and a margin of 7.
    const wxRect cancel = Units(width - 7 - 2 * 60 - 6, y, 60, 16);
    auto* cancelButton = new CColorBGButton(this, wxID_CANCEL, L"CANCEL", cancel.GetPosition(), cancel.GetSize(),
                                            look::kQuietFace, look::kQuietText);
    const wxRect ok = Units(width - 7 - 60, y, 60, 16);
    auto* okButton =
        new CColorBGButton(this, wxID_OK, L"SHARE", ok.GetPosition(), ok.GetSize(), look::kAccent, look::kAccentText);
    okButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    // The colour buttons cannot be the default one: Enter in an edit shares.
    for (wxTextCtrl* edit : {m_email, m_password, m_confirm})
        edit->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnOK(); });
    cancelButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); });
    // y is the top of the buttons, so 23 is their height of 16 and a margin of 7. Without the
    // choice y is 151 and the height 174; with it, 50 more.
    SetClientSize(ConvertDialogToPixels(wxSize(width, y + 23)));
    SetEscapeId(wxID_CANCEL);
    WhitenControls();
    m_email->SetFocus();
}

// Covers an accepted password that the caller never took.
GetShareInfoDlg::~GetShareInfoDlg()
{
    SecureClear(m_fields.password);
    SecureClear(m_fields.confirm);
}

// Works on a local copy and replaces m_fields only when the model accepts it, so refused input
// never reaches TakeFields.
void GetShareInfoDlg::OnOK()
{
    ShareInfoFields fields;
    fields.email = m_email->GetValue().ToStdWstring();
    fields.password = m_password->GetValue().ToStdWstring();
    fields.confirm = m_confirm->GetValue().ToStdWstring();
    fields.sendPasswordInEmail = m_sendPassword->GetValue();
    // Stands when no radio buttons were created; otherwise the selected button's index replaces
    // it.
    fields.choice = ShareInfoModel::kInitialChoice;
    for (int i = 0; i < 3; ++i)
        if (m_choices[i] != nullptr && m_choices[i]->GetValue())
            fields.choice = i;
    const ShareInfoModel::Verdict verdict = m_model.Check(fields);
    // The second copy has served its purpose once checked, so TakeFields hands out an empty
    // confirm.
    SecureClear(fields.confirm);
    if (verdict.message != 0) {
        SecureClear(fields.password);
        // The model decides whether the passwords must be typed again; the e-mail address stays in
        // its edit either way.
        if (verdict.clearPasswords) {
            m_password->ChangeValue(wxEmptyString);
            m_confirm->ChangeValue(wxEmptyString);
        }
        ShowMessage(verdict.message);
        return;
    }
    // Wiped before the assignment, which would otherwise drop a password kept from an earlier OK
    // without clearing its memory.
    SecureClear(m_fields.password);
    m_fields = std::move(fields);
    // From here the accepted password is held in m_fields and no longer in the edits.
    m_password->ChangeValue(wxEmptyString);
    m_confirm->ChangeValue(wxEmptyString);
    Finish(wxID_OK);
}

ShareInfoFields GetShareInfoDlg::TakeFields()
{
    ShareInfoFields taken = std::move(m_fields);
    // A move leaves the flag and the choice as they were and the strings unspecified; the reset
    // makes a second call return default fields.
    m_fields = {};
    return taken;
}

CSharePasswordDlg::CSharePasswordDlg(wxWindow* parent) : CTarnDialogEx(parent, wxID_ANY, kSharePasswordCaption)
{
    SetFont(ControlFont(8));
    SetClientSize(ConvertDialogToPixels(wxSize(186, 62)));
    Label(this, L"Enter password:", Units(7, 7, 172, 9));
    m_password = Edit(this, kPasswordId, Units(7, 18, 172, 13), wxTE_PASSWORD, {});
    // AddOkCancel's returned button gets OnOK, which must store the password before the dialog
    // ends.
    AddOkCancel(Units(74, 41, 50, 14), Units(129, 41, 50, 14))->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    WhitenControls();
    m_password->SetFocus();
}

// Wipes a password that was accepted but never taken.
CSharePasswordDlg::~CSharePasswordDlg()
{
    SecureClear(m_accepted);
}

void CSharePasswordDlg::OnOK()
{
    SecureClear(m_accepted);
    m_accepted = TakeValue(m_password);
    Finish(wxID_OK);
}

std::wstring CSharePasswordDlg::TakePassword()
{
    // Leaves an empty string behind, so the password is handed out once and a second call returns
    // nothing.
    return std::exchange(m_accepted, {});
}

CSharedRecordsAlert::CSharedRecordsAlert(wxWindow* parent) : CTarnDialogEx(parent, wxID_ANY, kSharedAlertCaption)
{
    SetFont(ControlFont(10));
    SetClientSize(ConvertDialogToPixels(wxSize(200, 62)));
    Label(this, kSharedAlertText, Units(7, 10, 186, 20), wxST_NO_AUTORESIZE | wxALIGN_CENTRE_HORIZONTAL, kTextId);
    // The pair is centred in the width of 200: 37 to 97 and 103 to 163, leaving 37 on each side.
    AddOkCancel(Units(37, 40, 60, 15), Units(103, 40, 60, 15), L"Import now", L"Import later");
    WhitenControls();
}

CSharesListbox::CSharesListbox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : CTwoLineListbox(parent, id, pos, size, wxBORDER_SIMPLE)
{
}

// The row count and the selection are copied here, while the row texts are read from the model
// when asked for. So call this again after every change to the model, and with null before the
// model is destroyed; null leaves an empty list without a selection.
void CSharesListbox::SetModel(const SharedSummaryModel* model)
{
    m_model = model;
    SetItemCount(m_model != nullptr ? m_model->RowCount() : 0);
    SetSelection(m_model != nullptr ? m_model->Selection() : wxNOT_FOUND);
    Refresh();
}

wxString CSharesListbox::GetFirstLineText(size_t row) const
{
    // The list's own count can lag behind the model's until the next SetModel, so a row past the
    // end gives an empty text instead of reading beyond the model.
    return m_model != nullptr && row < m_model->RowCount() ? wxString(m_model->RowTitle(row)) : wxString();
}

wxString CSharesListbox::GetSecondLineText(size_t row) const
{
    return m_model != nullptr && row < m_model->RowCount() ? wxString(m_model->RowDetail(row)) : wxString();
}

// Starts with a model of no shares, so that the other methods can use m_model without a null test
// even before SetShares. The actions are held by reference and must outlive the dialog.
CSharedSummaryDlg::CSharedSummaryDlg(wxWindow* parent, ISharedSummaryActions& actions)
    : CTarnDialogEx(parent, wxID_ANY, kSharedSummaryCaption), m_actions(actions),
      m_model(std::make_unique<SharedSummaryModel>(std::vector<ReceivedShare>{}, actions))
{
    SetFont(ControlFont(10));
    SetClientSize(ConvertDialogToPixels(wxSize(300, 190)));
    const wxRect shares = Units(7, 7, 140, 155);
    m_shares = new CSharesListbox(this, kSharesId, shares.GetPosition(), shares.GetSize());
    const wxRect titles = Units(153, 7, 140, 155);
    m_titles = new wxListBox(this, kTitlesId, titles.GetPosition(), titles.GetSize(), 0, nullptr, wxLB_SINGLE);
    const wxRect dont = Units(7, 169, 70, 15);
    new wxButton(this, kDontImportId, L"Don't import", dont.GetPosition(), dont.GetSize());
    const wxRect later = Units(153, 169, 68, 15);
    new wxButton(this, kImportLaterId, L"Import later", later.GetPosition(), later.GetSize());
    const wxRect now = Units(225, 169, 68, 15);
    auto* nowButton = new wxButton(this, kImportNowId, L"Import now", now.GetPosition(), now.GetSize());
    nowButton->SetDefault();

    m_shares->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { SelectShare(m_shares->GetSelection()); });
    // The titles are only to read.
    m_titles->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { m_titles->SetSelection(wxNOT_FOUND); });
    // Button events travel up to the dialog, so binding by id here needs no pointers to the
    // buttons.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnImportNow(); }, kImportNowId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDontImport(); }, kDontImportId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Finish(wxID_CANCEL); }, kImportLaterId);
    // Escape acts as "Import later": the dialog ends as cancelled and no request is made for the
    // shares.
    SetEscapeId(kImportLaterId);
    WhitenControls();
}

// Members are destroyed before the base class deletes the child windows, so without this the list
// would outlive the model it points to.
CSharedSummaryDlg::~CSharedSummaryDlg()
{
    // The list box draws from the model until it goes.
    m_shares->SetModel(nullptr);
}

void CSharedSummaryDlg::SetShares(const std::vector<ReceivedShare>& shares)
{
    // This frees the old model while the list still points to it; ShowModel must follow at once to
    // pass on the new one.
    m_model = std::make_unique<SharedSummaryModel>(shares, m_actions);
    ShowModel();
}

bool CSharedSummaryDlg::GetImported() const
{
    return m_model->Imported();
}

// The row goes to the model as it is, wxNOT_FOUND included. ShowModel then reads the selection
// back, so the list shows what the model settled on.
void CSharedSummaryDlg::SelectShare(int row)
{
    m_model->Select(row);
    ShowModel();
}

// The model makes the requests through the actions it was given, and its outcome decides between
// ending the dialog and showing the changed list.
void CSharedSummaryDlg::OnImportNow()
{
    if (m_model->ImportNow() == SharedSummaryModel::Outcome::Close)
        Finish(wxID_OK);
    else
        ShowModel();
}

void CSharedSummaryDlg::OnDontImport()
{
    // Closing ends with wxID_OK here too, so that result does not mean a share was stored;
    // GetImported tells.
    if (m_model->DontImport() == SharedSummaryModel::Outcome::Close)
        Finish(wxID_OK);
    else
        ShowModel();
}

// Brings both lists in line with the model; call it after each change to the model or its
// selection.
void CSharedSummaryDlg::ShowModel()
{
    m_shares->SetModel(m_model.get());
    wxArrayString titles;
    for (const std::wstring& title : m_model->Titles())
        titles.Add(title);
    // Set replaces the whole content, so no titles of the previously selected share remain.
    m_titles->Set(titles);
}
