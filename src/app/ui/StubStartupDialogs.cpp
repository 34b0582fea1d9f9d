/*
 * Runs the set-up steps as simple prompts and message boxes. The steps that ask for something
 * loop: they show a prompt, hand the answer to StartupDialogModel, and either return true or tell
 * the problem and ask again, while cancelling a prompt returns false. Checking and storing are the
 * model's work, so nothing is kept here between steps.
 */
#include "app/ui/StubStartupDialogs.h"

#include <optional>
#include <string>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "app/StartupDialogModel.h"
#include "app/StringTable.h"
#include "platform/SecureMemory.h"
#include "platform/UIServices.h"

namespace {

void Tell(const std::wstring& text, const wchar_t* caption)
{
    GetUIServices()->ShowMessageText(text, caption, UIButtons::Ok);
}

std::optional<std::wstring> AskSecret(const std::wstring& prompt, const wchar_t* caption)
{
    return GetUIServices()->AskPassword(prompt, caption);
}

void Wipe(std::optional<std::wstring>& text)
{
    // An empty optional comes from a cancelled prompt and holds nothing to clear.
    if (text)
        SecureClear(*text);
}

} // namespace

bool CStubStartupDialogs::EnterEmail()
{
    // Kept outside the loop so that a refused entry comes back in the next prompt to be corrected.
    std::wstring email;
    for (;;) {
        wxTextEntryDialog dialog(nullptr,
                                 L"Welcome to Tarnwick Vault.\n\nEnter the e-mail address of your account. "
                                 L"(The set-up wizard will take the place of this prompt.)",
                                 kSetupCaption, email);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        // Trims the right end, then the left: "  name " is checked as "name".
        email = dialog.GetValue().Trim().Trim(false).ToStdWstring();
        const std::wstring problem = StartupDialogModel::AcceptEmail(email);
        if (problem.empty())
            return true;
        Tell(problem, kSetupCaption);
    }
}

bool CStubStartupDialogs::SetPassword(bool)
{
    for (;;) {
        std::optional<std::wstring> password = AskSecret(
            L"Choose the master password of your vault: at least 8 characters. It cannot be recovered, so keep it "
            L"safe. (The set-up wizard will take the place of this prompt.)",
            kSetupCaption);
        if (!password)
            return false;
        std::optional<std::wstring> repeated = AskSecret(L"Type the master password again.", kSetupCaption);
        if (!repeated) {
            // The first password is already held at this point, so it is cleared before leaving.
            Wipe(password);
            return false;
        }
        const std::wstring problem = StartupDialogModel::CheckNewPassword(*password, *repeated);
        // Stored only when the check found nothing wrong. If the problem is empty and this is
        // still false, the storing failed, which selects the message below.
        const bool applied = problem.empty() && StartupDialogModel::ApplyNewPassword(*password);
        // Both entries are cleared before the message box, which may stay open for long.
        Wipe(password);
        Wipe(repeated);
        if (applied)
            return true;
        Tell(problem.empty() ? L"The master password could not be stored in the vault." : problem, kSetupCaption);
    }
}

void CStubStartupDialogs::SetAccountType()
{
    // Without the cloud client there is one choice: this computer only.
    StartupDialogModel::StoreAccountTypeWithoutCloud();
}

bool CStubStartupDialogs::SetupComplete()
{
    StartupDialogModel::StoreSetupComplete();
    Tell(L"Your vault is ready. (The set-up wizard's last page will take the place of this message.)", kSetupCaption);
    return false;
}
