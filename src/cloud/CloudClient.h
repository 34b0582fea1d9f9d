#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/CloudAccount.h"

// The result of a sign-in or account check: the auth code, and whether that
// code is the "auth" member of a reply of the service. Only then is it the
// service's verdict on the password; codes taken from the stored account
// state (no connection, no reply, offline mode) are not.
struct LoginResult {
    int code = 0;
    bool fromServer = false;
    bool operator==(const LoginResult&) const = default;
};

// Auth codes that callers act on (the "auth" of the service's replies, kept
// in key40).
inline constexpr int kAuthOffline = 9;
inline constexpr int kAuthEmailNotVerified = 10;
// The transport code of a request that could not reach the service.
inline constexpr int kNoConnectionCode = -2;

// An exported file to mail to the account's address through the service.
struct MailUploadRequest {
    std::wstring name; // the sender
    std::wstring email;
    std::filesystem::path filePath;
    std::wstring subject;
    std::wstring comments;
};

// Every operation of the cloud client that the windows call. Each runs on the
// caller's thread and blocks while its request runs, so windows call them
// from workers (or accept the wait). Operations that tell the person
// something themselves do so through the UI services. Codes: the service's
// status, an HTTP status from 400 to 599, or a transport code below 1.
class ICloudClient : public ICloudAccount {
public:
    // The stored account's state ("checkUser.php"): stored in key40 and
    // returned; offline or without a connection the stored state, or 9 in
    // offline mode, without a request. `resetPassword` and `syncMethod` come
    // from the reply and stay as they were without one.
    virtual LoginResult CheckUser(bool& resetPassword, int& syncMethod) = 0;
    // Signs in with the 8-bit password (empty: the open vault's master
    // password) after an account check.
    virtual LoginResult Login(std::string_view password) = 0;
    virtual int CloseSession() = 0;
    virtual int BlockAccount() = 0;
    // Mails the password hint and tells the person the outcome.
    virtual int MailPwdHint() = 0;
    // Sign-up of the account e-mail (key17); 1 when the service saved it.
    virtual int SaveUser(std::string_view password, std::wstring_view hint, bool upgrade) = 0;
    // 1 cloud, 2 local Wi-Fi, 3 none. 1 saved, 2 or 8 the password changed
    // elsewhere, 0 not saved (without a connection: message 32792).
    virtual int SaveSyncMethod(int method) = 0;
    // True when the service accepted the code (key47 set).
    [[nodiscard]] virtual bool Verify2Factor(std::string_view code) = 0;
    // Asks for a new code and tells the person the outcome.
    virtual void Recreate2Factor() = 0;
    virtual int ResendActivationMail() = 0;
    virtual int SyncIconsAndAttachments(bool downloadFirst) = 0;
    virtual int DeleteCustomIcon(int iconId) = 0;
    virtual int SaveFavouriteRecord(std::int32_t recordId, bool favourite) = 0;
    // A positive value with the reply's text when a reply came.
    virtual int GetAllFavouriteRecords(std::string& reply) = 0;
    // Caches an accepted reply in key57; 0 without a connection.
    virtual int GetDashboardRecords() = 0;
    // Caches an accepted reply in key58.
    virtual int GetBackupList() = 0;
    // True with the reply's text when the service listed received shares;
    // otherwise the person was told why.
    [[nodiscard]] virtual bool ReceiveRecordSummary(std::string& reply) = 0;
    // Sends a share request (JSON text) and tells the person the outcome.
    [[nodiscard]] virtual bool SendRecords(const std::string& request) = 0;
    // True with the reply's text (the share's enciphered records) when the
    // service handed them out for the 8-bit share password; otherwise the
    // person was told why.
    [[nodiscard]] virtual bool ReceiveRecordDetails(std::int32_t referenceId, std::string_view password,
                                                    std::string& reply) = 0;
    // True when the service removed the received share; message 2 otherwise.
    [[nodiscard]] virtual bool ReceiveRecordDelete(std::int32_t referenceId) = 0;
    virtual void OpenSupportPage() = 0;
    virtual void OpenAssistantPage() = 0;
    virtual void OpenFeedbackPage() = 0;
    // Mails an exported file ("mailtwx.php"); failures are silent.
    virtual int MailUpload(const MailUploadRequest& request) = 0;
};

// The process-wide client, installed at start-up (also as the core's
// ICloudAccount). Until the program installs one, the offline client
// answers: it sends nothing.
void InstallCloudClient(std::shared_ptr<ICloudClient> client);
std::shared_ptr<ICloudClient> GetCloudClient();
