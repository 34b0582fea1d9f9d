#pragma once

#include <functional>

#include <wx/timer.h>

#include "controls/ui/TarnDialogEx.h"

class wxButton;

// Says that start-up or unlock waits for the cloud service and offers to go
// on offline. Ends with wxID_OK once the request finished, with wxID_CANCEL
// when the person chose to go on offline.
class CServiceWaitDlg final : public CTarnDialogEx {
public:
    explicit CServiceWaitDlg(std::function<bool()> finished);
    ~CServiceWaitDlg() override;

    wxButton* GetOfflineButton() const { return m_offline; }

    static constexpr int kPollMs = 50;

private:
    void OnTimer(wxTimerEvent& event);

    std::function<bool()> m_finished;
    wxDECLARE_CLASS(CServiceWaitDlg);
    wxButton* m_offline = nullptr;
    wxTimer m_timer;
};

// The program's wait window: a quick answer shows nothing; after
// `showAfterMs` the dialog appears. Installs itself with SetServiceWaitWindow.
void InstallServiceWaitWindow(int showAfterMs = 400);
