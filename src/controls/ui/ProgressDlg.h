#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <wx/timer.h>

#include "controls/StartupProgress.h"
#include "controls/ui/TarnDialogEx.h"
#include "platform/UIServices.h"

class wxGauge;
class wxStaticText;

// A small window with a text and a bar that runs endlessly while long work
// goes on. It lives on the window thread; the work reaches it only through
// CProgressHandle.
class CProgressDlg final : public CTarnDialogEx {
public:
    // An empty title leaves the caption bar without text.
    explicit CProgressDlg(const wxString& title);
    ~CProgressDlg() override;

    // The product text with the version, the title at start-up.
    static wxString StartupTitle();

    void SetText(const wxString& text);
    wxString GetText() const;
    // How often the bar has moved.
    std::uint64_t GetPulseCount() const;

    // The bar moves every 25 ms.
    static constexpr int kPulseMs = 25;

private:
    void OnTimer(wxTimerEvent& event);

    wxGauge* m_gauge = nullptr;
    wxStaticText* m_text = nullptr;
    wxTimer m_timer;
    std::uint64_t m_pulses = 0;
};

// A progress window as seen from any thread: each handle makes its own
// window, texts are copied, Close works also before the window showed, and
// after Close every call does nothing.
class CProgressHandle final : public IStartupProgress {
public:
    // With the product text and version as the title, or none.
    explicit CProgressHandle(bool withTitle);
    ~CProgressHandle() override;

    void SetText(const std::wstring& text) override;
    void Close() override;

    // The window while it exists (window thread only), for tests and screens.
    CProgressDlg* GetWindow() const;

private:
    struct State {
        std::mutex mutex;
        bool closed = false;
        UIWindowId window = 0;
    };
    void RunOnWindowThread(std::function<void()> task);

    std::shared_ptr<State> m_state;
};
