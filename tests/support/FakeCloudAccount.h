#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CloudAccount.h"

// A scriptable cloud client: answers from its fields and records each call
// by name with its arguments.
class CFakeCloudAccount : public ICloudAccount {
public:
    struct Call {
        std::string operation;
        std::vector<std::wstring> args;
    };

    bool SavePassword(const std::wstring& currentPassword, const std::wstring& newPassword,
                      const std::wstring& hint) override;
    bool SavePasswordOffline(const std::wstring& currentPassword, const std::wstring& newPassword,
                             const std::wstring& hint) override;
    int SendChanges() override;
    int ReceiveSyncDiff() override;

    std::vector<Call> Calls() const;
    std::vector<std::string> Operations() const;

    bool savePasswordResult = true;
    bool savePasswordOfflineResult = true;
    int sendChangesResult = 1;
    int receiveSyncDiffResult = 1;

private:
    void Record(std::string operation, std::vector<std::wstring> args);

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Installs a fake client for one test and removes it afterwards (the
// default is no client at all).
class CScopedFakeCloudAccount {
public:
    CScopedFakeCloudAccount();
    ~CScopedFakeCloudAccount();
    CScopedFakeCloudAccount(const CScopedFakeCloudAccount&) = delete;
    CScopedFakeCloudAccount& operator=(const CScopedFakeCloudAccount&) = delete;

    CFakeCloudAccount& operator*() { return *m_account; }
    CFakeCloudAccount* operator->() { return m_account.get(); }

private:
    std::shared_ptr<CFakeCloudAccount> m_account;
    std::shared_ptr<ICloudAccount> m_old;
};
