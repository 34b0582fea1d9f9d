/*
 * Answers the cloud client's calls on the spot, without any exchange with the service. Some
 * methods go through NoInternet and so show a message, while others return the no-connection code
 * in silence; that difference decides what the person sees. CheckUser, and Login through it,
 * answer from the stored preferences instead. The support, assistant and feedback pages are still
 * opened.
 */
#include "cloud/OfflineCloudClient.h"

#include "cloud/CloudService.h"

#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "platform/MessageIds.h"
#include "platform/UIServices.h"

namespace {

// Joins message and code so that an int method can return this call directly; the bool methods
// drop the code and return false.
int NoInternet()
{
    ShowMessage(kMsgFeatureNeedsInternet);
    return kNoConnectionCode;
}

} // namespace

bool COfflineCloudClient::SavePassword(const std::wstring&, const std::wstring&, const std::wstring&)
{
    NoInternet();
    return false;
}

bool COfflineCloudClient::SavePasswordOffline(const std::wstring&, const std::wstring&, const std::wstring&)
{
    NoInternet();
    return false;
}

// Silent, like the other methods that return the code directly: a caller that wants the person
// told must do it itself.
int COfflineCloudClient::SendChanges()
{
    return kNoConnectionCode;
}

int COfflineCloudClient::ReceiveSyncDiff()
{
    return kNoConnectionCode;
}

LoginResult COfflineCloudClient::CheckUser(bool&, int&)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // Offline mode outranks the stored sign-in status, which is given only when that mode is off.
    if (prefs->GetOfflineMode() != 0)
        return {kAuthOffline, false};
    return {prefs->GetAuthStatus(), false};
}

LoginResult COfflineCloudClient::Login(std::string_view)
{
    // What the account check gives is all a sign-in without a connection
    // can give: the stored state, or offline.
    bool resetPassword = false;
    int syncMethod = 0;
    return CheckUser(resetPassword, syncMethod);
}

int COfflineCloudClient::CloseSession()
{
    return kNoConnectionCode;
}

int COfflineCloudClient::BlockAccount()
{
    return kNoConnectionCode;
}

int COfflineCloudClient::MailPwdHint()
{
    return NoInternet();
}

int COfflineCloudClient::SaveUser(std::string_view, std::wstring_view, bool)
{
    return kNoConnectionCode;
}

int COfflineCloudClient::SaveSyncMethod(int)
{
    // Shown directly, not through NoInternet, because the result here is 0 and not the
    // no-connection code.
    ShowMessage(kMsgFeatureNeedsInternet);
    return 0;
}

bool COfflineCloudClient::Verify2Factor(std::string_view)
{
    NoInternet();
    return false;
}

void COfflineCloudClient::Recreate2Factor()
{
    NoInternet();
}

int COfflineCloudClient::ResendActivationMail()
{
    return NoInternet();
}

int COfflineCloudClient::SyncIconsAndAttachments(bool)
{
    return kNoConnectionCode;
}

int COfflineCloudClient::DeleteCustomIcon(int)
{
    return kNoConnectionCode;
}

int COfflineCloudClient::SaveFavouriteRecord(std::int32_t, bool)
{
    return kNoConnectionCode;
}

int COfflineCloudClient::GetAllFavouriteRecords(std::string& reply)
{
    // Emptied so that a caller reusing the string cannot take an earlier reply for this one.
    reply.clear();
    return kNoConnectionCode;
}

int COfflineCloudClient::GetDashboardRecords()
{
    return 0;
}

int COfflineCloudClient::GetBackupList()
{
    // Tells of a communication error, where the other methods with a message speak of the missing
    // Internet connection.
    ShowMessage(kMsgServerCommunicationError);
    return kNoConnectionCode;
}

bool COfflineCloudClient::ReceiveRecordSummary(std::string& reply)
{
    // The same order as CCloudClient keeps without a connection: clear the reply, show the
    // message, return false.
    reply.clear();
    NoInternet();
    return false;
}

bool COfflineCloudClient::SendRecords(const std::string&)
{
    NoInternet();
    return false;
}

bool COfflineCloudClient::ReceiveRecordDetails(std::int32_t, std::string_view, std::string& reply)
{
    reply.clear();
    NoInternet();
    return false;
}

bool COfflineCloudClient::ReceiveRecordDelete(std::int32_t)
{
    NoInternet();
    return false;
}

int COfflineCloudClient::MailUpload(const MailUploadRequest&)
{
    return kNoConnectionCode;
}

// The pages need no connection to the service.
void COfflineCloudClient::OpenSupportPage()
{
    OpenSupportPageAddress();
}

void COfflineCloudClient::OpenAssistantPage()
{
    OpenAssistantPageAddress();
}

void COfflineCloudClient::OpenFeedbackPage()
{
    OpenFeedbackPageAddress();
}
