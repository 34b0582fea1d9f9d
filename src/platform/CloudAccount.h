#pragma once

#include <memory>
#include <string>

// What the core asks of the cloud service client. The client library sits
// above the core, so it installs its implementation here at start-up; until
// then there is none and callers must treat the cloud as unreachable.
class ICloudAccount {
public:
    virtual ~ICloudAccount() = default;

    // Changes the account's master password for an account that syncs through
    // the cloud. True only when the service accepted the change; offline it
    // shows the no-internet message and gives false, HTTP errors are shown and
    // give false. Keeps the reply's password time.
    [[nodiscard]] virtual bool SavePassword(const std::wstring& currentPassword, const std::wstring& newPassword,
                                            const std::wstring& hint) = 0;
    // The same for an account without cloud sync; the client adds the account
    // e-mail and the stored password time itself.
    [[nodiscard]] virtual bool SavePasswordOffline(const std::wstring& currentPassword, const std::wstring& newPassword,
                                                   const std::wstring& hint) = 0;
    // Sends every unsynced type, category and record under the sync lock and
    // marks what the service acknowledged (and still holds what was sent) as
    // synced. 1 after a complete run, else the failure code.
    virtual int SendChanges() = 0;
    // Receives and merges the service's changes since the last sync in one
    // vault transaction; only then stores the last-sync time and clears the
    // password-changed flag. 1 after a complete run, else the failure code.
    virtual int ReceiveSyncDiff() = 0;
};

// The process-wide client; null until one is installed. Callers take the
// pointer for one use and do not keep it.
void InstallCloudAccount(std::shared_ptr<ICloudAccount> account);
std::shared_ptr<ICloudAccount> GetCloudAccount();
