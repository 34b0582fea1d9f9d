#pragma once

#include <wx/panel.h>

#include "app/Navigation.h"
#include "controls/ui/ResourceImage.h"

class CIconListBox;
class CSyncInfoView;
class CMainFrame;

// The navigation column: the eleven entries, then the account panel and the
// sync status strip. It holds the navigation mode of the main window.
class CAnchorPane final : public wxPanel {
public:
    enum { kEntryListId = 1000 };

    CAnchorPane(wxWindow* parent, CMainFrame& frame, CNavigationModel& navigation);

    // Once, after the columns are built: images, entries, the first selected.
    void FillEntries();
    int GetNavMode() const { return m_navigation.GetNavMode(); }
    // Also stored in key65.
    void SetNavMode(int mode) { m_navigation.SetNavMode(mode); }
    void SelectCurrentMode();
    int GetMinimumHeight() const;

    // The strip while a sync runs (disabled) and after it.
    void ShowSyncInProgress();
    void ShowSyncFinished();
    void RefreshAccountInfo();

    // What choosing entry `index` does (tests call it as a click would).
    void ChooseEntry(int index);

    CIconListBox* GetEntryList() const { return m_entries; }
    wxWindow* GetAccountPanel() const { return m_accountPanel; }
    CSyncInfoView* GetSyncStrip() const { return m_syncStrip; }

private:
    void OnSize(wxSizeEvent& event);

    CMainFrame& m_frame;
    CNavigationModel& m_navigation;
    CIconListBox* m_entries = nullptr;
    wxWindow* m_accountPanel = nullptr;
    CSyncInfoView* m_syncStrip = nullptr;
    CResourceImageList m_images{32};
    CResourceImageList m_selectedImages{32};
};
