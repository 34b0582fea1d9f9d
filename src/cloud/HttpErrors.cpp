/*
 * Turns an HTTP error status into words for the person and shows them in one box. HttpErrorText
 * chooses the text from the status and the set-up flag alone; ShowHttpError reads that flag from
 * the preferences and shows no box when no text comes back.
 */
#include "cloud/HttpErrors.h"

#include <cwchar>

#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "platform/UIServices.h"

namespace {

std::wstring WithStatus(const wchar_t* format, int status)
{
    wchar_t text[128];
    std::swprintf(text, std::size(text), format, status);
    return text;
}

} // namespace

std::optional<std::wstring> HttpErrorText(int status, bool setupComplete)
{
    // Tested ahead of the 4xx range, so 401 is told even once set-up is complete, when 404 or 429
    // gives nothing.
    if (status == 401)
        return L"Unauthorised access.";
    if (status >= 400 && status <= 499) {
        if (setupComplete)
            return std::nullopt;
        if (status == 403)
            return L"Cannot sign in due to a BLOCK. Please try later, or contact support if the problem persists.";
        if (status == 429)
            return L"Cannot sign in due to temporary RATE LIMITING. Please try again after 60 minutes.";
        return WithStatus(L"Invalid request. [%d]", status);
    }
    if (status >= 500 && status <= 599)
        return WithStatus(setupComplete ? L"App is currently OFFLINE. Please try later. [%d]"
                                        : L"Server error. Please try later. [%d]",
                          status);
    // Any status outside 400 to 599 ends here, 200 and 0 included, so ask only about failures.
    return WithStatus(L"Unknown error. [%d]", status);
}

void ShowHttpError(int status)
{
    const bool setupComplete = CAppPrefMgr::GetInstance()->GetPrefs()->GetSetupComplete() != 0;
    if (const auto text = HttpErrorText(status, setupComplete))
        GetUIServices()->ShowMessageText(*text, {}, UIButtons::Ok);
}
