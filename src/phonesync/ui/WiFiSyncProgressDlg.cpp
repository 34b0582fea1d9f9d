/*
 * Runs the small modeless window of one phone sync, and the view object through which it is
 * driven. The constructor builds the controls from the model's title and text, then SetText lays
 * everything out again for each new text. ShowFailure is a one-way change that swaps the running
 * bar for the Close button and repeats the layout. The view holds the window only weakly, so its
 * calls do nothing once the window is gone.
 */
#include "phonesync/ui/WiFiSyncProgressDlg.h"

#include <wx/arrstr.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "controls/ui/AppResources.h"
#include "controls/ui/Buttons.h"
#include "controls/ui/ControlLook.h"
#include "controls/ui/WindowRegistry.h"

namespace {

// Equals kGaugeId without a clash, because the timer's handler is bound to wxEVT_TIMER only.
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
    // Half the difference in size goes on each side: a 300 wide window over a frame at x 100, 800
    // wide, lands at 100 + 500 / 2 = 350. A window larger than the frame gets a negative offset
    // and overlaps it evenly.
    window.Move(outer.x + (outer.width - size.x) / 2, outer.y + (outer.height - size.y) / 2);
}

} // namespace

CWiFiSyncProgressDlg::CWiFiSyncProgressDlg(const SyncProgressModel& model)
    : CTarnDialogEx(nullptr, wxID_ANY, model.Title(), wxDefaultPosition, wxDefaultSize, wxCAPTION),
      m_session(model.Session()), m_timer(this, kTimerId)
{
    // Must come before the first conversion below, since dialog units are computed from the
    // window's current font.
    if (const wxFont& font = CAppResources::Get().GetFont(8); font.IsOk())
        SetFont(font);
    // Drawn in dialog units of the 8-point font for two lines of text; a text
    // that wraps to more makes the window taller.
    const auto dlu = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto dluSize = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
    const wxSize client = dluSize(243, 48);
    m_drawn = {dluSize(224, 16).y, dlu(7, 27).y, client.y};
    SetClientSize(client);
    m_text = new wxStaticText(this, kTextId, wxEmptyString, dlu(7, 4), dluSize(224, 16), wxST_NO_AUTORESIZE);
    m_gauge = new wxGauge(this, kGaugeId, 100, dlu(7, 27), dluSize(224, 10), wxGA_HORIZONTAL);
    m_close = new CColorBGButton(this, kCloseId, L"Close", wxDefaultPosition, wxDefaultSize, look::kQuietFace,
                                 look::kQuietText);
    m_close->Hide();
    m_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
    // Needs all three controls to exist, as the layout moves the bar and the button too. It also
    // settles the window's height, which PlaceWindow reads to centre it.
    SetText(model.Text());
    WhitenControls();
    PlaceWindow(*this);
    Bind(wxEVT_TIMER, &CWiFiSyncProgressDlg::OnTimer, this, kTimerId);
    // Closing it ends nothing: the sync goes on, and later events find no window.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
    m_timer.Start(kPulseMs);
    // Last, because it stops the timer started above; the model may have failed before its window
    // was made.
    if (model.Failed())
        ShowFailure();
}

CWiFiSyncProgressDlg::~CWiFiSyncProgressDlg()
{
    m_timer.Stop();
}

void CWiFiSyncProgressDlg::SetText(const wxString& text)
{
    m_fullText = text;
    // The unwrapped text goes in first, since Wrap writes its line breaks into the label itself,
    // where they are then counted. The '\0' turns off wxSplit's escape character, so a backslash
    // in the text stays an ordinary one. An empty line is measured as a "W" to keep its height.
    m_text->SetLabel(text);
    m_text->Wrap(m_text->GetClientSize().x);
    int needed = 0;
    for (const wxString& line : wxSplit(m_text->GetLabel(), '\n', '\0'))
        needed += m_text->GetTextExtent(line.empty() ? wxString(L"W") : line).y;
    const SyncProgressLayout fitted = FitSyncProgressText(m_drawn, needed);
    m_text->SetSize(m_text->GetSize().x, fitted.textHeight);
    m_gauge->Move(m_gauge->GetPosition().x, fitted.gaugeTop);
    SetClientSize(GetClientSize().x, fitted.clientHeight + (m_failed ? CloseRowExtra() : 0));
    PlaceCloseButton();
}

void CWiFiSyncProgressDlg::ShowFailure()
{
    if (m_failed)
        return;
    m_failed = true;
    m_timer.Stop();
    m_gauge->SetValue(0);
    m_gauge->Hide();
    m_close->Show();
    // Repeats the layout with m_failed now set, which adds the button's extra height to the
    // window.
    SetText(m_fullText);
}

int CWiFiSyncProgressDlg::CloseRowExtra() const
{
    // The button is taller than the bar whose place it takes.
    const int extra = m_close->GetBestSize().y - m_gauge->GetSize().y;
    return extra > 0 ? extra : 0;
}

void CWiFiSyncProgressDlg::PlaceCloseButton()
{
    const wxSize size = m_close->GetBestSize();
    const wxRect bar = m_gauge->GetRect();
    // The button ends flush with the bar's right edge. GetRight is the last pixel inside, hence
    // the + 1: a bar at x 10, 200 wide, gives 209 + 1 = 210, and an 80 wide button starts at 130.
    // The hidden bar still keeps its position and size for this.
    m_close->SetSize(bar.GetRight() + 1 - size.x, bar.GetTop(), size.x, size.y);
}

wxString CWiFiSyncProgressDlg::GetText() const
{
    return m_fullText;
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

void CWiFiSyncProgressView::ShowFailure()
{
    if (m_window)
        m_window->ShowFailure();
}

void CWiFiSyncProgressView::Close()
{
    if (m_window && !m_window->IsBeingDeleted()) {
        // Destroy deletes a top-level window only later, so hiding takes it off the screen at
        // once, and the check above avoids a second Destroy in between.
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
