#pragma once

#include <memory>
#include <string>

#include <wx/dialog.h>

#include "platform/UIServices.h"
#include "security/UnlockAttempt.h"

class CColorBGButton;
class CPasswordEdit;
class CPatternLockCtrl;
class wxGenericHyperlinkCtrl;
class wxNotebook;
class wxStaticText;

enum class UnlockSheetResult { Ok, Cancel, Quit };

// The modal sheet between the person and the records: the master password
// on its "TEXT" page or the pattern on its "PATTERN" page, checked by one
// CUnlockAttempt each. Ends with OK only after an attempt succeeded; an
// attempt may also end the program (Quit).
class CUnlockDlg : public wxDialog {
public:
    using ServicesMaker = std::function<CUnlockAttempt::Services(UIWindowId sheet, bool hasMainWindow)>;

    // Without a maker, the program's services.
    explicit CUnlockDlg(wxWindow* parent, bool resetMode = false, ServicesMaker makeServices = {});
    ~CUnlockDlg() override;

    UnlockSheetResult RunModal();
    // What the sheet ended with (also when it was shown without a modal loop).
    UnlockSheetResult GetResult() const;

    // The OK command: an attempt with the typed password on the text page,
    // nothing on the pattern page.
    void OnOK();
    UnlockPage GetActivePage() const;
    bool IsBusy() const { return m_busy; }

    wxNotebook* GetNotebook() const { return m_notebook; }
    CPasswordEdit* GetPasswordEdit() const { return m_password; }
    CPatternLockCtrl* GetPatternCtrl() const { return m_pattern; }
    CColorBGButton* GetOkButton() const { return m_ok; }
    CColorBGButton* GetCancelButton() const { return m_cancel; }
    wxStaticText* GetAttemptsLabel(UnlockPage page) const;
    wxGenericHyperlinkCtrl* GetForgotLink(UnlockPage page) const;
    wxStaticText* GetResetNotice(UnlockPage page) const;
    wxStaticText* GetWaitNotice(UnlockPage page) const { return m_pages[static_cast<int>(page)].waitNotice; }
    // The attempts label of both pages; revealed for the rest of the sheet's
    // life once `reveal` is given.
    void SetAttemptsLabel(const std::wstring& text, bool reveal);

private:
    struct Page {
        wxWindow* panel = nullptr;
        wxStaticText* email = nullptr;
        wxStaticText* resetNotice = nullptr;
        wxStaticText* attempts = nullptr;
        wxStaticText* waitNotice = nullptr;
        wxGenericHyperlinkCtrl* forgot = nullptr;
    };
    void ShowWaitNotice();

    wxWindow* BuildPage(UnlockPage which);
    void Place();
    void UpdateOk();
    void OnPageChanged();
    void OnPatternEntered();
    void Attempt(UnlockPage page, std::wstring entry);
    void Finish(UnlockPage page, const UnlockOutcome& outcome);
    void SetBusy(bool busy);
    void EndSheet(int code);
    void OnCharHook(wxKeyEvent& event);
    void OnClose(wxCloseEvent& event);

    bool m_resetMode = false;
    ServicesMaker m_makeServices;
    UIWindowId m_sheetId = 0;
    UIWindowId m_okId = 0;
    wxNotebook* m_notebook = nullptr;
    Page m_pages[2];
    CPasswordEdit* m_password = nullptr;
    CPatternLockCtrl* m_pattern = nullptr;
    CColorBGButton* m_ok = nullptr;
    CColorBGButton* m_cancel = nullptr;
    bool m_busy = false;
    bool m_limitReached = false;
    int m_endCode = wxID_CANCEL;
};

// Shows the sheet modally; the program's answer for start-up, the lock, a
// reset and a password change.
UnlockSheetResult RunUnlockSheet(wxWindow* owner, bool resetMode);
