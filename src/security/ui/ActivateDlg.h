#pragma once

#include <functional>

#include "controls/ui/TarnDialogEx.h"

class wxStaticText;

// Shown while the account's e-mail address is not verified: check again,
// resend the activation mail, or change the address on the web client.
class CActivateDlg final : public CTarnDialogEx {
public:
    enum { kTextId = 1124, kActivatedId = 1125, kResendId = 1126, kChangeEmailId = 1127 };

    // `startCloudSync` runs once the address is verified.
    CActivateDlg(wxWindow* parent, std::function<void()> startCloudSync);

    wxString GetExplanation() const;
    // "OK, I have activated": disabled while the service is asked; it stays
    // while the address is still not verified, else a cloud sync starts and
    // the dialog ends with OK. True when it ended.
    bool OnActivated();

private:
    std::function<void()> m_startCloudSync;
    wxString m_explanation;
    wxStaticText* m_text = nullptr;
};
