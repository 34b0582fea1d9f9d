#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "phonesync/SyncEvents.h"

inline constexpr wchar_t kSyncProgressCaption[] = L"Sync progress";
inline constexpr wchar_t kSyncProgressDeviceTitle[] = L"Synchronizing with device";
inline constexpr wchar_t kSyncStartingText[] = L"Starting Sync...";

// The text the progress window shows for a session state, or nothing for a
// state that leaves the text as it is.
std::optional<std::wstring> SyncStateText(std::int32_t state);
// A state after which the sync does nothing more but end.
bool IsSyncFailureState(std::int32_t state);

// The progress window's layout in pixels. The text keeps the height it was
// drawn with unless its wrapped lines need more; the bar and the window's
// bottom then move down by the difference.
struct SyncProgressLayout {
    int textHeight = 0;
    int gaugeTop = 0;
    int clientHeight = 0;
};
SyncProgressLayout FitSyncProgressText(const SyncProgressLayout& drawn, int neededTextHeight);

// The progress window of one phone sync, without the window: it follows the
// events of its own session only and closes on that session's end.
class SyncProgressModel {
public:
    explicit SyncProgressModel(int session) : m_session(session) {}

    struct Change {
        bool text = false;
        bool title = false;
        bool close = false;
        bool failed = false; // the sync has failed: the bar stops, the window may be closed
    };
    // What the event changed; nothing for another session's event or once
    // the window has closed.
    Change Apply(const SyncEvent& event);

    int Session() const { return m_session; }
    const std::wstring& Text() const { return m_text; }
    const std::wstring& Title() const { return m_title; }
    bool Closed() const { return m_closed; }
    bool Failed() const { return m_failed; }

private:
    int m_session;
    std::wstring m_text = kSyncStartingText;
    std::wstring m_title = kSyncProgressCaption;
    bool m_closed = false;
    bool m_failed = false;
};

// A progress window as the windows' router drives it (on the window thread).
class ISyncProgressView {
public:
    virtual ~ISyncProgressView() = default;
    virtual void ShowText(const std::wstring& text) = 0;
    virtual void ShowTitle(const std::wstring& title) = 0;
    // Nothing moves any more; the person may close the window.
    virtual void ShowFailure() = 0;
    // The window goes; it may be gone already (closed by its user).
    virtual void Close() = 0;
};

// Subscribed to the phone sync controllers: opens one progress window per
// sync when the sync opens, hands each window the events of its own session
// and closes it at that session's end. An event of a session without a
// window (never opened, or already closed) is dropped.
class CSyncProgressWindows final : public ISyncObserver {
public:
    // Makes and shows the window for a model that has just opened.
    using MakeView = std::function<std::unique_ptr<ISyncProgressView>(const SyncProgressModel&)>;

    explicit CSyncProgressWindows(MakeView makeView) : m_makeView(std::move(makeView)) {}
    ~CSyncProgressWindows() override;

    void OnSyncEvent(const SyncEvent& event) override;
    // Shutdown: every window goes now.
    void CloseAll();
    std::size_t OpenCount() const { return m_windows.size(); }

private:
    struct Window {
        SyncProgressModel model;
        std::unique_ptr<ISyncProgressView> view;
    };

    MakeView m_makeView;
    std::map<int, Window> m_windows;
};
