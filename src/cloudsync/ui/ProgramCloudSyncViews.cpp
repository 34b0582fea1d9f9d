/*
 * Connects the cloud sync interface to the real dialogs, the cloud client and the free functions
 * that build and parse sharing payloads. A dialog is created on the stack for each request, run
 * modally, and its result copied out before it is destroyed. Received shares pass through
 * ParseReceivedShares first, and the list it leaves is what ShowReceivedShares is meant to
 * display.
 */
#include "cloudsync/ui/ProgramCloudSyncViews.h"

#include "cloud/CloudService.h"
#include "cloudsync/SideFiles.h"
#include "cloudsync/ui/BackupView.h"
#include "cloudsync/ui/ShareActions.h"
#include "cloudsync/ui/ShareDialogs.h"
#include "platform/SecureMemory.h"

// An empty maker is replaced here because CreateBackupView calls it without a test, and calling an
// empty std::function throws. An empty progress factory is kept and handed on as it is.
CProgramCloudSyncViews::CProgramCloudSyncViews(BackupServiceMaker makeService, StartupProgressFactory makeProgress)
    : m_makeService(makeService ? std::move(makeService) : BackupServiceMaker(MakeCloudBackupService)),
      m_makeProgress(std::move(makeProgress))
{
}

wxWindow* CProgramCloudSyncViews::CreateBackupView(wxWindow* parent)
{
    return new CBackupView(parent, m_makeService(parent), m_makeProgress);
}

std::optional<ShareDialogResult> CProgramCloudSyncViews::ShowShareDialog(bool single, wxWindow* parent)
{
    GetShareInfoDlg dialog(single, parent);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    ShareInfoFields fields = dialog.TakeFields();
    ShareDialogResult result;
    result.email = std::move(fields.email);
    result.password = std::move(fields.password);
    result.sendPasswordInEmail = fields.sendPasswordInEmail;
    // The dialog's choice is the index of its radio button: 0 all, 1 current view, 2 selected.
    // ShareScope's values must keep that order.
    result.scope = static_cast<ShareScope>(fields.choice);
    return result;
}

std::string CProgramCloudSyncViews::BuildShareRequest(std::string_view email, std::string_view password,
                                                      bool sendPassword,
                                                      const std::vector<std::vector<const CRecord*>>& groups,
                                                      const std::vector<const CTypeItem*>& types)
{
    return ::BuildShareRequest(email, password, sendPassword, groups, types);
}

bool CProgramCloudSyncViews::ParseReceivedShares(const std::string& reply, std::vector<ReceivedShare>& shares)
{
    if (!::ParseReceivedShares(reply, shares))
        return false;
    // Without a client the retry is skipped and the parsed list stays whole.
    if (const auto client = GetCloudClient())
        RetryStoredShareDeletes(*client, shares);
    // Tested after the retry, which can shorten the list: a reply whose shares were all stored
    // earlier gives false, though it parsed well.
    return !shares.empty();
}

bool CProgramCloudSyncViews::ShowSharedRecordsAlert(wxWindow* parent)
{
    CSharedRecordsAlert alert(parent);
    return alert.ShowModal() == wxID_OK;
}

bool CProgramCloudSyncViews::ShowReceivedShares(wxWindow* parent, const std::vector<ReceivedShare>& shares)
{
    // Declared before the dialog, which keeps a reference to it, and so destroyed after it. The
    // dialog then becomes the parent of the password prompt.
    CProgramShareActions actions;
    CSharedSummaryDlg dialog(parent, actions);
    actions.SetDialogParent(&dialog);
    dialog.SetShares(shares);
    (void)dialog.ShowModal();
    // The modal result would mislead: a person can import one share and then leave with "Import
    // later", which ends the dialog as cancelled.
    return dialog.GetImported();
}

int CProgramCloudSyncViews::UploadCustomIcons()
{
    const auto lock = CCloudClient::GetInstance().LockSync();
    return ::UploadCustomIcons();
}
