#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "cloud/CloudClient.h"
#include "cloud/OfflineCloudClient.h"
#include "platform/Clock.h"
#include "items/ItemLists.h"
#include "items/RecordList.h"

// The one client of the cloud service. Its endpoint operations follow the
// request frame (cloud/RequestFrame.h) on the caller's thread; it keeps the
// batch of a running sync in its three lists. Operations whose endpoints
// are not built yet answer as the offline client does.
class CCloudClient final : public ICloudClient {
public:
    static CCloudClient& GetInstance();
    // The instance as the program installs it (InstallCloudClient).
    static std::shared_ptr<ICloudClient> GetShared();

    CCloudClient();
    ~CCloudClient();
    CCloudClient(const CCloudClient&) = delete;
    CCloudClient& operator=(const CCloudClient&) = delete;

    // The batch of the sync in progress; the lists never own their items.
    CRecordList& Records() { return m_records; }
    CTypesList& Types() { return m_types; }
    CCategoryList& Categories() { return m_categories; }

    // Serialises the sync paths (receive, send, icon resync, batch lists,
    // temporary zips). Code holding it never waits on the window thread:
    // it shows an HTTP error after releasing it, or posts it.
    // On the window thread the wait applies what a sync worker holding the
    // lock handed over to the vault: that worker may wait for it.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> LockSync();
    // The message for an HTTP error status (one box, or none).
    static void ShowHttpError(int status);
    // Shows the HTTP error on the window thread later, for a caller that
    // holds the sync lock or runs on a worker.
    static void PostHttpError(int status);

    void OpenSupportPage() override;
    void OpenFeedbackPage() override;
    // With "?e=" and the account e-mail, percent-encoded, when one is stored.
    void OpenAssistantPage() override;
    int MailUpload(const MailUploadRequest& request) override;

    // Mails an exported file to the account through "mailtwx.php": a
    // multipart form of name, email, comments, subject, then the file as
    // "datafile". Nothing is shown; an empty path, or a file that is empty
    // or cannot be read, sends nothing (-1). Otherwise the transport's
    // upload result.
    int SendMailUpload(const std::wstring& name, const std::wstring& email, const std::filesystem::path& file,
                       const std::wstring& subject, const std::wstring& comments);

    bool SavePassword(const std::wstring& currentPassword, const std::wstring& newPassword,
                      const std::wstring& hint) override;
    bool SavePasswordOffline(const std::wstring& currentPassword, const std::wstring& newPassword,
                             const std::wstring& hint) override;
    int SendChanges() override;
    int ReceiveSyncDiff() override;
    LoginResult CheckUser(bool& resetPassword, int& syncMethod) override;
    // The account check itself; `extra` receives nothing the program uses.
    LoginResult CheckUserInternal(bool& resetPassword, int& syncMethod, int& extra);
    LoginResult Login(std::string_view password) override;
    int CloseSession() override;
    int BlockAccount() override;
    int MailPwdHint() override;
    int SaveUser(std::string_view password, std::wstring_view hint, bool upgrade) override;
    int SaveSyncMethod(int method) override;
    bool Verify2Factor(std::string_view code) override;
    void Recreate2Factor() override;
    int ResendActivationMail() override;
    int SyncIconsAndAttachments(bool downloadFirst) override;
    int DeleteCustomIcon(int iconId) override;
    int SaveFavouriteRecord(std::int32_t recordId, bool favourite) override;
    int GetAllFavouriteRecords(std::string& reply) override;
    int GetDashboardRecords() override;
    int GetBackupList() override;
    // The service's backups of the account: make one of the data it holds
    // (as the master), put one back in place of that data, lock (1) or
    // unlock (0) one as the master, and save one as a text export file in
    // `folder`. Each shows its failure and returns 0 or the transport's
    // result below 1; the transport's result (1) on success.
    int BackupRecords();
    int RestoreBackup(std::string_view fileId);
    int LockBackup(std::string_view fileId, int lock);
    int DownloadBackup(std::string_view fileId, std::string_view exportPassword, const std::filesystem::path& folder);
    bool ReceiveRecordSummary(std::string& reply) override;
    bool SendRecords(const std::string& request) override;
    bool ReceiveRecordDetails(std::int32_t referenceId, std::string_view password, std::string& reply) override;
    bool ReceiveRecordDelete(std::int32_t referenceId) override;

private:
    // Answers for the endpoints still to come.
    COfflineCloudClient m_notYetBuilt;
    CRecordList m_records;
    CTypesList m_types;
    CCategoryList m_categories;
    std::recursive_mutex m_syncMutex;
};

// The transfer of custom icons and attachments lives above the client; the
// program installs it. Until then SyncIconsAndAttachments answers as the
// offline client does.
void SetSideFileSync(std::function<int(bool downloadFirst)> sync);
// The receive (false) and send (true) halves of a cloud sync live above the
// client too; until installed both answer as the offline client does.
void SetSyncDriver(std::function<int(bool send)> driver);

// The dashboard's twelve months ending with the current one: "YYYY-MM"
// of the first and of the last.
std::pair<std::string, std::string> DashboardMonths(const LocalDateTime& now);

// "a b@c" -> "a%20b%40c": everything but letters, digits and "-._~" encoded
// from the UTF-8 bytes.
std::string PercentEncode(std::string_view text);

// The maker's pages in the browser, with or without a connection to the
// service; the assistant's address carries the account e-mail.
void OpenSupportPageAddress();
void OpenFeedbackPageAddress();
void OpenAssistantPageAddress();
