/*
 * Stands in for the cloud account by logging each call and returning the result preset for it. The
 * operations go through Record, which shares a mutex with the two readers, so calls may come from
 * worker threads. The scoped class swaps the fake in for its lifetime and then restores the
 * earlier account.
 */
#include "support/FakeCloudAccount.h"

bool CFakeCloudAccount::SavePassword(const std::wstring& currentPassword, const std::wstring& newPassword,
                                     const std::wstring& hint)
{
    Record("SavePassword", {currentPassword, newPassword, hint});
    return savePasswordResult;
}

bool CFakeCloudAccount::SavePasswordOffline(const std::wstring& currentPassword, const std::wstring& newPassword,
                                            const std::wstring& hint)
{
    Record("SavePasswordOffline", {currentPassword, newPassword, hint});
    return savePasswordOfflineResult;
}

int CFakeCloudAccount::SendChanges()
{
    Record("SendChanges", {});
    return sendChangesResult;
}

int CFakeCloudAccount::ReceiveSyncDiff()
{
    Record("ReceiveSyncDiff", {});
    return receiveSyncDiffResult;
}

std::vector<CFakeCloudAccount::Call> CFakeCloudAccount::Calls() const
{
    // The lock is held while the copy is made, so the caller gets a snapshot that later calls
    // don't change.
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> CFakeCloudAccount::Operations() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& call : m_calls)
        names.push_back(call.operation);
    return names;
}

void CFakeCloudAccount::Record(std::string operation, std::vector<std::wstring> args)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back({std::move(operation), std::move(args)});
}

// The previous account is fetched in the initializer list, before the body installs the fake; the
// other way round, the destructor would put the fake back.
CScopedFakeCloudAccount::CScopedFakeCloudAccount()
    : m_account(std::make_shared<CFakeCloudAccount>()), m_old(GetCloudAccount())
{
    InstallCloudAccount(m_account);
}

CScopedFakeCloudAccount::~CScopedFakeCloudAccount()
{
    InstallCloudAccount(m_old);
}
