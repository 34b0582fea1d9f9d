/*
 * Keeps one provider function for the whole process and asks it for the current vault's store at
 * each call. Installing, replacing and reading the provider share one mutex.
 */
#include "platform/MasterPasswordStore.h"

#include <mutex>

namespace {

std::mutex& ProviderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<std::shared_ptr<IMasterPasswordStore>()>& Provider()
{
    static std::function<std::shared_ptr<IMasterPasswordStore>()> provider;
    return provider;
}

} // namespace

std::function<std::shared_ptr<IMasterPasswordStore>()>
SetMasterPasswordStoreProvider(std::function<std::shared_ptr<IMasterPasswordStore>()> provider)
{
    std::lock_guard lock(ProviderMutex());
    // After the swap the parameter holds the former provider, which is returned.
    std::swap(Provider(), provider);
    return provider;
}

bool SetMasterPasswordStoreProviderIfNone(std::function<std::shared_ptr<IMasterPasswordStore>()> provider)
{
    std::lock_guard lock(ProviderMutex());
    if (Provider())
        return false;
    Provider() = std::move(provider);
    return true;
}

std::shared_ptr<IMasterPasswordStore> GetMasterPasswordStore()
{
    // The provider is called on a copy after the mutex is released, so it may itself install
    // another provider without deadlock.
    std::function<std::shared_ptr<IMasterPasswordStore>()> provider;
    {
        std::lock_guard lock(ProviderMutex());
        provider = Provider();
    }
    return provider ? provider() : nullptr;
}
