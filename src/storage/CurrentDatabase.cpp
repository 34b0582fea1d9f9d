#include "storage/CurrentDatabase.h"

#include <mutex>

#include "items/CipherKeyStore.h"
#include "platform/MasterPasswordStore.h"
#include "prefs/AppPrefMgr.h"
#include "storage/DatabaseObj.h"

namespace {

struct CurrentState {
    std::mutex mutex;
    std::shared_ptr<CDatabaseObj> database;
    std::function<std::filesystem::path()> pathProvider;
};

CurrentState& State()
{
    static CurrentState state;
    return state;
}

// The key store reads the master password of whichever database is current.
class CCurrentDatabasePasswordSource final : public IMasterPasswordSource {
public:
    SystemBytes GetMasterPasswordBytes() const override
    {
        const auto database = PeekCurrentDatabase();
        return database ? database->GetPasswordBytes() : SystemBytes();
    }
};

// Installed whenever none is, not only once: whoever replaced them for a
// while may have put back nothing, and the next vault must still serve.
void EnsurePasswordSource()
{
    (void)CCipherKeyStore::GetInstance().SetPasswordSourceIfNone(GetCurrentDatabasePasswordSource());
    // A change of master password works on whichever vault is current then.
    (void)SetMasterPasswordStoreProviderIfNone(
        []() -> std::shared_ptr<IMasterPasswordStore> { return PeekCurrentDatabase(); });
}

// The folder the user chose (key20), else the application data folder.
std::filesystem::path DefaultDatabasePath()
{
    const auto folder = CAppPrefMgr::GetInstance()->GetDataFolder();
    // Without a Documents folder there is no database path, never one in the current folder.
    return folder.empty() ? std::filesystem::path() : folder / kDatabaseFileName;
}

} // namespace

std::filesystem::path GetCurrentDatabasePath()
{
    std::function<std::filesystem::path()> provider;
    {
        std::lock_guard lock(State().mutex);
        provider = State().pathProvider;
    }
    return provider ? provider() : DefaultDatabasePath();
}

void SetCurrentDatabasePathProvider(std::function<std::filesystem::path()> provider)
{
    std::lock_guard lock(State().mutex);
    State().pathProvider = std::move(provider);
}

std::shared_ptr<CDatabaseObj> GetCurrentDatabase()
{
    EnsurePasswordSource();
    auto& state = State();
    {
        std::lock_guard lock(state.mutex);
        if (state.database)
            return state.database;
    }
    auto created = std::make_shared<CDatabaseObj>(GetCurrentDatabasePath());
    created->ShareWithWindowThread();
    std::shared_ptr<CDatabaseObj> result;
    {
        std::lock_guard lock(state.mutex);
        if (!state.database)
            state.database = std::move(created);
        result = state.database;
    }
    CCipherKeyStore::GetInstance().NotifyPasswordChanged();
    return result;
}

std::shared_ptr<const IMasterPasswordSource> GetCurrentDatabasePasswordSource()
{
    static const auto source = std::make_shared<const CCurrentDatabasePasswordSource>();
    return source;
}

bool ReleaseCurrentDatabase(std::chrono::milliseconds wait)
{
    const std::shared_ptr<CDatabaseObj> released = PeekCurrentDatabase();
    if (!released)
        return true;
    // The workers finish while the vault is still current, so its key still
    // serves them; only then does it stop serving anyone. Not under the state
    // lock: a worker's operation may look the current database up.
    const bool finished = released->Release(wait);
    {
        std::lock_guard lock(State().mutex);
        if (State().database == released)
            State().database.reset();
    }
    CCipherKeyStore::GetInstance().NotifyPasswordChanged();
    return finished;
}

std::shared_ptr<CDatabaseObj> PeekCurrentDatabase()
{
    std::lock_guard lock(State().mutex);
    return State().database;
}
