#pragma once

#include <chrono>
#include <string_view>

// The close of the main window, without windows.
enum class CloseKind {
    Asked,     // close box, Exit, the updater: edits are asked about
    Discarding // after a cancelled unlock or password update: edits go unasked
};
enum class CloseOutcome {
    Refused,  // the window stays
    Closed,   // widths saved, backup made when due, window destroyed
    Abandoned // a worker outlived the wait: the process ends without
              // destroying what it uses and without a backup
};

inline constexpr std::chrono::milliseconds kCloudSyncCloseWait{5000};
inline constexpr std::wstring_view kImportRunningText = L"Please wait until the import has finished.";

class ICloseHost {
public:
    virtual ~ICloseHost() = default;
    virtual bool CanLeaveCurrentView() = 0;
    virtual void SavePaneWidths() = 0;
    virtual void HideWindow() = 0;
    virtual void MakeBackup() = 0;
    virtual void DestroyWindow() = 0;
    virtual void EndProcessNow() = 0;
};

CloseOutcome RunMainWindowClose(ICloseHost& host, CloseKind kind,
                                std::chrono::milliseconds syncWait = kCloudSyncCloseWait);
