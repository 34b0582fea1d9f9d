/*
 * Carries out the requests of the received-shares dialog: asking for a password, storing a share
 * in the vault and deleting one from the service. Client and vault are fetched anew for each
 * request, and a missing one makes the request fail instead of being used.
 */
#include "cloudsync/ui/ShareActions.h"

#include <wx/defs.h>

#include "cloud/CloudClient.h"
#include "cloudsync/Sharing.h"
#include "cloudsync/ui/ShareDialogs.h"
#include "platform/TextConversion.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

std::optional<std::wstring> CProgramShareActions::AskSharePassword()
{
    CSharePasswordDlg dialog(m_parent);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    // OK on an empty edit gives an empty string, which differs from the nullopt of a cancelled
    // dialog.
    return dialog.TakePassword();
}

ShareImportResult CProgramShareActions::ImportShare(std::int32_t referenceId, std::wstring_view password)
{
    const auto client = GetCloudClient();
    const auto vault = GetCurrentDatabase();
    if (client == nullptr || vault == nullptr)
        return ShareImportResult::NotImported;
    // The sender keyed the share with the password's legacy 8-bit form.
    const CSecretText key = WideToAnsiSecret(password);
    return ImportReceivedShare(*client, *vault, referenceId, key.View());
}

bool CProgramShareActions::DeleteShare(std::int32_t referenceId)
{
    const auto client = GetCloudClient();
    return client != nullptr && client->ReceiveRecordDelete(referenceId);
}
