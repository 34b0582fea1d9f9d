#include "security/AccountTexts.h"

#include <algorithm>

#include "app/Activation.h"
#include "cloud/CloudClient.h"
#include "platform/Clock.h"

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
    const auto year = std::max<std::int64_t>(NowLocal().year, 2016);
    return L"Copyright \u00A9 2016-" + std::to_wstring(year) + L" Fernhollow. All rights reserved.";
}

bool StillAwaitingActivation()
{
    bool resetPassword = false;
    int syncMethod = 0;
    return GetCloudClient()->CheckUser(resetPassword, syncMethod).code == kAuthEmailNotVerified;
}
