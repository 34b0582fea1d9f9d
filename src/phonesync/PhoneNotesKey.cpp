#include "phonesync/PhoneNotesKey.h"

#include <mutex>
#include <vector>

#include "items/CipherKeyStore.h"
#include "platform/FileLog.h"
#include "prefs/AppPrefMgr.h"
#include "storage/DatabaseObj.h"

namespace {

// The re-keys done, each from one key to the next; weak, so that no old key
// stays in memory for them.
struct Rekeys {
    std::mutex mutex;
    std::vector<std::pair<std::weak_ptr<const CBlowfish>, std::weak_ptr<const CBlowfish>>> done;
};

Rekeys& State()
{
    static Rekeys state;
    return state;
}

} // namespace

void RekeyPhoneNotes(const std::filesystem::path& folder, const std::shared_ptr<const CBlowfish>& from,
                     const std::shared_ptr<const CBlowfish>& to)
{
    if (!from || !to)
        return;
    auto& state = State();
    std::lock_guard lock(state.mutex);
    (void)RekeySeenContent(folder, *from, *to);
    state.done.emplace_back(from, to);
}

void KeepPhoneNotesWithVaultKey()
{
    CDatabaseObj::SetKeyChangeListener([](const std::filesystem::path& vault,
                                          const std::shared_ptr<const CBlowfish>& from,
                                          const std::shared_ptr<const CBlowfish>& to) {
        RekeyPhoneNotes(vault.parent_path() / kPhoneRecordsFolderName, from, to);
    });
}

std::optional<std::pair<CPhoneSeenContent::Map, std::shared_ptr<const CBlowfish>>>
TakePhoneNotes(const std::function<CPhoneSeenContent::Map()>& make)
{
    auto& keys = CCipherKeyStore::GetInstance();
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto key = keys.GetUserCipher();
        auto seen = make();
        // Every digest under the one key.
        if (key && keys.GetUserCipher() == key)
            return std::pair{std::move(seen), std::move(key)};
    }
    LogPrintf("Phone sync: the master password changed while the notes of what the phone received were taken");
    return std::nullopt;
}

bool SavePhoneNotes(const CPhoneSeenContent& file, CPhoneSeenContent::Map seen,
                    const std::shared_ptr<const CBlowfish>& keyedWith)
{
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Follow the re-keys already done from this key on; a re-key not yet
    // done takes the saved file along.
    std::weak_ptr<const CBlowfish> last = keyedWith;
    for (const auto& [from, to] : state.done)
        if (!from.owner_before(last) && !last.owner_before(from))
            last = to;
    const auto now = last.lock();
    if (!now) {
        LogPrintf("Phone sync: the notes of what the phone received are of a password no longer held; not kept");
        return false;
    }
    if (now != keyedWith && !RekeySeenMap(seen, *keyedWith, *now)) {
        LogPrintf("Phone sync: the notes of what the phone received could not follow the new password");
        return false;
    }
    return file.Save(seen);
}
