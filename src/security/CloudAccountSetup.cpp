/*
 * Checks the vault's account with the service before a switch to cloud sync and runs the sign-up
 * when there is none.
 */
#include "security/CloudAccountSetup.h"

#include "controls/StringTable.h"
#include "cloud/HttpErrors.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"

bool PrepareCloudAccount(const CloudAccountServices& services)
{
    bool resetPassword = false;
    int syncMethod = 0;
    LoginResult check;
    {
        CWaitCursorScope wait;
        check = services.cloud->CheckUser(resetPassword, syncMethod);
    }
    // Tested before the reachability check, so a 503 gets its own HTTP error text.
    if (check.code >= 400 && check.code <= 599) {
        ShowHttpError(check.code);
        return false;
    }
    if (check.code < 1 || !check.fromServer) {
        LogPrintf("Switch to cloud: the account check did not reach the service (%d)", check.code);
        (void)GetUIServices()->ShowMessageText(kCloudUnreachableText, std::wstring(kApplicationTitle), UIButtons::Ok);
        return false;
    }
    // Any other answer from the service counts as an existing account.
    if (check.code != kAuthNoAccount)
        return true;
    return services.runSignUpDialog && services.runSignUpDialog();
}
