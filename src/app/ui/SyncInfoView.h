#pragma once

#include <functional>

#include <wx/panel.h>

#include "app/SyncStatus.h"

class CSeparator;
class wxActivityIndicator;
class wxStaticText;

// The sync status strip under the account panel: the last sync time, or
// "Synchronizing..." with a running indicator while a sync runs. With cloud
// sync a click starts a sync.
class CSyncInfoView final : public wxPanel {
public:
    // `syncNow` runs on a click with cloud sync.
    CSyncInfoView(wxWindow* parent, std::function<void()> syncNow);

    void ShowSyncInProgress();
    void ShowLastSyncTime();

    const CSyncStripModel& GetModel() const { return m_model; }
    wxStaticText* GetStatusText() const { return m_status; }
    wxActivityIndicator* GetIndicator() const { return m_indicator; }
    // What a left click does (tests call it as the mouse would).
    void OnClick();

private:
    void UpdateControls();

    CSyncStripModel m_model;
    std::function<void()> m_syncNow;
    CSeparator* m_separator = nullptr;
    wxActivityIndicator* m_indicator = nullptr;
    wxStaticText* m_status = nullptr;
};
