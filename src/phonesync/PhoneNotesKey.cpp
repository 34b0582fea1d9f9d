#include "phonesync/PhoneNotesKey.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "items/CipherKeyStore.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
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

namespace fs = std::filesystem;

// Beside the notes: their copy as the vault's backup copy was made.
constexpr char kBackupCopyFolder[] = "backup-copy";

bool IsNotesFile(const fs::path& path)
{
    return path.extension() == ".seen" || path.extension() == ".held";
}

// The notes files of a folder by name; false when it cannot be listed.
bool NotesFiles(const fs::path& folder, std::set<fs::path>& names)
{
    std::error_code error;
    if (!fs::exists(folder, error))
        return !error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (IsNotesFile(it->path()) && it->is_regular_file(error))
            names.insert(it->path().filename());
    return !error;
}

// `to` holds the notes of `from` and no others afterwards, each file
// replaced whole; false when one could not be.
bool CopyNotes(const fs::path& from, const fs::path& to)
{
    std::set<fs::path> wanted, there;
    if (!NotesFiles(from, wanted) || !NotesFiles(to, there))
        return false;
    std::error_code error;
    fs::create_directories(to, error);
    bool ok = !error;
    for (const auto& name : wanted) {
        std::ifstream in(from / name, std::ios::binary);
        if (!in) {
            ok = false;
            continue;
        }
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        ok = ok && !in.bad() && WriteFileAtomically(to / name, text, 0600) == 0;
    }
    for (const auto& name : there)
        if (!wanted.contains(name) && !fs::remove(to / name, error) && error)
            ok = false;
    return ok;
}

} // namespace

void KeepPhoneNotesWithBackupCopy(const fs::path& folder, CDatabaseObj::BackupCopyStep step)
{
    std::lock_guard lock(State().mutex);
    const fs::path copy = folder / kBackupCopyFolder;
    std::error_code error;
    if (step == CDatabaseObj::BackupCopyStep::Made) {
        // A copy made whole, or none: one of an older backup would not match it.
        const fs::path fresh = folder / (std::string(kBackupCopyFolder) + ".new");
        fs::remove_all(fresh, error);
        bool made = CopyNotes(folder, fresh);
        fs::remove_all(copy, error);
        if (made) {
            fs::rename(fresh, copy, error);
            made = !error;
        }
        if (!made) {
            fs::remove_all(fresh, error);
            LogPrintf("Phone sync: the notes of what the phones received were not kept with the backup copy");
        }
        return;
    }
    // The vault is back under its key of then, and so are the notes; those
    // noted since go, being of content and perhaps a key the vault no longer has.
    if (!fs::is_directory(copy, error)) {
        LogPrintf("Phone sync: no notes of what the phones received were kept with the backup copy; those of now "
                  "stay, and a phone's deletions they no longer match are kept and told");
        return;
    }
    if (!CopyNotes(copy, folder))
        LogPrintf("Phone sync: the notes of what the phones received could not all be put back with the backup copy");
}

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
    CDatabaseObj::SetBackupCopyListener([](const std::filesystem::path& vault, CDatabaseObj::BackupCopyStep step) {
        KeepPhoneNotesWithBackupCopy(vault.parent_path() / kPhoneRecordsFolderName, step);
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
