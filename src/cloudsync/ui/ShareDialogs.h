#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/ui/TarnDialogEx.h"
#include "controls/ui/TwoLineListbox.h"
#include "cloudsync/ShareDialogModels.h"

class CColorBGButton;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxRadioButton;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

// Asks the sender for the recipient's address and the share password (typed
// twice), and whether the password goes to the recipient by e-mail. Keeps
// its fields after closing until the caller takes them.
class GetShareInfoDlg : public CTarnDialogEx {
public:
    enum {
        kEmailId = 1131,
        kPasswordId = 1132,
        kConfirmId = 1133,
        kSendPasswordId = 1134,
        kChoiceGroupId = 1279,
        kShareAllId = 1128,
        kShareViewId = 1129,
        kShareSelectedId = 1130,
        kOfflineNoticeId = 1317,
    };

    GetShareInfoDlg(bool hideChoice, wxWindow* parent);
    GetShareInfoDlg(const ShareInfoModel& model, wxWindow* parent);
    ~GetShareInfoDlg() override;

    // OK: shows why the input is refused, or ends the dialog.
    void OnOK();
    // After OK: the fields (the caller wipes the passwords).
    ShareInfoFields TakeFields();

    wxTextCtrl* GetEmailEdit() const { return m_email; }
    wxTextCtrl* GetPasswordEdit() const { return m_password; }
    wxTextCtrl* GetConfirmEdit() const { return m_confirm; }
    wxCheckBox* GetSendPasswordBox() const { return m_sendPassword; }
    wxStaticText* GetOfflineNotice() const { return m_offlineNotice; }

private:
    ShareInfoModel m_model;
    wxTextCtrl* m_email = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxTextCtrl* m_confirm = nullptr;
    wxRadioButton* m_choices[3] = {};
    wxCheckBox* m_sendPassword = nullptr;
    wxStaticText* m_offlineNotice = nullptr;
    ShareInfoFields m_fields;
};

// Asks the recipient for the password of a received share. OK takes the
// edit as it is, an empty password too.
class CSharePasswordDlg : public CTarnDialogEx {
public:
    enum { kPasswordId = 1140 };

    explicit CSharePasswordDlg(wxWindow* parent);
    ~CSharePasswordDlg() override;

    void OnOK();
    // After OK: the password (the caller wipes it).
    std::wstring TakePassword();

    wxTextCtrl* GetPasswordEdit() const { return m_password; }

private:
    wxTextCtrl* m_password = nullptr;
    std::wstring m_accepted;
};

// Tells that records were shared with the person: "Import now" (OK) or
// "Import later" (Cancel).
class CSharedRecordsAlert : public CTarnDialogEx {
public:
    enum { kTextId = 1141 };
    explicit CSharedRecordsAlert(wxWindow* parent);
};

// The received shares: "sender (count)" over the time each was sent.
class CSharesListbox : public CTwoLineListbox {
public:
    CSharesListbox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    void SetModel(const SharedSummaryModel* model);

    wxString GetFirstLineText(size_t row) const override;
    wxString GetSecondLineText(size_t row) const override;

private:
    const SharedSummaryModel* m_model = nullptr;
};

// The list of received shares with the titles of the selected one, and the
// buttons "Import now", "Import later" and "Don't import".
class CSharedSummaryDlg : public CTarnDialogEx {
public:
    enum {
        kSharesId = 1137,
        kTitlesId = 1022,
        kImportNowId = 1135,
        kImportLaterId = 1136,
        kDontImportId = 1139,
    };

    CSharedSummaryDlg(wxWindow* parent, ISharedSummaryActions& actions);
    ~CSharedSummaryDlg() override;

    // Copies the shares into the dialog; before it is shown.
    void SetShares(const std::vector<ReceivedShare>& shares);
    // True once a share has been stored in the vault.
    bool GetImported() const;
    const SharedSummaryModel* GetModel() const { return m_model.get(); }

    void SelectShare(int row);
    void OnImportNow();
    void OnDontImport();

    CSharesListbox* GetSharesList() const { return m_shares; }
    wxListBox* GetTitlesList() const { return m_titles; }

private:
    void ShowModel();

    ISharedSummaryActions& m_actions;
    std::unique_ptr<SharedSummaryModel> m_model;
    CSharesListbox* m_shares = nullptr;
    wxListBox* m_titles = nullptr;
};
