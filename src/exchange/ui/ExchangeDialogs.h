#pragma once

#include <functional>
#include <string>

#include "controls/ui/TarnDialogEx.h"
#include "exchange/ImportSummaryModel.h"
#include "exchange/PasswordDialogModels.h"

class wxButton;
class wxCheckBox;
class wxListBox;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

// Asks for the password of a file being imported. With a check set, a
// refused password keeps the dialog open with the whole text selected;
// without one the caller checks the password it reads back.
class CGetImportPasswordDlg : public CTarnDialogEx {
public:
    // 0 accepts; any other value is the message that tells why not.
    using Check = std::function<int(std::wstring_view password, bool overwrite)>;

    CGetImportPasswordDlg(wxWindow* parent, const std::wstring& prompt, bool showOverwrite, Check check = {});
    ~CGetImportPasswordDlg() override;

    // OK: 85 for an empty password, else the check's answer; ends the
    // dialog when accepted.
    void OnOK();
    // After OK: the typed password (the caller wipes it) and the box.
    std::wstring TakePassword();
    bool Overwrite() const { return m_overwrite; }

    wxTextCtrl* GetPasswordEdit() const { return m_password; }
    wxCheckBox* GetOverwriteBox() const { return m_overwriteBox; }
    wxStaticText* GetPromptText() const { return m_prompt; }

private:
    wxTextCtrl* m_password = nullptr;
    wxCheckBox* m_overwriteBox = nullptr;
    wxStaticText* m_prompt = nullptr;
    Check m_check;
    std::wstring m_accepted;
    bool m_overwrite = false;
};

// Asks for the new password of an export and its confirmation; in archive
// mode without "Include Attachments".
class CGetExportPasswordDlg : public CTarnDialogEx {
public:
    CGetExportPasswordDlg(wxWindow* parent, bool archiveMode);
    ~CGetExportPasswordDlg() override;

    // OK: shows why the password is refused, or ends the dialog.
    void OnOK();
    // After OK: the password (the caller wipes it) and the attachments flag.
    ExportPasswordChoice TakeChoice();

    wxTextCtrl* GetPasswordEdit() const { return m_password; }
    wxTextCtrl* GetConfirmEdit() const { return m_confirm; }
    wxCheckBox* GetAttachmentsBox() const { return m_attachments; }

private:
    ExportPasswordModel m_model;
    wxTextCtrl* m_password = nullptr;
    wxTextCtrl* m_confirm = nullptr;
    wxCheckBox* m_attachments = nullptr;
    ExportPasswordChoice m_choice;
};

// The duplicates to delete (Yes/No), the records a text import added, or
// the summary of an archive import (counts and the names imported).
class CConfirmationDlg : public CTarnDialogEx {
public:
    CConfirmationDlg(wxWindow* parent, const ImportSummaryModel& model);

    wxStaticText* GetPromptText() const { return m_prompt; }
    wxListBox* GetNamesList() const { return m_names; }
    wxListCtrl* GetCountsList() const { return m_counts; }
    wxStaticText* GetRecordsLine() const { return m_recordsLine; }
    wxStaticText* GetSkippedLine() const { return m_skippedLine; }
    wxButton* GetYesButton() const { return m_yes; }
    wxButton* GetNoButton() const { return m_no; }

private:
    void End(int code);

    wxStaticText* m_prompt = nullptr;
    wxListBox* m_names = nullptr;
    wxListCtrl* m_counts = nullptr;
    wxStaticText* m_recordsLine = nullptr;
    wxStaticText* m_skippedLine = nullptr;
    wxButton* m_yes = nullptr;
    wxButton* m_no = nullptr;
};
