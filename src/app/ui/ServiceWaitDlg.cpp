/*
 * Keeps the program responsive while a service request is pending, in two stages. The installed
 * function first runs a private event loop with nothing new on screen; if the request is still
 * open when that time is up, it shows a modal dialog that polls the same finished test. It returns
 * true when the request finished and false when the person went on offline before it did.
 */
#include "app/ui/ServiceWaitDlg.h"

#include <chrono>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "security/ServiceWait.h"
#include "controls/ui/AppResources.h"
#include "utility/AppUtility.h"

namespace {

constexpr int kServiceWaitTimerId = 1271;

// Runs events, with every window disabled, until `finished` holds or the
// time is up; true when it finished.
bool WaitQuietly(const std::function<bool()>& finished, int ms)
{
    if (finished())
        return true;
    // Lives until the return, so the windows work again before the dialog opens.
    const wxWindowDisabler disabled;
    wxGUIEventLoop loop;
    wxTimer poll;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Checked about every 50 ms, so a 400 ms wait ends at the first tick at or after 400 ms.
        if (finished() || std::chrono::steady_clock::now() >= until)
            loop.Exit();
    });
    poll.Start(CServiceWaitDlg::kPollMs);
    loop.Run();
    poll.Stop();
    return finished();
}

} // namespace

wxIMPLEMENT_CLASS(CServiceWaitDlg, wxDialog);

CServiceWaitDlg::CServiceWaitDlg(std::function<bool()> finished)
    : CTarnDialogEx(nullptr, wxID_ANY, wxString::FromUTF8(CAppUtility::GetInstance().GetProductVersionText()),
                    wxDefaultPosition, wxDefaultSize, wxCAPTION),
      m_finished(std::move(finished)), m_timer(this, kServiceWaitTimerId)
{
    if (const wxFont& font = CAppResources::Get().GetFont(10); font.IsOk())
        SetFont(font);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, kServiceWaitText), wxSizerFlags().Border(wxALL, FromDIP(12)));
    m_offline = new wxButton(this, wxID_CANCEL, kContinueOfflineText);
    sizer->Add(m_offline, wxSizerFlags().Right().Border(wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12)));
    SetSizerAndFit(sizer);
    WhitenControls();
    CentreOnScreen();
    SetEscapeId(wxID_CANCEL);
    Bind(wxEVT_TIMER, &CServiceWaitDlg::OnTimer, this, kServiceWaitTimerId);
    m_timer.Start(kPollMs);
}

CServiceWaitDlg::~CServiceWaitDlg()
{
    m_timer.Stop();
}

void CServiceWaitDlg::OnTimer(wxTimerEvent&)
{
    // Ticks begin in the constructor, before ShowModal, and EndModal is valid only inside the
    // modal loop; a tick passed over here is made good by the next.
    if (m_finished() && IsModal())
        EndModal(wxID_OK);
}

void InstallServiceWaitWindow(int showAfterMs)
{
    SetServiceWaitWindow([showAfterMs](const std::function<bool()>& finished) {
        if (WaitQuietly(finished, showAfterMs))
            return true;
        CServiceWaitDlg dialog(finished);
        // A request that finishes just as the offline button is pressed still counts as finished.
        return dialog.ShowModal() != wxID_CANCEL || finished();
    });
}
