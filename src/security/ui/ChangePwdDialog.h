#pragma once

#include <wx/dialog.h>

#include "platform/UIServices.h"
#include "security/ChangePassword.h"

class CColorBGButton;
class CPasswordEdit;
class CPatternLockCtrl;
class wxNotebook;
class wxStaticText;
class wxTextCtrl;

// "Change Password": a new text password on the "TEXT" page or a new
// pattern, drawn twice, on the "PATTERN" page. OK applies the page's
// password; once changed, a local backup is made and message 76 shown.
class CChangePwdDialog : public wxDialog {
public:
    CChangePwdDialog(wxWindow* parent, UnlockPage startPage = UnlockPage::Text);
    ~CChangePwdDialog() override;

    void OnOK();
    // What the pattern page does with a drawing; the grid tells it.
    void OnPatternDrawn();

    wxNotebook* GetNotebook() const { return m_notebook; }
    CPasswordEdit* GetPasswordEdit() const { return m_password; }
    CPasswordEdit* GetConfirmEdit() const { return m_confirm; }
    wxTextCtrl* GetTextHint() const { return m_textHint; }
    wxTextCtrl* GetPatternHint() const { return m_patternHint; }
    CPatternLockCtrl* GetPatternCtrl() const { return m_pattern; }
    wxStaticText* GetInstruction() const { return m_instruction; }
    const ChangePassword::CPatternPair& GetPatternPair() const { return m_pair; }

    // The pause after the first drawing, before the grid clears.
    static constexpr int kPauseMilliseconds = 500;

private:
    wxWindow* BuildTextPage(std::wstring_view notice);
    wxWindow* BuildPatternPage(std::wstring_view notice);
    bool ApplyText();
    bool ApplyPattern();
    void End(int code);

    UIWindowId m_id = 0;
    wxNotebook* m_notebook = nullptr;
    CPasswordEdit* m_password = nullptr;
    CPasswordEdit* m_confirm = nullptr;
    wxTextCtrl* m_textHint = nullptr;
    wxTextCtrl* m_patternHint = nullptr;
    CPatternLockCtrl* m_pattern = nullptr;
    wxStaticText* m_instruction = nullptr;
    ChangePassword::CPatternPair m_pair;
};
