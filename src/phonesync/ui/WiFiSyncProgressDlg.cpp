#include "phonesync/ui/WiFiSyncProgressDlg.h"

#include <wx/gauge.h>
#include <wx/stattext.h>

#include "app/ui/AppResources.h"
#include "app/ui/WindowRegistry.h"

namespace {

constexpr int kTimerId = 1175;

// Where the window goes: over the middle of the main window while it shows.
void PlaceWindow(wxTopLevelWindow& window)
{
    auto* frame = CWindowRegistry::Get().Find(kMainFrameWindowId);
    if (frame == nullptr || !frame->IsShown() || frame->IsBeingDeleted()) {
        window.CentreOnScreen();
        return;
    }
    const wxRect outer = frame->GetScreenRect();
    const wxSize size = window.GetSize();
    window.Move(outer.x + (outer.width - size.x) / 2, outer.y + (outer.height - size.y) / 2);
}

} // namespace

CWiFiSyncProgressDlg::CWiFiSyncProgressDlg(const SyncProgressModel& model)
    : CTarnDialogEx(nullptr, wxID_ANY, model.Title(), wxDefaultPosition, wxDefaultSize, wxCAPTION),
      m_session(model.Session()), m_timer(this, kTimerId)
{
    if (const wxFont& font = CAppResources::Get().GetFont(8); font.IsOk())
        SetFont(font);
    // The layout in dialog units of the 8-point font.
    const auto dlu = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto dluSize = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
    // Three lines of text: the long first line of the old-handheld text
    // wraps with the fonts found here.
    SetClientSize(dluSize(243, 56));
    m_text = new wxStaticText(this, kTextId, model.Text(), dlu(7, 4), dluSize(224, 24), wxST_NO_AUTORESIZE);
    m_gauge = new wxGauge(this, kGaugeId, 100, dlu(7, 35), dluSize(224, 10), wxGA_HORIZONTAL);
    WhitenControls();
    PlaceWindow(*this);
    Bind(wxEVT_TIMER, &CWiFiSyncProgressDlg::OnTimer, this, kTimerId);
    // Closing it ends nothing: the sync goes on, and later events find no window.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    m_timer.Start(kPulseMs);
}

CWiFiSyncProgressDlg::~CWiFiSyncProgressDlg()
{
    m_timer.Stop();
}

void CWiFiSyncProgressDlg::SetText(const wxString& text)
{
    m_text->SetLabel(text);
}

wxString CWiFiSyncProgressDlg::GetText() const
{
    return m_text->GetLabel();
}

void CWiFiSyncProgressDlg::OnTimer(wxTimerEvent&)
{
    // A sign of activity, not of progress.
    m_gauge->Pulse();
    ++m_pulses;
}

void CWiFiSyncProgressView::ShowText(const std::wstring& text)
{
    if (m_window)
        m_window->SetText(text);
}

void CWiFiSyncProgressView::ShowTitle(const std::wstring& title)
{
    if (m_window)
        m_window->SetTitle(title);
}

void CWiFiSyncProgressView::Close()
{
    if (m_window && !m_window->IsBeingDeleted()) {
        m_window->Hide();
        m_window->Destroy();
    }
}

std::unique_ptr<ISyncProgressView> MakeWiFiSyncProgressView(const SyncProgressModel& model)
{
    auto* window = new CWiFiSyncProgressDlg(model);
    window->Show();
    return std::make_unique<CWiFiSyncProgressView>(window);
}
