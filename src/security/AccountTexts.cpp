/*
 * Puts account state into words and asks the service again whether the account is activated. The
 * text functions only compute, while the recheck calls the service and reports a failed check in a
 * message box.
 */
#include "security/AccountTexts.h"

#include <algorithm>

#include "security/Activation.h"
#include "controls/StringTable.h"
#include "cloud/CloudClient.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/UIServices.h"
#include "security/UnlockAttempt.h"

std::wstring SyncMethodText(int syncMethod)
{
    switch (syncMethod) {
    case 1:
        return L"Cloud Sync";
    case 2:
        return L"WiFi Sync";
    case 3:
        return L"No Sync";
    default:
        return L"Not Set";
    }
}

std::wstring CopyrightNotice()
{
    // A clock set to 2015 gives "2016-2016", so the range never runs backwards.
    const auto year = std::max<std::int64_t>(NowLocal().year, 2016);
    return L"Copyright \u00A9 2016-" + std::to_wstring(year) + L" Fernhollow. All rights reserved.";
}

ActivationCheck RecheckActivation()
{
    bool resetPassword = false;
    int syncMethod = 0;
    const int code = GetCloudClient()->CheckUser(resetPassword, syncMethod).code;
    // Not verified is a real answer from the service, so it returns before the failure message and
    // leaves the person waiting.
    if (code == kAuthEmailNotVerified)
        return ActivationCheck::Waiting;
    // No reply, an HTTP status or a refusal says nothing of the activation.
    if (IsAcceptingAuthCode(code))
        return ActivationCheck::Activated;
    LogPrintf("Activation: the account check failed (%d)", code);
    GetUIServices()->ShowMessageText(kActivationCheckFailedText, std::wstring(kApplicationTitle), UIButtons::Ok);
    return ActivationCheck::Failed;
}
