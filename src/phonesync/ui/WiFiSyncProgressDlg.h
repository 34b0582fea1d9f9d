#pragma once

#include <memory>
#include <string>

#include <wx/timer.h>
#include <wx/weakref.h>

#include "controls/ui/TarnDialogEx.h"
#include "phonesync/SyncProgressModel.h"

class CColorBGButton;
class wxGauge;
class wxStaticText;

// The small window that shows what one phone sync is doing: the state text
// over a bar that runs endlessly, and after a failure a Close button in the
// bar's place. Modeless, on the window thread, opened and closed by
// CSyncProgressWindows.
class CWiFiSyncProgressDlg final : public CTarnDialogEx {
public:
    // Centred on the main window, or on the screen while that is not shown.
    explicit CWiFiSyncProgressDlg(const SyncProgressModel& model);
    ~CWiFiSyncProgressDlg() override;

    // Wraps the text to the width of its control and makes the window as
    // tall as the lines need.
    void SetText(const wxString& text);
    // The text as given, without the breaks of the wrapping.
    wxString GetText() const;
    // Stops the bar and offers to close the window.
    void ShowFailure();
    bool ShowsFailure() const { return m_failed; }
    int GetSession() const { return m_session; }
    std::uint64_t GetPulseCount() const { return m_pulses; }
    bool IsPulsing() const { return m_timer.IsRunning(); }

    static constexpr int kGaugeId = 1175;
    static constexpr int kTextId = 1176;
    static constexpr int kCloseId = 1177;
    static constexpr int kPulseMs = 25;

private:
    void OnTimer(wxTimerEvent& event);
    int CloseRowExtra() const;
    void PlaceCloseButton();

    int m_session;
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_text = nullptr;
    CColorBGButton* m_close = nullptr;
    bool m_failed = false;
    wxString m_fullText;
    SyncProgressLayout m_drawn;
    wxTimer m_timer;
    std::uint64_t m_pulses = 0;
};

// The view CSyncProgressWindows drives: the window while it exists. A window
// its user closed is simply not there any more.
class CWiFiSyncProgressView final : public ISyncProgressView {
public:
    explicit CWiFiSyncProgressView(CWiFiSyncProgressDlg* window) : m_window(window) {}
    void ShowText(const std::wstring& text) override;
    void ShowTitle(const std::wstring& title) override;
    void ShowFailure() override;
    void Close() override;

private:
    wxWeakRef<CWiFiSyncProgressDlg> m_window;
};

// Makes and shows a progress window for CSyncProgressWindows.
std::unique_ptr<ISyncProgressView> MakeWiFiSyncProgressView(const SyncProgressModel& model);

// The screenshot program's progress windows.
void RegisterPhoneSyncScreens();
