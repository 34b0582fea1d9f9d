#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "items/ItemLists.h"
#include "items/ItemOwner.h"
#include "items/RecordList.h"
#include "items/UserBytes.h"
#include "platform/MasterPasswordStore.h"
#include "platform/SecureMemory.h"
#include "storage/DatabaseSchema.h"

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

// The vault of one user held in memory over its file.
//
// Ownership: the object owns every category, record type and record in its
// lists (m_owner); the lists and the records' links point into it. Emptying
// the lists frees the items, so after a reload callers find their items again
// by DUID or UID, never through an old pointer.
//
// Threads: operations that read or write the lists hold the object's lock;
// callers that walk the lists themselves take it with Lock(). Whole loads and
// saves also hold the database mutex shared with other objects and processes.
//
// A load that failed leaves the object "failed": no whole save is made from
// it, so a vault that could not be read is never written back as empty.
class CDatabaseObj : public IMasterPasswordStore {
public:
    enum LoadResult : std::int32_t {
        kLoadOk = 0,
        kLoadLockTimeout = -1,  // the database mutex was not obtained
        kLoadReadFailed = -2,   // the file could not be read whole
        kLoadRebuildFailed = -3 // the one-time rebuild of the tables failed
    };
    enum class State { Fresh, Loaded, LoadFailed };

    explicit CDatabaseObj(std::filesystem::path path);
    ~CDatabaseObj() override;
    CDatabaseObj(const CDatabaseObj&) = delete;
    CDatabaseObj& operator=(const CDatabaseObj&) = delete;

    const std::filesystem::path& GetPath() const { return m_path; }
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_lock); }

    CCategoryList& GetCategoryList() { return m_categories; }
    CTypesList& GetTypesList() { return m_types; }
    CRecordList& GetRecordList() { return m_records; }
    CItemOwner& GetItemOwner() { return m_owner; }
    State GetState() const { return m_state; }

    // Reads the whole file into the lists under the database mutex.
    [[nodiscard]] std::int32_t Load();
    // Creates the file's folder, loads, then sorts as the preferences say.
    std::int32_t LoadAndApplySort();
    // Rewrites every data table from the lists in one transaction under the
    // database mutex: all of it or nothing.
    [[nodiscard]] bool SaveAll();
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
    std::int32_t GetLatestModificationTime() const;

    [[nodiscard]] bool ReadDatabaseInfo();
    [[nodiscard]] bool WriteDatabaseInfo();
    [[nodiscard]] bool StoreAccountEmail(std::wstring_view email);
    // Makes the password the master password and stores its check value.
    [[nodiscard]] bool StorePasswordCheckValue(std::string_view password);
    bool CheckPassword(std::string_view password) const;
    bool MatchesKey(const Bytes& checkValue) const;
    bool HasPassword() const;
    const Bytes& GetPasswordCheckValue() const { return m_keyInfo.KEY2; }
    std::string GetUserNameText() const;
    const CDatabaseKeyInfo& GetKeyInfo() const { return m_keyInfo; }

    // The 8-bit master password (ANSI code page of the typed text). Item texts
    // written before a change stay under the old key.
    void SetMasterPassword(std::string_view password);
    CSecretText GetPasswordText() const override;
    // The password as its system-key ciphertext, for comparing without
    // deciphering; holds nothing while no password is set.
    SystemBytes GetPasswordBytes() const;

    // Single items. Each returns the writer's real outcome; an item joins its
    // list only once its row is in the file. Items must be made in this
    // object's item owner (GetItemOwner); one that is not listed after a
    // failure stays with the owner for the caller to retry or destroy.
    //
    // A record without a DUID gets a new DUID and UID, one without an added
    // time the current time; on failure it keeps neither.
    [[nodiscard]] bool InsertRecord(CRecord* record);
    [[nodiscard]] bool WriteRecord(CRecord* record);
    [[nodiscard]] bool InsertType(CTypeItem* type);
    [[nodiscard]] bool WriteType(CTypeItem* type);
    // Deletes the row, then takes the item out of its list (it is not destroyed).
    [[nodiscard]] bool DeleteType(CTypeItem* type);
    [[nodiscard]] bool InsertCategory(CCategoryItem* category);
    [[nodiscard]] bool WriteCategory(CCategoryItem* category);
    [[nodiscard]] bool DeleteCategory(CCategoryItem* category);

    // Batches: one transaction each, committed only when every statement
    // succeeded; otherwise rolled back with the lists as they were.
    // Inserted records join the list appended or at their sorted place.
    [[nodiscard]] bool InsertRecords(std::vector<CRecord*> records, bool append);
    [[nodiscard]] bool WriteRecords(std::vector<CRecord*> records);
    // Deleted records leave the list and are destroyed, their attachment files
    // removed, only after the commit.
    [[nodiscard]] bool DeleteRecords(std::vector<CRecord*> records);

    // Links the record to the type (category) with its UID, deleted ones
    // included; a null or unknown UID leaves the link as it was.
    void ResolveRecordType(CRecord* record);
    void ResolveRecordCategory(CRecord* record);
    // Clears every record's link to the type or category, writes those
    // records in one transaction and resets the list filter that names it.
    // False when the records could not be written (memory keeps the change).
    [[nodiscard]] bool UnlinkRecordsFromItem(const CExBaseItem* item);
    // A DUID that no record of the list has.
    std::int32_t NewRecordDUID();

    // Changing the master password. Prepare enciphers every text again under
    // the new password beside the items and writes nothing; Commit writes every
    // table and the new check value in one transaction under the database
    // mutex, then gives the items their new texts and makes the new password
    // the master password. A failure changes nothing, in memory or in the
    // file, and keeps the prepared texts for another Commit until Discard or
    // the next Prepare. An empty password is refused.
    [[nodiscard]] bool PrepareReencryption(std::string_view newPassword) override;
    [[nodiscard]] bool CommitReencryption() override;
    void DiscardReencryption() override;
    bool HasPreparedReencryption() const;
    // Prepare and commit; nothing stays prepared.
    [[nodiscard]] bool ReencryptAll(std::string_view newPassword);

    // The file beside the vault that MakeBackupCopy writes: the path with ".bak".
    std::filesystem::path GetBackupCopyPath() const;
    // A consistent copy of the vault, made by the engine under the database
    // mutex, replacing an older copy only once it is complete.
    [[nodiscard]] bool MakeBackupCopy();
    // Puts the copy back in place of the vault in one rename, after checking
    // that it is a sound database. The lists are not reloaded: until the
    // caller loads again, no whole save writes them over the restored vault.
    [[nodiscard]] bool RestoreBackupCopy();

    // Builds a record from an import and lists it at its sorted place, in
    // memory only; finds or makes its type and category by name. Null when
    // the values name no record type.
    CRecord* AddImportedRecord(ImportedRecord imported);

    // How long whole loads and saves wait for the database mutex.
    void SetMutexTimeout(std::chrono::milliseconds timeout) { m_mutexTimeout = timeout; }

    // The password review of the web logins, by the strength rule the session
    // asks for. The analysis works on a snapshot of the record pointers taken
    // under the lock; the lists point into the record list and own nothing.
    void AnalyzePasswordHealth();
    void RecheckRepeatedPasswords();
    void RecheckWeakPasswords();
    void RecheckOldPasswords();
    std::vector<CRecord*> GetRepeatedPasswordList() const;
    std::vector<CRecord*> GetWeakPasswordList() const;
    std::vector<CRecord*> GetOldPasswordList() const;
    std::int32_t GetWebLoginCount() const;
    void ClearPasswordHealth();

    // Password review results: pointers into the record list.
    std::vector<CRecord*> m_repeatedPasswords;
    std::vector<CRecord*> m_weakPasswords;
    std::vector<CRecord*> m_oldPasswords;
    std::int32_t m_webLoginCount = 0;

private:
    bool SaveAllLocked(bool overwriteUnread);
    template <typename Item, typename Replace> bool WriteItemRow(Item* item, Replace replace, const char* what);
    template <typename Item, typename List, typename Insert>
    bool InsertNamedItem(Item* item, List& list, Insert insert, const char* what);
    template <typename Item, typename List, typename Delete>
    bool DeleteNamedItem(Item* item, List& list, Delete remove, const char* what);
    // A record about to be destroyed leaves the review's lists first.
    void ForgetInPasswordHealth(const CRecord* record);
    template <typename List, typename Read, typename Relink> bool ReloadList(List& list, Read read, Relink relink);
    bool DropAndRewriteTables();
    bool FileHoldsItems() const;
    bool MayRewriteWholeFile() const;
    bool WriteReencryption(bool itemsMayHaveChanged);
    bool OwnsItem(const CBaseItem* item) const;
    CTypeItem* FindOrMakeImportedType(const std::string& name);
    CCategoryItem* FindOrMakeImportedCategory(const std::string& name);
    void ClearLists();
    void EnsureFolder() const;

    CItemOwner m_owner;
    CCategoryList m_categories;
    CTypesList m_types;
    CRecordList m_records;
    CDatabaseKeyInfo m_keyInfo;
    std::filesystem::path m_path;
    mutable std::recursive_mutex m_lock;
    mutable std::mutex m_passwordMutex;
    SystemBytes m_password;
    State m_state = State::Fresh;
    bool m_defaultsCreated = false;
    std::chrono::milliseconds m_mutexTimeout{10000};
    std::unique_ptr<CReencryption> m_reencryption;
};
