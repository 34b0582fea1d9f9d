/*
 * Imitates changing a master password in two steps: prepare stages the new one, commit makes it
 * current. Scripted results can fail either step, and an observer hears of each call before it
 * changes anything.
 */
#include "support/FakeMasterPasswordStore.h"

namespace {

bool Next(std::deque<bool>& results)
{
    if (results.empty())
        return true;
    const bool result = results.front();
    results.pop_front();
    return result;
}

} // namespace

void CFakeMasterPasswordStore::Record(const std::string& call)
{
    calls.push_back(call);
    if (observer)
        observer(call);
}

bool CFakeMasterPasswordStore::PrepareReencryption(std::string_view newPassword)
{
    Record("Prepare");
    // An earlier staged password is dropped even if this prepare then fails.
    staged.reset();
    if (!Next(prepareResults))
        return false;
    staged = std::string(newPassword);
    return true;
}

bool CFakeMasterPasswordStore::CommitReencryption(bool resend)
{
    Record("Commit");
    resendAll = resend;
    // Without a staged password no scripted result is used up. A scripted failure keeps the staged
    // one, so commit can be tried again.
    if (!staged || !Next(commitResults))
        return false;
    password = *staged;
    staged.reset();
    return true;
}

void CFakeMasterPasswordStore::DiscardReencryption()
{
    Record("Discard");
    staged.reset();
}

CScopedFakeMasterPasswordStore::CScopedFakeMasterPasswordStore(std::string password)
    : m_store(std::make_shared<CFakeMasterPasswordStore>(std::move(password)))
{
    // The lambda holds its own shared pointer to the store.
    m_previous = SetMasterPasswordStoreProvider([store = m_store] { return store; });
}

CScopedFakeMasterPasswordStore::~CScopedFakeMasterPasswordStore()
{
    SetMasterPasswordStoreProvider(std::move(m_previous));
}
