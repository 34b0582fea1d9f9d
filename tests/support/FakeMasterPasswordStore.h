#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MasterPasswordStore.h"

// A vault that only has a master password: re-enciphering stages the new
// password and committing makes it the password. Results come from the
// scripts (true when empty); every call is recorded by name.
class CFakeMasterPasswordStore : public IMasterPasswordStore {
public:
    explicit CFakeMasterPasswordStore(std::string password) : password(std::move(password)) {}

    CSecretText GetPasswordText() const override { return CSecretText(password); }
    bool PrepareReencryption(std::string_view newPassword) override;
    bool CommitReencryption(bool resendAll) override;
    void DiscardReencryption() override;

    std::string password;
    std::optional<std::string> staged;
    // What the last commit was asked: leave everything pending for the cloud.
    bool resendAll = false;
    std::deque<bool> prepareResults;
    std::deque<bool> commitResults;
    std::vector<std::string> calls;
    // Told of each call as it begins ("Prepare", "Commit", "Discard").
    std::function<void(const std::string&)> observer;

private:
    void Record(const std::string& call);
};

// Installs a fake store as the current vault's for one test.
class CScopedFakeMasterPasswordStore {
public:
    explicit CScopedFakeMasterPasswordStore(std::string password);
    ~CScopedFakeMasterPasswordStore();
    CScopedFakeMasterPasswordStore(const CScopedFakeMasterPasswordStore&) = delete;
    CScopedFakeMasterPasswordStore& operator=(const CScopedFakeMasterPasswordStore&) = delete;

    CFakeMasterPasswordStore& operator*() { return *m_store; }
    CFakeMasterPasswordStore* operator->() { return m_store.get(); }

private:
    std::shared_ptr<CFakeMasterPasswordStore> m_store;
    std::function<std::shared_ptr<IMasterPasswordStore>()> m_previous;
};
