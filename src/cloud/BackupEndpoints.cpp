// The backup endpoints of the cloud client: list, make, restore, lock and
// download the backups the service keeps of the account.
#include <algorithm>
#include <string>

#include "cloud/AccountReplies.h"
#include "cloud/BackupDownload.h"
#include "cloud/CloudService.h"
#include "cloud/RequestFrame.h"
#include "platform/FileLog.h"
#include "platform/MessageIds.h"
#include "platform/TextConversion.h"
#include "platform/UIServices.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseObj.h"

namespace {

// With no database open the enciphered empty name is sent, so the request still has its member.
std::string UserName()
{
    const auto database = GetCurrentDatabase();
    return EncipherValue(database ? database->GetUserNameText() : std::string());
}

// One backup request under the wait cursor: the HTTP error or the
// communication failure is shown; the reply only when one came.
std::optional<EndpointReply> SendBackupRequest(const char* file, BodyMembers members, int& result)
{
    EndpointRequest request;
    request.file = file;
    request.withToken = true;
    request.withCookie = true;
    request.body = BuildJsonBody(members);
    request.kind = ReplyKind::SyncData;
    EndpointReply reply;
    {
        // The inner scope ends the wait cursor before any message is shown below.
        CWaitCursorScope wait;
        reply = SendEndpointRequest(request);
    }
    // Callers return this value unchanged when they get no reply: 0 after an HTTP error, or the
    // transport's own code, such as -2 for no connection, after a communication failure.
    result = 0;
    if (reply.IsHttpError()) {
        CCloudClient::ShowHttpError(reply.status);
        return std::nullopt;
    }
    if (reply.result < 1) {
        ShowMessage(kMsgServerCommunicationError);
        result = reply.result;
        return std::nullopt;
    }
    return reply;
}

// The request's outcome: the transport's result when "intStatus" passes.
int StatusOutcome(const char* file, BodyMembers members, bool (*passes)(int))
{
    int result = 0;
    const auto reply = SendBackupRequest(file, std::move(members), result);
    if (!reply)
        return result;
    const auto status = ReadStatusReply(reply->text, "intStatus");
    // The status only decides between success and 0; the value returned is the transport's. With
    // result 1, a passing status of 3 gives 1, and an unreadable or refused one gives 0.
    return status && passes(*status) ? reply->result : 0;
}

bool NotZero(int status)
{
    return status != 0;
}

// Stricter than NotZero: a status of -1 passes there but fails here, so a restore counts as done
// only with a positive status.
bool AboveZero(int status)
{
    return status > 0;
}

} // namespace

int CCloudClient::GetBackupList()
{
    if (!CheckInternet(false))
        return 0;
    int result = 0;
    const auto reply = SendBackupRequest("backupList.php", {{"userName", UserName()}}, result);
    if (!reply)
        return result;
    const auto status = ReadStatusReply(reply->text, "intStatus");
    // Returning here leaves the previously cached list in place when the reply is unreadable or
    // its status is 0.
    if (!status || *status == 0)
        return 0;
    // The cache takes the whole reply text, not a parsed list, so whoever reads it has to parse it
    // again.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetBackupListCache(AnsiToWide(reply->text));
    return reply->result;
}

int CCloudClient::BackupRecords()
{
    if (!CheckInternet(true))
        return 0;
    return StatusOutcome("backupRecords.php", {{"userName", UserName()}, {"lock", EncodeValue("1")}}, NotZero);
}

int CCloudClient::RestoreBackup(std::string_view fileId)
{
    if (!CheckInternet(true))
        return 0;
    return StatusOutcome("backupRestore.php", {{"userName", UserName()}, {"fileId", EncodeValue(fileId)}}, AboveZero);
}

int CCloudClient::LockBackup(std::string_view fileId, int lock)
{
    if (!CheckInternet(true))
        return 0;
    // Any nonzero lock is sent as "1", so a lock of 5 and a lock of 1 make the same request.
    return StatusOutcome(
        "backupLock.php",
        {{"userName", UserName()}, {"lock", EncodeValue(lock == 0 ? "0" : "1")}, {"fileId", EncodeValue(fileId)}},
        NotZero);
}

int CCloudClient::DownloadBackup(std::string_view fileId, std::string_view exportPassword,
                                 const std::filesystem::path& folder)
{
    if (!CheckInternet(true))
        return 0;
    const auto database = GetCurrentDatabase();
    // Without an open database the password is empty and the request is still sent, as with the
    // user name.
    const CSecretText password = database ? database->GetPasswordText() : CSecretText();
    int result = 0;
    const auto reply = SendBackupRequest("backupDownload.php",
                                         {{"userName", UserName()},
                                          {"pwd", EncipherValue(password.View())},
                                          {"pwdTwx", EncipherValue(exportPassword)},
                                          {"fileId", EncodeValue(fileId)}},
                                         result);
    if (!reply)
        return result;
    const auto download = ReadBackupDownloadReply(reply->text);
    // A reply that could not be read and a status of 0 give the same message; for a reply that is
    // not well-formed, the log has the detail. Nothing has been written to the folder yet.
    if (!download || download->status == 0) {
        ShowMessage(kMsgBackupDownloadFailed);
        return 0;
    }
    std::filesystem::path saved;
    std::string error;
    // The version from the reply is used twice: it picks the file's extension and the format
    // check, so both must come from the same reply. A version of 4 gives a name ending in
    // ".twx.zip" and requires a zip archive.
    switch (
        SaveBackupFile(folder, BackupFileName(download->version), download->version, download->bytes, saved, error)) {
    case BackupSave::Saved:
        return reply->result;
    case BackupSave::Corrupt:
        ShowMessage(kMsgBackupCorrupted);
        return 0;
    // The only case that leaves the switch; the shared reporting below relies on the error text
    // that SaveBackupFile set.
    case BackupSave::WriteFailed:
        break;
    }
    // Limits the system's text to 1000 bytes for both the log line and the message box; shorter
    // text keeps its length, since the minimum never enlarges it.
    error.resize(std::min<std::size_t>(error.size(), 1000));
    LogPrintf("Failed to save downloaded backup file: %s", error.c_str());
    GetUIServices()->ShowMessageText(Utf8ToWide("Failed to save downloaded backup file.\n" + error), {}, UIButtons::Ok);
    return 0;
}
