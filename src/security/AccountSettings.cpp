/*
 * Supplies the account page with its texts and carries out its actions. The sync method decides
 * both the button's caption and what LogoutOrReset does, and the offline preference decides the
 * state and link texts. The texts are a snapshot, so they have to be read again after
 * ToggleOfflineMode.
 */
#include "security/AccountSettings.h"

#include "cloud/CloudClient.h"
#include "platform/ProgramSettings.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "security/SettingsHost.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

} // namespace

std::wstring AccountSyncText(int syncMethod)
{
    // An unlisted method gives an empty text.
    switch (syncMethod) {
    case 1:
        return L"Cloud Sync";
    case 2:
        return L"Local Wifi Sync";
    case 3:
        return L"No Sync";
    default:
        return {};
    }
}

AccountPageTexts ReadAccountPageTexts()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const int method = prefs->GetSyncMethod();
    AccountPageTexts texts;
    texts.button = method == kSyncMethodCloud ? L"Logout" : L"Reset";
    // With no current database the email stays empty.
    if (const auto db = GetCurrentDatabase())
        texts.email = AnsiToWide(db->GetUserNameText());
    texts.syncMethod = AccountSyncText(method);
    texts.offlineRow = method != kSyncMethodCloud;
    const bool offline = prefs->GetOfflineMode() != 0;
    texts.offlineState = offline ? L"On" : L"Off";
    // The link names the opposite of the current state: "On" goes with "Turn Off ".
    texts.offlineLink = offline ? L"Turn Off " : L"Turn On ";
    return texts;
}

void LogoutOrReset(ISettingsHost& host)
{
    // The same test as for the caption in ReadAccountPageTexts; the two must change together.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() == kSyncMethodCloud)
        host.Logout();
    else
        host.ResetApplication();
}

void ToggleOfflineMode()
{
    CWaitCursorScope wait;
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // Any nonzero mode counts as on and becomes 0.
    prefs->SetOfflineMode(prefs->GetOfflineMode() != 0 ? 0 : 1);
    // The client stores what the service answers.
    bool resetPassword = false;
    int syncMethod = 0;
    (void)GetCloudClient()->CheckUser(resetPassword, syncMethod);
}

std::wstring WebClientAddress()
{
    return GetProgramSettings()->webClientUrl;
}
