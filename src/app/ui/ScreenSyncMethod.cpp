/*
 * Switches the sync method for a limited time and puts the earlier one back, either when the
 * object goes or, once a window is kept, when that window is destroyed.
 */
#include "app/ui/ScreenSyncMethod.h"

#include <wx/window.h>

#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

CScreenSyncMethod::CScreenSyncMethod(int method)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    m_previous = prefs->GetSyncMethod();
    prefs->SetSyncMethod(method);
}

CScreenSyncMethod::~CScreenSyncMethod()
{
    if (!m_kept)
        CAppPrefMgr::GetInstance()->GetPrefs()->SetSyncMethod(m_previous);
}

void CScreenSyncMethod::KeepFor(wxWindow* window)
{
    // With no window m_kept stays false, so the destructor still restores.
    if (window == nullptr)
        return;
    m_kept = true;
    // The destroy event of each child passes the window too.
    window->Bind(wxEVT_DESTROY, [window, previous = m_previous](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == window)
            CAppPrefMgr::GetInstance()->GetPrefs()->SetSyncMethod(previous);
    });
}
