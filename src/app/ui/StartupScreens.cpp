/*
 * Registers a screen whose maker builds the start-up progress window with the opening text for the
 * stored account e-mail.
 */
#include "app/ui/StartupScreens.h"

#include "app/StartupSequence.h"
#include "controls/ui/ProgressDlg.h"
#include "controls/ui/ScreenRegistry.h"
#include "prefs/AppPrefMgr.h"

void RegisterStartupScreens()
{
    RegisterScreen("startup-progress", [] {
        auto* window = new CProgressDlg(CProgressDlg::StartupTitle());
        window->SetText(OpeningVaultText(CAppPrefMgr::GetInstance()->GetAccountEmail()));
        return window;
    });
}
