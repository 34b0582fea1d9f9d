#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The sync status strip without windows: its text, busy state and click.

// "Not Sync'd Yet" for 0, else the local time as "%b %d, %Y at %I:%M %p".
std::wstring LastSyncText(std::int64_t unixSeconds);

inline constexpr wchar_t kSynchronizingText[] = L"Synchronizing...";
inline constexpr wchar_t kSyncFailedText[] = L"Sync failed - last: ";

class CSyncStripModel {
public:
    CSyncStripModel();

    // Busy: "Synchronizing..."; the strip is disabled and animates.
    void ShowSyncInProgress();
    // Idle: the last sync time (key38) or "Not Sync'd Yet", after a sync
    // that failed since as that time of the past.
    void ShowLastSyncTime();

    bool IsBusy() const { return m_busy; }
    const std::wstring& GetText() const { return m_text; }

    // Only with cloud sync (key42 = 1, read at the event) does the strip take
    // clicks and show the hand.
    static bool TakesClicks();
    // With cloud sync: sets `refreshCloudViews` and runs `syncNow`. True when
    // it did.
    static bool OnClick(const std::function<void()>& syncNow);

private:
    bool m_busy = false;
    std::wstring m_text;
};
