/*
 * Sends the person to the e-mail verification dialog while the stored auth status says the address
 * is not verified. One process-wide slot holds the dialog, and an empty slot falls back to a
 * message box.
 */
#include "security/Activation.h"

#include "controls/StringTable.h"
#include "cloud/CloudClient.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "platform/UIServices.h"

namespace {

std::function<void()>& ActivationDialog()
{
    static std::function<void()> showDialog;
    return showDialog;
}

void ShowExplanation()
{
    GetUIServices()->ShowMessageText(ActivationExplanation(CAppPrefMgr::GetInstance()->GetAccountEmail()),
                                     std::wstring(kApplicationTitle), UIButtons::Ok);
}

} // namespace

std::wstring ActivationExplanation(const std::wstring& email)
{
    std::wstring text = kActivationExplanation;
    // The template must keep its %s: without it find gives npos and replace throws.
    text.replace(text.find(L"%s"), 2, email);
    return text;
}

void SetActivationDialog(std::function<void()> showDialog)
{
    ActivationDialog() = std::move(showDialog);
}

void ShowActivationDialog()
{
    if (const auto& showDialog = ActivationDialog())
        showDialog();
    else
        ShowExplanation();
}

bool CheckActivation()
{
    // Reads the stored status, so no service is asked here.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetAuthStatus() != kAuthEmailNotVerified)
        return false;
    ShowActivationDialog();
    return true;
}
