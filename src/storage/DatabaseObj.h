#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/UserBytes.h"
#include "platform/MasterPasswordStore.h"
#include "platform/SecureMemory.h"
#include "storage/DatabaseSchema.h"
#include "storage/PasswordHealth.h"

class CCategoryItem;
class CReencryption;
class CTypeItem;

// One record of an import, as the importer hands it over.
struct ImportedRecord {
    // Element 0 names the record type, 1 to 10 are values 1 to 10 (10 the
    // date). The call removes element 0.
    std::vector<std::string>& values;
    std::uint16_t mask = 0;
    // The ten field labels; empty when the import gives none.
    const std::vector<std::string>& labels;
    // Empty or "Unfiled" (any case): no category.
    const std::string& categoryName;
    // "Unfiled" (any case): no record type.
    const std::wstring& typeName;
    // 255: the icon of the record's type.
    std::uint16_t icon = 255;
    std::string notes;
    bool localOnly = false;
    // The record type and category when the caller already found them (an
    // import keeps its own index of names); null: found or made by name.
    CTypeItem* knownType = nullptr;
    CCategoryItem* knownCategory = nullptr;
    // The DUIDs a new record must not take, kept by a caller that adds many
    // records under one hold of the lock (TakenRecordDUIDs, then every
    // record it adds); null: the list is searched, a walk per record.
    std::unordered_set<std::int32_t>* takenDuids = nullptr;
    // Appended rather than placed: the caller sorts the list once at its end.
    bool sortLater = false;
};

// What one cloud receive (or one acknowledgement) changes, decided against
// the vault under its lock and applied by ApplySyncBatch in one transaction.
// Listed items are named by pointer; their new content comes as a copy, so
// memory changes only after the commit.
struct SyncBatch {
    template <typename Item> struct Write {
        Item* target;
        std::shared_ptr<Item> content;
    };
    struct RecordWrite {
        CRecord* target;
        std::unique_ptr<CRecord> content;
    };
    // A listed record that moves to a free DUID (its attachment file with
    // it) and becomes pending unless it is local-only.
    struct Renumber {
        CRecord* target;
        std::int32_t duid;
    };
    std::vector<std::shared_ptr<CTypeItem>> insertTypes;
    std::vector<Write<CTypeItem>> writeTypes;
    std::vector<CTypeItem*> deleteTypes;
    std::vector<std::shared_ptr<CCategoryItem>> insertCategories;
    std::vector<Write<CCategoryItem>> writeCategories;
    std::vector<CCategoryItem*> deleteCategories;
    std::vector<Renumber> renumberRecords;
    std::vector<std::unique_ptr<CRecord>> insertRecords;
    bool appendRecords = false; // else each at its sorted place
    std::vector<RecordWrite> writeRecords;
    std::vector<CRecord*> deleteRecords;
    // The types and categories are sorted by name again once applied.
    bool sortNamedItems = false;

    bool Empty() const;
};

// The one row of database information: format version, the account e-mail
// (system key) and the password check value.
struct CDatabaseKeyInfo {
    std::int32_t VERSION = DatabaseSchema::kCurrentVersion;
    SystemBytes KEY1;
    Bytes KEY2;

    void SetKey1(const Bytes& bytes) { static_cast<Bytes&>(KEY1) = bytes; }
    void SetKey2(const Bytes& bytes) { KEY2 = bytes; }
    void AttachKey1(std::vector<std::uint8_t> bytes) { KEY1.Attach(std::move(bytes)); }
};

// Whether a vault has a password check value.
enum class PasswordPresence {
    None,      // the information row holds none: the first password sets one
    Present,   // typed passwords are checked against it
    Unreadable // the row could not be read: nothing may replace it
};

// A worker's hold on a vault for one piece of work. Releasing the current
// vault waits until every hold has ended; a vault being released gives no new
// ones (the hold is then empty and the worker must not start).
class CDatabaseWork {
public:
    struct Counter;
    CDatabaseWork() = default;
    explicit CDatabaseWork(std::shared_ptr<Counter> counter) : m_counter(std::move(counter)) {}
    CDatabaseWork(CDatabaseWork&&) noexcept = default;
    CDatabaseWork& operator=(CDatabaseWork&& other) noexcept;
    ~CDatabaseWork();
    explicit operator bool() const { return m_counter != nullptr; }

private:
    void End();
    std::shared_ptr<Counter> m_counter;
};

class CDatabaseObj;

// A long step on the vault (an import, a restore, a password change): from
// its begin to its end no sync writes the vault (one that comes meanwhile on
// another thread is skipped, logged, and the step ends with a sync of its
// own). Ends with the object or at End.
class CLongStep {
public:
    CLongStep() = default;
    CLongStep(CLongStep&& other) noexcept : m_vault(std::exchange(other.m_vault, nullptr)) {}
    CLongStep& operator=(CLongStep&& other) noexcept;
    CLongStep(const CLongStep&) = delete;
    CLongStep& operator=(const CLongStep&) = delete;
    ~CLongStep() { End(); }
    explicit operator bool() const { return m_vault != nullptr; }
    void End();

private:
    friend class CDatabaseObj;
    explicit CLongStep(CDatabaseObj* vault) : m_vault(vault) {}
    CDatabaseObj* m_vault = nullptr;
};

// An item as the resend marker lists it: its kind ('t', 'c' or 'r'), UID,
// DUID (records) and time.
std::string ResendListKey(char kind, const CBaseItem& item, std::int32_t duid = 0);

// The vault of one user held in memory over its file.
//
// Ownership: the object owns every category, record type and record in its
// lists. An item that is not listed yet belongs to whoever made it (a
// std::unique_ptr for a record, a std::shared_ptr for a type or category)
// until an insert hands it over, so a reload never frees a pending item.
// A reload frees the listed records: callers find them again by DUID or UID,
// never through an old pointer. Types and categories are shared with the
// records that link them and live as long as the last such record.
//
// Threads: the window thread owns the lists and items in memory; only it
// changes them, under the object's lock, so it reads them without the lock.
// A worker reads them only under LockCurrent(), writes the file under it and
// hands the change of memory over (HandOver, done by ApplySyncBatch and
// ChangeWholeCopy), which the window thread applies in order. Until then
// memory is behind the file, never ahead of it. Whole loads and saves also
// hold the database mutex shared with other objects and processes. Workers
// take a hold with BeginWork for as long as they work on the vault.
//
// A load that failed leaves the object "failed": no whole save is made from
// it, so a vault that could not be read is never written back as empty. A
// released object refuses every read and write of its file and its password:
// it is no longer the vault the user unlocked.
class CDatabaseObj : public IMasterPasswordStore, public std::enable_shared_from_this<CDatabaseObj> {
public:
    enum LoadResult : std::int32_t {
        kLoadOk = 0,
        kLoadLockTimeout = -1,   // the database mutex was not obtained
        kLoadReadFailed = -2,    // the file could not be read whole
        kLoadRebuildFailed = -3, // the one-time rebuild of the tables failed
        kLoadReleased = -4       // the object was released
    };
    enum class State { Fresh, Loaded, LoadFailed };

    explicit CDatabaseObj(std::filesystem::path path);
    ~CDatabaseObj() override;
    CDatabaseObj(const CDatabaseObj&) = delete;
    CDatabaseObj& operator=(const CDatabaseObj&) = delete;

    std::filesystem::path GetPath() const;
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_lock); }

    // The vault the windows show: from now on its lists change only on the
    // window thread. A private vault (a copy, a fresh one) changes on
    // whichever thread works on it.
    void ShareWithWindowThread() { m_windowOwned.store(true, std::memory_order_release); }
    // The lock with memory holding everything the file holds: on the window
    // thread what workers handed over is applied first; a worker waits until
    // the window thread did (it must not hold the lock already). Workers read
    // the lists only under it.
    std::unique_lock<std::recursive_mutex> LockCurrent();
    // Window thread: applies, in order, the changes workers handed over.
    void ApplyHandedOver();
    bool HasHandedOver() const;
    // A change of the whole vault (an import, a full sync), which `change`
    // saves whole. On the thread that owns the lists it works on this vault;
    // on a worker on a private copy read from the file, changed without this
    // vault's lock (it may ask the window thread) and saved under it only
    // over the file it was read from; this vault then reads the file again
    // on the window thread. False when the copy could not be read, the file
    // changed meanwhile or `change` failed (memory is untouched then).
    // A save the file refused because another writer committed meanwhile is
    // tried again, up to three times, on a copy read afresh: `change` runs
    // again after `beforeAgain` (which resets what the caller gathered).
    [[nodiscard]] bool ChangeWholeCopy(const std::function<bool(CDatabaseObj& copy)>& change,
                                       const std::function<void()>& beforeAgain = {});
    // The vault's one long step at a time: empty (and logged) while another
    // runs. A restore's whole change (ChangeWholeCopy on the step's thread)
    // starts from a copy with every item marked deleted, so nothing of the
    // restore reaches the file before its one save.
    [[nodiscard]] CLongStep BeginLongStep(std::string what, bool restore = false);
    // What the long step running on another thread than this one is doing,
    // or empty. A sync asks before it starts and is skipped then.
    std::string LongStepElsewhere() const;
    // A change of the file at `path` made by other code (a phone sync saving
    // its own copy, or putting a snapshot back). It runs under this vault's
    // lock, so no worker decides or commits a batch meanwhile, and returns
    // whether it changed the file; if that is this vault's file, the window
    // thread then reads it again, and workers wait for that.
    void ChangeFileUnderneath(const std::filesystem::path& path, const std::function<bool()>& change);

    CCategoryList& GetCategoryList() { return m_categories; }
    CTypesList& GetTypesList() { return m_types; }
    CRecordList& GetRecordList() { return m_records; }
    State GetState() const;

    // Building a vault in memory (a conversion, a private copy): the item
    // joins its list at once, owned by the vault, and the next whole save
    // stores it. Null when the object was released.
    CCategoryItem* AddCategoryItem(std::shared_ptr<CCategoryItem> category);
    CTypeItem* AddTypeItem(std::shared_ptr<CTypeItem> type);
    CRecord* AddRecordItem(std::unique_ptr<CRecord> record);
    // The built-in categories and types, in memory only; false, adding
    // nothing, without a master password.
    [[nodiscard]] bool AddDefaultItems();

    // A hold for one piece of work off the main thread; empty once the
    // object is being released.
    [[nodiscard]] CDatabaseWork BeginWork();
    // Refuses new holds, waits up to `wait` for the current ones to end, then
    // refuses every operation and forgets the master password. False when
    // some hold outlived the wait (its later operations are refused too).
    [[nodiscard]] bool Release(std::chrono::milliseconds wait);
    bool IsReleased() const { return m_released.load(std::memory_order_acquire); }

    // Items taken out of the lists (a sync, a deletion) stay alive until
    // this is called: on the window thread, once every view has collected
    // its items again, so none still points at them.
    void ReleaseRemovedItems();
    std::size_t CountRemovedItems() const;

    // Reads the whole file into the lists under the database mutex.
    [[nodiscard]] std::int32_t Load();
    // Creates the file's folder, loads, then sorts as the preferences say.
    std::int32_t LoadAndApplySort();
    // Rewrites every data table from the lists in one transaction under the
    // database mutex: all of it or nothing.
    [[nodiscard]] bool SaveAll();
    // Rewrites the whole vault at `path`, which becomes its file; on failure
    // the vault keeps its old file.
    [[nodiscard]] bool SaveAs(std::filesystem::path path);
    // Empties the lists (and frees their items); with reread, first reads the
    // information row again.
    void Clear(bool reread);
    // Empties the vault, in memory and in the file.
    [[nodiscard]] bool EraseAll();
    // Once per object: adds the built-in categories and types and saves.
    bool CreateDefaultContent();
    // Reads one table again; records are linked to the new items.
    [[nodiscard]] bool ReloadCategories();
    [[nodiscard]] bool ReloadTypes();
    [[nodiscard]] bool MarkAllDeleted();
    // The same in memory only: for a copy that is saved whole afterwards.
    void MarkListsDeleted();
    std::int32_t GetLatestModificationTime() const;

    [[nodiscard]] bool ReadDatabaseInfo();
    [[nodiscard]] bool WriteDatabaseInfo();
    [[nodiscard]] bool StoreAccountEmail(std::wstring_view email);
    // Makes the password the master password and stores its check value.
    [[nodiscard]] bool StorePasswordCheckValue(std::string_view password);
    bool CheckPassword(std::string_view password) const;
    bool MatchesKey(const Bytes& checkValue) const;
    // Unreadable while the information row could not be read; asks the file
    // again then.
    PasswordPresence HasPassword();
    Bytes GetPasswordCheckValue() const;
    std::string GetUserNameText() const;
    CDatabaseKeyInfo GetKeyInfo() const;

    // The 8-bit master password (ANSI code page of the typed text). Item texts
    // written before a change stay under the old key.
    void SetMasterPassword(std::string_view password);
    CSecretText GetPasswordText() const override;
    // The password as its system-key ciphertext, for comparing without
    // deciphering; holds nothing while no password is set.
    SystemBytes GetPasswordBytes() const;

    // Single items. Each returns the writer's real outcome; an item joins its
    // list only once its row is in the file. An insert takes the item over
    // from its holder only when it succeeds: on failure the holder keeps it
    // to retry or drop.
    //
    // A record without a DUID gets a new DUID and UID, one without an added
    // time the current time; on failure it keeps neither.
    //
    // The writes by pointer serve private vaults, building and a caller that
    // found the item under LockCurrent() itself; a window's change of listed
    // items goes through ChangeRecords, ChangeType or ChangeCategory.
    [[nodiscard]] bool InsertRecord(std::unique_ptr<CRecord>& record);
    [[nodiscard]] bool WriteRecord(CRecord* record);
    [[nodiscard]] bool InsertType(const std::shared_ptr<CTypeItem>& type);
    [[nodiscard]] bool WriteType(CTypeItem* type);
    // Deletes the row, then takes the item out of its list (it is not destroyed).
    [[nodiscard]] bool DeleteType(CTypeItem* type);
    [[nodiscard]] bool InsertCategory(const std::shared_ptr<CCategoryItem>& category);
    [[nodiscard]] bool WriteCategory(CCategoryItem* category);
    [[nodiscard]] bool DeleteCategory(CCategoryItem* category);

    // Batches: one transaction each, committed only when every statement
    // succeeded; otherwise rolled back with the lists as they were.
    // Inserted records join the list appended or at their sorted place; the
    // vector is emptied only when all of them were inserted.
    [[nodiscard]] bool InsertRecords(std::vector<std::unique_ptr<CRecord>>& records, bool append);
    [[nodiscard]] bool WriteRecords(std::vector<CRecord*> records);
    // Deleted records leave the list and are destroyed, their attachment files
    // removed, only after the commit.
    [[nodiscard]] bool DeleteRecords(std::vector<CRecord*> records);

    // The whole batch in one transaction; only after the commit do the lists
    // and items change, deleted records' attachment files go and renumbered
    // ones' files move. A failure changes nothing and keeps the batch.
    [[nodiscard]] bool ApplySyncBatch(SyncBatch& batch);

    // Window writes name their items. Under LockCurrent() each item is found
    // again by its identifier (a record by its UID, looked for first at the
    // DUID it had: another record there is not it); `change` works on a copy of each one listed
    // and live, the copies are written in one transaction (ApplySyncBatch)
    // and memory takes them after the commit. One missing or deleted
    // meanwhile is left as it is and counted as gone: a change of an old
    // copy would bring it back. `change` runs under the lock and may look
    // other items up; false from it writes nothing. No window write takes an
    // item pointer found before the lock: these take identifiers instead.
    struct NamedWriteResult {
        std::size_t written = 0; // changed in the file and in memory
        std::size_t gone = 0;    // missing or deleted when looked up again
        bool failed = false;     // `change` or the file refused: nothing changed
    };
    [[nodiscard]] NamedWriteResult ChangeRecords(const std::vector<RecordRef>& records,
                                                 const std::function<bool(CRecord&)>& change);
    [[nodiscard]] NamedWriteResult ChangeType(const UID& uid, const std::function<bool(CTypeItem&)>& change);
    [[nodiscard]] NamedWriteResult ChangeCategory(const UID& uid, const std::function<bool(CCategoryItem&)>& change);

    // Links the record to the type (category) with its UID, deleted ones
    // included; a null or unknown UID leaves the link as it was. Also for a
    // record that is not listed (a working copy, a pending record).
    void ResolveRecordType(CRecord* record);
    void ResolveRecordCategory(CRecord* record);
    // Clears every record's link to the type (or category) with that UID,
    // writes those records in one transaction and resets the list filter
    // that names it. False when the records could not be written (memory
    // keeps the change).
    [[nodiscard]] bool UnlinkRecordsFromItem(bool type, const UID& uid);
    // A DUID that no record of the list has and that was never retired here.
    std::int32_t NewRecordDUID();
    // The DUIDs a new record must not take (its records' and the retired
    // ones), for a caller that draws many under one hold of the lock.
    std::unordered_set<std::int32_t> TakenRecordDUIDs() const;
    // DUIDs the service keeps a deletion under (a record purged here, or a
    // deletion received), with the UID of the record deleted: never drawn
    // again, since a new record under one of them would meet that deletion
    // there. Kept in "<vault>.retired" beside the vault, "<duid> <uid>" a line.
    void RetireDUIDs(const std::map<std::int32_t, UID>& retired);
    bool IsRetiredDUID(std::int32_t duid) const;
    std::map<std::int32_t, UID> RetiredDUIDs() const;

    // Changing the master password. Prepare enciphers every text again under
    // the new password beside the items and writes nothing; Commit writes every
    // table and the new check value in one transaction under the database
    // mutex, then gives the items their new texts and makes the new password
    // the master password. A failure changes nothing, in memory or in the
    // file, and keeps the prepared texts for another Commit until Discard or
    // the next Prepare. An empty password is refused.
    [[nodiscard]] bool PrepareReencryption(std::string_view newPassword) override;
    [[nodiscard]] bool CommitReencryption(bool resendAll) override;
    void DiscardReencryption() override;
    bool HasPreparedReencryption() const;
    // Prepare and commit; nothing stays prepared. With `resendAll` (cloud
    // sync, a password changed on another device) every item is left
    // pending and resent before any receive, so that no row of the service
    // written under the old password replaces a copy re-enciphered here.
    [[nodiscard]] bool ReencryptAll(std::string_view newPassword, bool resendAll = false);
    // Told, under the vault's lock, once a new password's texts are
    // committed, with the vault's path and the old and new user ciphers:
    // what other files keep keyed with the user cipher follows it there.
    using KeyChangeListener =
        std::function<void(const std::filesystem::path& vault, const std::shared_ptr<const CBlowfish>& from,
                           const std::shared_ptr<const CBlowfish>& to)>;
    static void SetKeyChangeListener(KeyChangeListener listener);
    // Whether items re-enciphered under a new password still have to reach
    // the service before a receive may merge (a marker file beside the vault,
    // "<vault>.resend", written before the commit that re-enciphered them).
    bool IsResendPending() const;
    // Whether that resend is of a password changed here (items stamped a
    // second newer), not of one taken from another device.
    bool IsResendOfOwnChange() const;
    // The items the resend of a password taken from elsewhere may send
    // before any receive: those the service held as they are at the take
    // (ResendListKey), listed in the marker. None for a change made here or
    // a marker without the list: then every item may go.
    std::optional<std::set<std::string>> CopiesResentAsTheyAre() const;
    // The send that carried them completed: the marker goes.
    void ClearResendPending();
    // Whether this vault's last cloud receive completed with no send after
    // it, with the WriteCount its merge left; taking it clears it. A send
    // without one, or after a write since, receives first.
    void NoteReceivedBeforeSend(std::optional<std::uint64_t> writesThen)
    {
        std::lock_guard lock(m_receivedMutex);
        m_receivedBeforeSend = writesThen;
    }
    std::optional<std::uint64_t> TakeReceivedBeforeSend()
    {
        std::lock_guard lock(m_receivedMutex);
        return std::exchange(m_receivedBeforeSend, std::nullopt);
    }
    // How many writes of the vault began so far (a sync's batch included).
    std::uint64_t WriteCount() const { return m_writes.load(); }

    // The file beside the vault that MakeBackupCopy writes: the path with ".bak".
    std::filesystem::path GetBackupCopyPath() const;
    // A consistent copy of the vault, made by the engine under the database
    // mutex, replacing an older copy only once it is complete.
    [[nodiscard]] bool MakeBackupCopy();
    // Puts the copy back in place of the vault in one rename, after checking
    // that it is a sound database. The lists are not reloaded: until the
    // caller loads again, no whole save writes them over the restored vault.
    [[nodiscard]] bool RestoreBackupCopy();
    // Told, under the vault's lock, once the backup copy was made or put
    // back, with the vault's path: what other files keep keyed with the
    // vault's key keeps a copy beside the backup, and goes back with it (the
    // copy may be of an older password).
    enum class BackupCopyStep { Made, Restored };
    using BackupCopyListener = std::function<void(const std::filesystem::path& vault, BackupCopyStep step)>;
    static void SetBackupCopyListener(BackupCopyListener listener);

    // Builds a record from an import and lists it at its sorted place (at the
    // end with `sortLater`), in memory only; finds or makes its type and
    // category by name. Null when the values name no record type or a text
    // could not be enciphered.
    CRecord* AddImportedRecord(ImportedRecord imported);
    // A new type or category of an import, listed without looking for one
    // of the name first: for an importer that keeps its own index of names.
    // Null when the name cannot be enciphered. Call under the lock.
    CTypeItem* MakeImportedType(const std::string& name);
    CCategoryItem* MakeImportedCategory(const std::string& name);

    // How long whole loads and saves wait for the database mutex.
    void SetMutexTimeout(std::chrono::milliseconds timeout) { m_mutexTimeout = timeout; }

    // The password review of the web logins, by the strength rule the session
    // asks for. The analysis works on a snapshot of the record pointers taken
    // under the lock; the lists point into the record list and own nothing.
    void AnalyzePasswordHealth();
    // The same in three steps, for a worker that must not hold the lock while
    // it judges: copies of the live web logins taken under the lock, an
    // analysis of them (AnalyzeWebLogins) anywhere, then the review lists
    // made from its DUIDs (records gone meanwhile are left out).
    std::vector<WebLoginCopy> CopyWebLogins() const;
    void SetPasswordHealth(const PasswordHealthIds& ids);
    void RecheckRepeatedPasswords();
    void RecheckWeakPasswords();
    void RecheckOldPasswords();
    std::vector<CRecord*> GetRepeatedPasswordList() const;
    std::vector<CRecord*> GetWeakPasswordList() const;
    std::vector<CRecord*> GetOldPasswordList() const;
    std::int32_t GetWebLoginCount() const;
    void ClearPasswordHealth();

private:
    struct HandOverQueue {
        std::mutex mutex;
        std::condition_variable applied;
        std::deque<std::function<void()>> changes;
        // A vault not held by a shared_ptr (a test's) is reached through
        // this; its destructor clears it.
        CDatabaseObj* vault = nullptr;
    };
    // Under the lock, after the commit that `change` follows: runs it now on
    // the window thread, else queues it and posts its application there.
    void HandOver(std::function<void()> change);
    // Under the lock, after a whole change of the file: the window thread
    // reads it again.
    void HandOverReload();
    void ApplyHandedOverLocked();
    // A load read what was handed over from the file.
    void DropHandedOver();
    bool Releasing() const;
    // Whether this thread may change the lists now.
    bool OnOwnerThread() const;
    // The lock of a write: on the window thread, handed-over changes first,
    // so memory changes in the order the file did. Each one counts.
    std::unique_lock<std::recursive_mutex> LockToWrite();
    std::unique_lock<std::recursive_mutex> LockApplied();
    // The memory part of a committed batch; on the window thread.
    void ApplyBatchToLists(SyncBatch& batch);
    // True (and logged) when the object was released; call under the lock.
    bool Refused(const char* what) const;
    template <typename Pointer> auto AddToList(Pointer item, CBaseList& list, const char* what) -> decltype(item.get());
    bool SaveAllLocked(bool overwriteUnread);
    template <typename Item, typename Replace> bool WriteItemRow(Item* item, Replace replace, const char* what);
    template <typename Item, typename List, typename Insert>
    bool InsertNamedItem(const std::shared_ptr<Item>& item, List& list, Insert insert, const char* what);
    template <typename Item, typename List, typename Delete>
    bool DeleteNamedItem(Item* item, List& list, Delete remove, const char* what);
    // A record about to be destroyed leaves the review's lists first.
    void ForgetInPasswordHealth(const CRecord* record);
    template <typename List, typename Read, typename Relink> bool ReloadList(List& list, Read read, Relink relink);
    bool DropAndRewriteTables();
    bool FileHoldsItems() const;
    bool MayRewriteWholeFile() const;
    enum class Resend { None, AsTheyAre, Newer };
    bool WriteReencryption(bool itemsMayHaveChanged, Resend resend);
    void LoadRetiredDUIDs() const;
    std::filesystem::path ResendMarkerPath() const;
    CTypeItem* FindOrMakeImportedType(const std::string& name);
    CCategoryItem* FindOrMakeImportedCategory(const std::string& name);
    PasswordPresence ReadPasswordPresence();
    void ClearLists();
    void EnsureFolder() const;

    CItemOwner m_owner;
    CCategoryList m_categories;
    CTypesList m_types;
    CRecordList m_records;
    CDatabaseKeyInfo m_keyInfo;
    bool m_keyInfoUnreadable = false; // the last read of the row failed
    std::filesystem::path m_path;
    mutable std::recursive_mutex m_lock;
    mutable std::mutex m_passwordMutex;
    SystemBytes m_password;
    State m_state = State::Fresh;
    bool m_defaultsCreated = false;
    std::chrono::milliseconds m_mutexTimeout{10000};
    std::unique_ptr<CReencryption> m_reencryption;
    mutable std::map<std::int32_t, UID> m_retiredDuids;
    mutable bool m_retiredLoaded = false;
    // Password review results: pointers into the record list.
    std::vector<CRecord*> m_repeatedPasswords;
    std::vector<CRecord*> m_weakPasswords;
    std::vector<CRecord*> m_oldPasswords;
    std::int32_t m_webLoginCount = 0;
    std::shared_ptr<CDatabaseWork::Counter> m_work;
    std::shared_ptr<HandOverQueue> m_handOver;
    // Set on a copy made by ChangeWholeCopy: its whole save holds the shared
    // vault's lock (`hold`), writes only over the file it was read from
    // (`unchanged`, inside the transaction) and hands the reload over
    // (`saved`) before that lock goes.
    struct WholeSaveHook {
        std::function<std::unique_lock<std::recursive_mutex>()> hold;
        std::function<bool()> unchanged;
        std::function<void()> saved;
    };
    std::unique_ptr<WholeSaveHook> m_wholeSave;
    bool m_applyingHandOver = false;
    friend class CLongStep;
    void EndLongStep();
    bool RestoreStepHere() const;
    struct LongStepState {
        std::string what;
        std::thread::id thread;
        bool restore = false;
    };
    mutable std::mutex m_stepMutex;
    std::optional<LongStepState> m_step;
    std::atomic<bool> m_windowOwned{false};
    std::atomic<std::uint64_t> m_writes{0};
    std::mutex m_receivedMutex;
    std::optional<std::uint64_t> m_receivedBeforeSend;
    std::atomic<bool> m_released{false};
};
