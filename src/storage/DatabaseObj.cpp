/*
 * Keeps one vault's categories, types and records in memory and moves them as a whole between the
 * lists and the file, along with the information row and the master password. A typical operation
 * takes the recursive object lock, checks for release, and for whole loads and saves then takes
 * the database mutex, so operations can call one another with the locks held. Load fills the lists
 * and sets m_state, which the save paths consult before they replace the rows in one transaction.
 * The password has a mutex of its own. Workers are counted in a shared counter, which Release
 * closes and waits on before it refuses further work.
 */
#include "storage/DatabaseObj.h"

#include <utility>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/PasswordCheck.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/TextConversion.h"
#include "prefs/AppPrefMgr.h"
#include "storage/DatabaseMutex.h"
#include "storage/DatabaseReader.h"
#include "storage/DatabaseWriter.h"
#include "storage/Reencryption.h"

namespace {

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

} // namespace

// Shared by the vault and its holds, so a hold can still end after the vault is gone. The mutex
// guards both holds and closed, which lets BeginWork test and count in one step.
struct CDatabaseWork::Counter {
    std::mutex mutex;
    std::condition_variable ended;
    int holds = 0;
    bool closed = false; // the vault is being released: no new holds
};

CDatabaseWork& CDatabaseWork::operator=(CDatabaseWork&& other) noexcept
{
    if (this != &other) {
        // The hold being replaced ends first; otherwise its count would never drop and Release
        // would wait its full time.
        End();
        m_counter = std::move(other.m_counter);
    }
    return *this;
}

CDatabaseWork::~CDatabaseWork()
{
    End();
}

void CDatabaseWork::End()
{
    if (!m_counter)
        return;
    {
        // The count drops under the mutex that Release waits with, so the wake-up cannot fall
        // between its test and its wait.
        std::lock_guard lock(m_counter->mutex);
        --m_counter->holds;
    }
    m_counter->ended.notify_all();
    // An empty pointer marks the hold as ended, so a second End, as from the destructor, does not
    // count down twice.
    m_counter.reset();
}

CDatabaseObj::CDatabaseObj(std::filesystem::path path)
    : m_path(std::move(path)), m_work(std::make_shared<CDatabaseWork::Counter>()),
      m_handOver(std::make_shared<HandOverQueue>())
{
    m_records.SetOwner(&m_owner);
    // A sync on a worker removes records that the record list on screen
    // still draws until it collects again.
    m_owner.DeferDestruction(true);
    // A vault that cannot be read yet still constructs: the outcome stays in m_keyInfoUnreadable,
    // and ReadPasswordPresence tries again.
    EnsureFolder();
    (void)ReadDatabaseInfo();
}

void CDatabaseObj::ReleaseRemovedItems()
{
    m_owner.ReleaseRetired();
}

std::size_t CDatabaseObj::CountRemovedItems() const
{
    return m_owner.RetiredCount();
}

std::filesystem::path CDatabaseObj::GetPath() const
{
    auto lock = Lock();
    // Returned as a copy made under the lock, because SaveAs replaces m_path.
    return m_path;
}

CDatabaseObj::State CDatabaseObj::GetState() const
{
    auto lock = Lock();
    return m_state;
}

bool CDatabaseObj::Refused(const char* what) const
{
    if (!IsReleased())
        return false;
    LogPrintf("%s was refused: the vault was released", what);
    return true;
}

CDatabaseWork CDatabaseObj::BeginWork()
{
    // Testing closed and raising the count under one lock means a hold is either seen by Release's
    // wait or refused.
    std::lock_guard lock(m_work->mutex);
    if (m_work->closed || IsReleased())
        return {};
    ++m_work->holds;
    return CDatabaseWork(m_work);
}

bool CDatabaseObj::Releasing() const
{
    std::lock_guard lock(m_work->mutex);
    return m_work->closed || IsReleased();
}

// Works in a fixed order: no new holds, handed-over changes applied, current holds waited for,
// then the object marked released and its secrets dropped. A thread that still has a hold of its
// own would wait here until the timeout.
bool CDatabaseObj::Release(std::chrono::milliseconds wait)
{
    bool finished;
    {
        std::unique_lock lock(m_work->mutex);
        m_work->closed = true;
    }
    // A worker waiting for the window thread to apply its change stops
    // waiting; what it handed over is applied before the vault goes.
    m_handOver->applied.notify_all();
    if (OnOwnerThread())
        ApplyHandedOver();
    {
        std::unique_lock lock(m_work->mutex);
        // The predicate is tested before waiting, so with no holds this returns true at once, even
        // for a wait of zero.
        finished = m_work->ended.wait_for(lock, wait, [this] { return m_work->holds == 0; });
    }
    if (!finished)
        LogPrintf("Releasing the vault: a worker did not finish in time; its writes are refused");
    // Taking the lock waits for an operation that is under way.
    auto lock = Lock();
    // Set before the password mutex is taken: a SetMasterPassword running at the same time either
    // sees the flag and stores nothing, or has its text cleared just below.
    m_released.store(true, std::memory_order_release);
    {
        std::lock_guard passwordLock(m_passwordMutex);
        m_password.Clear();
    }
    m_reencryption.reset();
    CCipherKeyStore::GetInstance().NotifyPasswordChanged();
    return finished;
}

// Serves both unique_ptr and shared_ptr items, returning the raw pointer. The item comes by value,
// so on refusal the caller's reference is dropped with the parameter.
template <typename Pointer>
auto CDatabaseObj::AddToList(Pointer item, CBaseList& list, const char* what) -> decltype(item.get())
{
    auto lock = Lock();
    if (item == nullptr || Refused(what))
        return nullptr;
    // The owner takes the item before the list does, so the list does not hold a pointer that
    // nobody owns.
    auto* added = m_owner.Adopt(std::move(item));
    list.AddItem(added);
    return added;
}

CCategoryItem* CDatabaseObj::AddCategoryItem(std::shared_ptr<CCategoryItem> category)
{
    return AddToList(std::move(category), m_categories, "Adding a category");
}

CTypeItem* CDatabaseObj::AddTypeItem(std::shared_ptr<CTypeItem> type)
{
    return AddToList(std::move(type), m_types, "Adding a record type");
}

CRecord* CDatabaseObj::AddRecordItem(std::unique_ptr<CRecord> record)
{
    return AddToList(std::move(record), m_records, "Adding a record");
}

bool CDatabaseObj::AddDefaultItems()
{
    auto lock = Lock();
    // The conditions run left to right: a released vault adds nothing, and types are tried after
    // the categories succeeded.
    return !Refused("Adding the built-in items") && m_categories.AddDefaultCategories(m_owner) &&
           m_types.AddDefaultTypes(m_owner);
}

CDatabaseObj::~CDatabaseObj()
{
    {
        // The queue is shared and may outlive the vault. Clearing the pointer and the changes
        // under its mutex keeps a later application from reaching a destroyed object; waiting
        // workers are then woken.
        std::lock_guard queueLock(m_handOver->mutex);
        m_handOver->vault = nullptr;
        m_handOver->changes.clear();
    }
    m_handOver->applied.notify_all();
    ClearLists();
}

void CDatabaseObj::EnsureFolder() const
{
    const auto folder = m_path.parent_path();
    // A bare name such as "vault.db" has an empty parent and needs no folder; "data/vault.db"
    // makes "data" if it is missing. A failure here shows up when the file is opened.
    if (!folder.empty() && !FileExists(folder))
        (void)CreateDirectoryPath(folder, kPrivateFolderMode);
}

void CDatabaseObj::ClearLists()
{
    // The lists and the password review hold plain pointers, so they are emptied before the owner
    // frees the items they point at.
    m_records.RemoveAll();
    m_types.RemoveAll();
    m_categories.RemoveAll();
    m_repeatedPasswords.clear();
    m_weakPasswords.clear();
    m_oldPasswords.clear();
    m_owner.Clear();
}

void CDatabaseObj::Clear(bool reread)
{
    auto lock = Lock();
    // Without reread the key information in memory stays, so emptying the lists does not lose the
    // account or the check value.
    if (reread)
        (void)ReadDatabaseInfo();
    ClearLists();
}

// Reads into emptied lists and ends in Loaded or LoadFailed once the lock is obtained or refused.
// The return code tells the caller which step stopped it.
std::int32_t CDatabaseObj::Load()
{
    auto lock = Lock();
    if (Refused("Loading the vault"))
        return kLoadReleased;
    // The file holds every change a worker committed and handed over.
    DropHandedOver();
    Clear(true);
    CDatabaseMutexScope mutex(m_path, m_mutexTimeout);
    if (!mutex.Held()) {
        m_state = State::LoadFailed;
        LogPrintf("Loading the vault: the database is locked by another program");
        return kLoadLockTimeout;
    }
    bool complete;
    std::string error;
    {
        // The inner scope closes the reader before the tables may be rebuilt below. Categories and
        // types are read first because ReadRecords is given both lists.
        CDatabaseReader reader(m_path);
        complete = reader.HasConnection() && reader.ReadCategories(m_categories, m_owner) &&
                   reader.ReadTypes(m_types, m_owner) && reader.ReadRecords(m_records, m_types, m_categories, m_owner);
        if (!complete)
            error = reader.LastError();
    }
    if (!complete) {
        // A read that broke off may have filled part of the lists. They are emptied, and
        // LoadFailed then makes SaveAll refuse.
        ClearLists();
        m_state = State::LoadFailed;
        CFileLog::Write("Loading the vault failed: " + m_path.string() + ": " + error);
        return kLoadReadFailed;
    }
    m_state = State::Loaded;

    // Files of earlier versions get their tables rebuilt in the current
    // layout once, and only from a complete read.
    if (Prefs()->GetKey74() == 0) {
        // The preference is set after a successful rebuild, so a failed one is tried again at the
        // next load. The lists stay filled and the state stays Loaded in that case.
        if (!DropAndRewriteTables()) {
            CFileLog::Write("Rebuilding the vault's tables failed; the file is unchanged: " + m_path.string());
            return kLoadRebuildFailed;
        }
        Prefs()->SetKey74(1);
    }
    return kLoadOk;
}

// Takes the database mutex a second time when called from Load, which works because that lock is
// recursive within the thread. End receives the combined result, so one failed step keeps the old
// tables.
bool CDatabaseObj::DropAndRewriteTables()
{
    CDatabaseMutexScope mutex(m_path, m_mutexTimeout);
    if (!mutex.Held())
        return false;
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection() || !writer.Begin())
        return false;
    const bool ok = writer.DropAllTables() && writer.InsertAllCategories(m_categories) &&
                    writer.InsertAllTypes(m_types) && writer.InsertAllRecords(m_records);
    return writer.End(ok);
}

std::int32_t CDatabaseObj::LoadAndApplySort()
{
    auto lock = Lock();
    if (Refused("Loading the vault"))
        return kLoadReleased;
    EnsureFolder();
    const std::int32_t result = Load();
    const auto prefs = Prefs();
    // The order is set even after a failed load, so the preferences also apply to what is added
    // later.
    m_records.SetSortOrder(prefs->GetSortField(), prefs->GetSortDescending());
    return result;
}

bool CDatabaseObj::FileHoldsItems() const
{
    CDatabaseReader reader(m_path);
    bool holds = true; // when in doubt, the file is worth keeping
    // The answer is false in one case: the file opened, the query succeeded and it found no items.
    // A file that cannot be opened counts as holding items.
    if (reader.HasConnection() && !reader.HoldsItems(holds))
        holds = true;
    return holds;
}

bool CDatabaseObj::SaveAll()
{
    // On the window thread this lock applies the handed-over changes first, so the test below
    // concerns other threads.
    auto lock = LockToWrite();
    if (Refused("Saving the vault"))
        return false;
    // The lists lack a change the file holds: saving them would undo it.
    if (HasHandedOver() && !OnOwnerThread()) {
        CFileLog::Write("Not saving the vault: memory is behind its file: " + m_path.string());
        return false;
    }
    if (m_state == State::LoadFailed) {
        CFileLog::Write("Not saving the vault: it was not read completely: " + m_path.string());
        return false;
    }
    return SaveAllLocked(false);
}

// The common path of SaveAll and EraseAll. Locks are taken from the outside in: the shared vault's
// lock for a private copy, the database mutex, then the transaction. With overwriteUnread the
// check for a vault that was never read is skipped.
bool CDatabaseObj::SaveAllLocked(bool overwriteUnread)
{
    if (Refused("Saving the vault"))
        return false;
    std::unique_lock<std::recursive_mutex> sharedVault;
    if (m_wholeSave)
        sharedVault = m_wholeSave->hold();
    CDatabaseMutexScope mutex(m_path, m_mutexTimeout);
    if (!mutex.Held()) {
        LogPrintf("Saving the vault: the database is locked by another program");
        return false;
    }
    // For example, a new object with empty lists over a file of 50 records stops here instead of
    // deleting them. Over an empty or new file it goes on.
    if (m_state == State::Fresh && !overwriteUnread && FileHoldsItems()) {
        CFileLog::Write("Not saving over a vault that was never read: " + m_path.string());
        return false;
    }
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection() || !writer.Begin())
        return false;
    // Asked after Begin, so that the answer still holds when the rows are replaced; asked earlier,
    // another writer could commit in between.
    if (m_wholeSave && !m_wholeSave->unchanged()) {
        (void)writer.End(false);
        CFileLog::Write("Not saving a copy of the vault: the file changed since it was read: " + m_path.string());
        return false;
    }
    const bool ok = writer.DeleteAllRows() && writer.InsertAllCategories(m_categories) &&
                    writer.InsertAllTypes(m_types) && writer.InsertAllRecords(m_records);
    const bool saved = writer.End(ok);
    // Memory and file now agree, so later saves skip the check for unread items.
    if (saved)
        m_state = State::Loaded;
    // Runs while sharedVault is still held, so no worker can take the shared vault's lock between
    // the commit and the hand-over of its reload.
    if (saved && m_wholeSave)
        m_wholeSave->saved();
    return saved;
}

bool CDatabaseObj::SaveAs(std::filesystem::path path)
{
    auto lock = LockToWrite();
    if (Refused("Saving the vault elsewhere"))
        return false;
    // A vault that could not be written there stays where it was.
    std::filesystem::path previous = std::exchange(m_path, std::move(path));
    EnsureFolder();
    if (SaveAll())
        return true;
    m_path = std::move(previous);
    return false;
}

bool CDatabaseObj::EraseAll()
{
    auto lock = LockToWrite();
    if (Refused("Erasing the vault"))
        return false;
    Clear(false);
    // Calls the inner save directly: SaveAll would refuse after a failed load, and erasing is
    // meant to replace content that was not read.
    return SaveAllLocked(true);
}

bool CDatabaseObj::CreateDefaultContent()
{
    auto lock = Lock();
    if (Refused("Filling the vault"))
        return false;
    if (m_defaultsCreated)
        return true;
    if (!AddDefaultItems()) {
        LogPrintf("Filling the vault: no master password is set");
        return false;
    }
    // Set once the items are in the lists, so a call that failed for want of a password can be
    // repeated, while a later call does not add them twice.
    m_defaultsCreated = true;
    return SaveAll();
}

// Reads into a separate list and swaps it in at the end, so a failed read leaves the old list and
// the records' links untouched. Read is a member function of the reader, and relink points one
// record at its new item.
template <typename List, typename Read, typename Relink>
bool CDatabaseObj::ReloadList(List& list, Read read, Relink relink)
{
    auto lock = LockToWrite();
    if (Refused("Reading the vault"))
        return false;
    List fresh;
    CDatabaseReader reader(m_path);
    if (!reader.HasConnection() || !(reader.*read)(fresh, m_owner)) {
        // Items read before the failure already belong to m_owner and would otherwise stay there
        // unlisted.
        for (auto* item : fresh.Items())
            m_owner.Destroy(item);
        return false;
    }
    // Listed records point at the new objects; the old ones go once no record
    // (a working copy, a pending one) links them any more.
    for (auto* item : m_records.Items())
        relink(*static_cast<CRecord*>(item), fresh);
    for (auto* item : list.Items())
        m_owner.Destroy(item);
    list = fresh;
    return true;
}

bool CDatabaseObj::ReloadCategories()
{
    return ReloadList(m_categories, &CDatabaseReader::ReadCategories, [](CRecord& record, CCategoryList& fresh) {
        // The UID is taken before the link changes and set again afterwards, so the record keeps
        // it even when the new list has no such item.
        const UID uid = record.GetCategoryUid();
        record.SetCategoryItem(fresh.FindByUID(uid));
        record.SetCategoryUid(uid);
    });
}

bool CDatabaseObj::ReloadTypes()
{
    return ReloadList(m_types, &CDatabaseReader::ReadTypes, [](CRecord& record, CTypesList& fresh) {
        const UID uid = record.GetTypeUid();
        record.SetTypeItem(fresh.FindByUID(uid));
        record.SetTypeUid(uid);
    });
}

bool CDatabaseObj::MarkAllDeleted()
{
    auto lock = LockToWrite();
    if (Refused("Marking the vault deleted"))
        return false;
    MarkListsDeleted();
    if (SaveAll())
        return true;
    // Marks the file refused would go out as deletions with the next send:
    // memory is read again before any worker sees it.
    if (LoadAndApplySort() != kLoadOk)
        LogPrintf("Marking the vault deleted: the vault could not be read again");
    return false;
}

// Items stay listed and are only flagged. Clearing the synced flag leaves them pending, and one
// time is used for the whole pass.
void CDatabaseObj::MarkListsDeleted()
{
    auto lock = LockToWrite();
    const auto now = static_cast<std::int32_t>(NowSeconds());
    auto mark = [now](const CBaseList& list) {
        for (auto* item : list.Items()) {
            if (item == nullptr)
                continue;
            item->SetDeleted(true);
            item->SetModTime(now);
            item->SetSynced(false);
        }
    };
    mark(m_categories);
    mark(m_types);
    mark(m_records);
}

std::int32_t CDatabaseObj::GetLatestModificationTime() const
{
    auto lock = Lock();
    // Empty lists give 0. Times 100, 300 and 200 give 300, and items marked deleted count as well.
    std::int32_t latest = 0;
    for (const CBaseList* list : {static_cast<const CBaseList*>(&m_categories), static_cast<const CBaseList*>(&m_types),
                                  static_cast<const CBaseList*>(&m_records)}) {
        for (const auto* item : list->Items()) {
            if (item != nullptr && item->GetModTime() > latest)
                latest = item->GetModTime();
        }
    }
    return latest;
}

// Tells a failed read from one that returned no row. Only a failure sets m_keyInfoUnreadable; in
// both cases m_keyInfo keeps its former values and the result is false.
bool CDatabaseObj::ReadDatabaseInfo()
{
    auto lock = Lock();
    if (Refused("Reading the vault"))
        return false;
    CDatabaseReader reader(m_path);
    int version = 0;
    Bytes key1, key2;
    const auto result =
        reader.HasConnection() ? reader.ReadDatabaseInfo(version, key1, key2) : CDatabaseReader::InfoResult::Failed;
    m_keyInfoUnreadable = result == CDatabaseReader::InfoResult::Failed;
    if (result != CDatabaseReader::InfoResult::Read)
        return false;
    m_keyInfo.VERSION = version;
    // An empty value clears the field, so nothing of an earlier read remains and an empty KEY2
    // counts as no password.
    if (key1.IsEmpty())
        m_keyInfo.KEY1.Clear();
    else
        m_keyInfo.SetKey1(key1);
    if (key2.IsEmpty())
        m_keyInfo.KEY2.Clear();
    else
        m_keyInfo.SetKey2(key2);
    return true;
}

bool CDatabaseObj::WriteDatabaseInfo()
{
    auto lock = Lock();
    if (Refused("Writing the vault"))
        return false;
    CDatabaseWriter writer(m_path);
    return writer.HasConnection() && writer.WriteDatabaseInfo(m_keyInfo.VERSION, m_keyInfo.KEY1, m_keyInfo.KEY2);
}

bool CDatabaseObj::StoreAccountEmail(std::wstring_view email)
{
    auto lock = Lock();
    if (Refused("Storing the account"))
        return false;
    // The row is written whole: one that could not be read would lose its
    // check value.
    if (ReadPasswordPresence() == PasswordPresence::Unreadable) {
        LogPrintf("Not storing the account: the vault's information could not be read");
        return false;
    }
    // Enciphered with the system cipher, not the user's, so the account does not depend on the
    // master password.
    m_keyInfo.AttachKey1(CCipherKeyStore::GetInstance().SystemCipher().EncryptString(WideToAnsi(email)));
    return WriteDatabaseInfo();
}

// Enciphers no item again: texts already stored stay under their old key, so changing the password
// of a filled vault goes through the re-encryption methods.
bool CDatabaseObj::StorePasswordCheckValue(std::string_view password)
{
    if (password.empty())
        return false;
    auto lock = Lock();
    if (Refused("Storing a password"))
        return false;
    // A check value that could not be read may still be in the file: a new
    // one would lock the user out of every text under the old password.
    if (ReadPasswordPresence() == PasswordPresence::Unreadable) {
        LogPrintf("Not storing a password check value: the vault's information could not be read");
        return false;
    }
    SetMasterPassword(password);
    Bytes checkValue;
    MakePasswordCheckValue(password, checkValue);
    m_keyInfo.SetKey2(checkValue);
    return WriteDatabaseInfo();
}

bool CDatabaseObj::CheckPassword(std::string_view password) const
{
    Bytes checkValue;
    // Computed before the lock is taken, so other threads do not wait for it. The comparison is
    // between check values, since the password itself is not in the file.
    MakePasswordCheckValue(password, checkValue);
    auto lock = Lock();
    return !Refused("Checking a password") && checkValue.IsEqual(m_keyInfo.KEY2);
}

bool CDatabaseObj::MatchesKey(const Bytes& checkValue) const
{
    auto lock = Lock();
    return !Refused("Checking a password") && checkValue.IsEqual(m_keyInfo.KEY2);
}

// Call under the lock. The file is asked again only after a failed read; otherwise the row in
// memory answers, and a KEY2 of length 0 means None.
PasswordPresence CDatabaseObj::ReadPasswordPresence()
{
    if (m_keyInfoUnreadable)
        (void)ReadDatabaseInfo();
    if (m_keyInfoUnreadable)
        return PasswordPresence::Unreadable;
    return m_keyInfo.KEY2.Length() > 0 ? PasswordPresence::Present : PasswordPresence::None;
}

PasswordPresence CDatabaseObj::HasPassword()
{
    auto lock = Lock();
    if (Refused("Reading the vault"))
        return PasswordPresence::Unreadable;
    return ReadPasswordPresence();
}

Bytes CDatabaseObj::GetPasswordCheckValue() const
{
    auto lock = Lock();
    return m_keyInfo.KEY2;
}

CDatabaseKeyInfo CDatabaseObj::GetKeyInfo() const
{
    auto lock = Lock();
    return m_keyInfo;
}

std::string CDatabaseObj::GetUserNameText() const
{
    auto lock = Lock();
    return m_keyInfo.KEY1.GetText();
}

// Uses the password mutex instead of the object lock, so reading the password need not wait for a
// long load or save. The key store is told after that mutex is free, because it is not recursive
// and a read of the password from there would block.
void CDatabaseObj::SetMasterPassword(std::string_view password)
{
    {
        std::lock_guard lock(m_passwordMutex);
        // A released vault is no longer the one the user unlocked.
        if (IsReleased())
            return;
        m_password.SetText(password);
    }
    CCipherKeyStore::GetInstance().NotifyPasswordChanged();
}

CSecretText CDatabaseObj::GetPasswordText() const
{
    std::lock_guard lock(m_passwordMutex);
    return m_password.GetSecret();
}

SystemBytes CDatabaseObj::GetPasswordBytes() const
{
    std::lock_guard lock(m_passwordMutex);
    return m_password;
}
