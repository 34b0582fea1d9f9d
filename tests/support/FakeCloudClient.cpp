/*
 * Turns each cloud client operation into a Take on the script, passing the operation's name and
 * its arguments as wide texts. The scripted code becomes the result, either directly or as a
 * success test, and some operations also hand out reply text or flags. Holding, messages and
 * default answers therefore work the same for all operations. The scoped class installs the fake
 * and restores both the client and the account afterwards.
 */
#include "support/FakeCloudClient.h"

#include "platform/PathNames.h"
#include "platform/TextConversion.h"

namespace {

// Numbers are logged in decimal, so SaveFavouriteRecord(7, true) logs "7" and "1".
std::wstring Number(long long value)
{
    return std::to_wstring(value);
}

std::wstring Flag(bool value)
{
    return value ? L"1" : L"0";
}

} // namespace

bool CFakeCloudClient::SavePassword(const std::wstring& currentPassword, const std::wstring& newPassword,
                                    const std::wstring& hint)
{
    // Codes of 0 and below count as failure. The default answer's code is 1, so an unscripted call
    // succeeds unless the test changes the default.
    return script.Take("SavePassword", {currentPassword, newPassword, hint}).code > 0;
}

bool CFakeCloudClient::SavePasswordOffline(const std::wstring& currentPassword, const std::wstring& newPassword,
                                           const std::wstring& hint)
{
    return script.Take("SavePasswordOffline", {currentPassword, newPassword, hint}).code > 0;
}

int CFakeCloudClient::SendChanges()
{
    return script.Take("SendChanges").code;
}

int CFakeCloudClient::ReceiveSyncDiff()
{
    return script.Take("ReceiveSyncDiff").code;
}

LoginResult CFakeCloudClient::CheckUser(bool& resetPassword, int& syncMethod)
{
    const auto reply = script.Take("CheckUser");
    // The outputs are written only for an answer from the server; otherwise the caller's variables
    // keep their earlier values, as a test can check.
    if (reply.fromServer) {
        resetPassword = reply.flag;
        syncMethod = reply.syncMethod;
    }
    return {reply.code, reply.fromServer};
}

LoginResult CFakeCloudClient::Login(std::string_view password)
{
    // The call log holds wide strings, so UTF-8 input is converted before it is logged.
    const auto reply = script.Take("Login", {Utf8ToWide(password)});
    return {reply.code, reply.fromServer};
}

int CFakeCloudClient::CloseSession()
{
    return script.Take("CloseSession").code;
}

int CFakeCloudClient::BlockAccount()
{
    return script.Take("BlockAccount").code;
}

int CFakeCloudClient::MailPwdHint()
{
    return script.Take("MailPwdHint").code;
}

int CFakeCloudClient::SaveUser(std::string_view password, std::wstring_view hint, bool upgrade)
{
    return script.Take("SaveUser", {Utf8ToWide(password), std::wstring(hint), Flag(upgrade)}).code;
}

int CFakeCloudClient::SaveSyncMethod(int method)
{
    return script.Take("SaveSyncMethod", {Number(method)}).code;
}

bool CFakeCloudClient::Verify2Factor(std::string_view code)
{
    return script.Take("Verify2Factor", {Utf8ToWide(code)}).code > 0;
}

void CFakeCloudClient::Recreate2Factor()
{
    // There is no result to return, but Take still logs the call, honours a hold and shows
    // scripted messages.
    script.Take("Recreate2Factor");
}

int CFakeCloudClient::ResendActivationMail()
{
    return script.Take("ResendActivationMail").code;
}

int CFakeCloudClient::SyncIconsAndAttachments(bool downloadFirst)
{
    return script.Take("SyncIconsAndAttachments", {Flag(downloadFirst)}).code;
}

int CFakeCloudClient::DeleteCustomIcon(int iconId)
{
    return script.Take("DeleteCustomIcon", {Number(iconId)}).code;
}

int CFakeCloudClient::SaveFavouriteRecord(std::int32_t recordId, bool favourite)
{
    return script.Take("SaveFavouriteRecord", {Number(recordId), Flag(favourite)}).code;
}

int CFakeCloudClient::GetAllFavouriteRecords(std::string& reply)
{
    const auto scripted = script.Take("GetAllFavouriteRecords");
    // Handed out whatever the code is, so a failing answer also overwrites the caller's text, with
    // an empty one if none was scripted.
    reply = scripted.reply;
    return scripted.code;
}

int CFakeCloudClient::GetDashboardRecords()
{
    return script.Take("GetDashboardRecords").code;
}

int CFakeCloudClient::GetBackupList()
{
    return script.Take("GetBackupList").code;
}

bool CFakeCloudClient::ReceiveRecordSummary(std::string& reply)
{
    const auto scripted = script.Take("ReceiveRecordSummary");
    reply = scripted.reply;
    return scripted.code > 0;
}

bool CFakeCloudClient::SendRecords(const std::string& request)
{
    return script.Take("SendRecords", {Utf8ToWide(request)}).code > 0;
}

bool CFakeCloudClient::ReceiveRecordDetails(std::int32_t referenceId, std::string_view password, std::string& reply)
{
    // Unlike in Login, the password is converted from the ANSI encoding here, so a test with
    // non-ASCII characters must pass its bytes in that encoding.
    const auto scripted =
        script.Take("ReceiveRecordDetails", {std::to_wstring(referenceId), AnsiToWide(std::string(password))});
    reply = scripted.reply;
    return scripted.code > 0;
}

bool CFakeCloudClient::ReceiveRecordDelete(std::int32_t referenceId)
{
    return script.Take("ReceiveRecordDelete", {std::to_wstring(referenceId)}).code > 0;
}

void CFakeCloudClient::OpenSupportPage()
{
    script.Take("OpenSupportPage");
}

void CFakeCloudClient::OpenAssistantPage()
{
    script.Take("OpenAssistantPage");
}

void CFakeCloudClient::OpenFeedbackPage()
{
    script.Take("OpenFeedbackPage");
}

int CFakeCloudClient::MailUpload(const MailUploadRequest& request)
{
    // The file path is logged as wide text like the other fields; the file itself is not opened
    // here.
    return script
        .Take("MailUpload",
              {request.name, request.email, PathToWide(request.filePath), request.subject, request.comments})
        .code;
}

// Both previous objects are fetched before the body installs anything, because installing the
// client also replaces the account.
CScopedFakeCloudClient::CScopedFakeCloudClient()
    : m_client(std::make_shared<CFakeCloudClient>()), m_oldClient(GetCloudClient()), m_oldAccount(GetCloudAccount())
{
    InstallCloudClient(m_client);
}

CScopedFakeCloudClient::~CScopedFakeCloudClient()
{
    InstallCloudClient(m_oldClient);
    // Restored after the client, so that whatever installing the client did to the account is
    // overridden by the saved one.
    InstallCloudAccount(m_oldAccount);
}
