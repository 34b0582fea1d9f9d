#pragma once

#include <memory>

#include "cloud/CloudClient.h"
#include "support/CallScript.h"

// A cloud client answering from a script (CCallScript): every operation is
// recorded by its name with its arguments and answers with the scripted
// code; bool operations succeed for a code above 0. Texts handed out come
// from the reply's `reply`.
class CFakeCloudClient final : public ICloudClient {
public:
    CCallScript script;

    bool SavePassword(const std::wstring& currentPassword, const std::wstring& newPassword,
                      const std::wstring& hint) override;
    bool SavePasswordOffline(const std::wstring& currentPassword, const std::wstring& newPassword,
                             const std::wstring& hint) override;
    int SendChanges() override;
    int ReceiveSyncDiff() override;
    LoginResult CheckUser(bool& resetPassword, int& syncMethod) override;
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
    bool ReceiveRecordSummary(std::string& reply) override;
    bool SendRecords(const std::string& request) override;
    bool ReceiveRecordDetails(std::int32_t referenceId, std::string_view password, std::string& reply) override;
    bool ReceiveRecordDelete(std::int32_t referenceId) override;
    void OpenSupportPage() override;
    void OpenAssistantPage() override;
    void OpenFeedbackPage() override;
    int MailUpload(const MailUploadRequest& request) override;
};

// Installs a fake client (also as the core's cloud account) for one test and
// puts back what it replaced.
class CScopedFakeCloudClient {
public:
    CScopedFakeCloudClient();
    ~CScopedFakeCloudClient();
    CScopedFakeCloudClient(const CScopedFakeCloudClient&) = delete;
    CScopedFakeCloudClient& operator=(const CScopedFakeCloudClient&) = delete;

    CFakeCloudClient& operator*() { return *m_client; }
    CFakeCloudClient* operator->() { return m_client.get(); }

private:
    std::shared_ptr<CFakeCloudClient> m_client;
    std::shared_ptr<ICloudClient> m_oldClient;
    std::shared_ptr<ICloudAccount> m_oldAccount;
};
