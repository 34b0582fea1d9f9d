/*
 * Declares a cloud client that holds no data of its own and reports no operation on the service as
 * done. Its bool methods return false, and its int methods return the no-connection code, except
 * SaveSyncMethod and GetDashboardRecords, which return 0. Code that tests only for negative
 * results will therefore see no failure from those two.
 */
#pragma once

#include "cloud/CloudClient.h"

// The cloud client of a program without one: it never sends anything and
// answers every operation as the client does without an Internet
// connection, telling the person what the client would tell them then.
class COfflineCloudClient final : public ICloudClient {
public:
    bool SavePassword(const std::wstring& currentPassword, const std::wstring& newPassword,
                      const std::wstring& hint) override;
    // Saves nothing here in spite of its name: it shows the message and returns false.
    bool SavePasswordOffline(const std::wstring& currentPassword, const std::wstring& newPassword,
                             const std::wstring& hint) override;
    int SendChanges() override;
    int ReceiveSyncDiff() override;

    // Neither parameter is written, so initialise both before the call.
    LoginResult CheckUser(bool& resetPassword, int& syncMethod) override;
    // The password is not looked at, so the result says nothing about whether it is right.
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
