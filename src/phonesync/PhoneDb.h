#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "items/Bytes.h"
#include "items/ItemLists.h"
#include "phonesync/PhoneRecordIds.h"
#include "phonesync/PhoneSeenContent.h"
#include "phonesync/SharedObjectRegistry.h"

class CBlowfish;
class CItemOwner;
class CRecord;
class CRecordList;
class CSQLiteDBWrapper;
class CTypeItem;
struct sqlite3_stmt;

// The two phone apps keep one table layout with a few differences.
enum class PhoneDbVariant { iPhone, Android };

struct PhoneDbSettings {
    PhoneDbVariant variant = PhoneDbVariant::iPhone;
    // The app writes deletion times beside deleted categories and types.
    bool key79 = false;
};

// The phone's database information row.
struct PhoneDbInfo {
    std::wstring name;
    std::int32_t version = 0;
    std::vector<std::uint8_t> checkValue;
    double created = 0;
    std::wstring userName;
    std::wstring userMail;
};

// What ties a phone's deletion row to the vault's item it names, and tells
// whether the phone had received that item as the vault holds it now.
struct PhoneDeletionGuide {
    // The notes of this phone's last sync here; none before its first.
    const CPhoneSeenContent::Map* seen = nullptr;
    // Android: the record list of this phone's last sync here.
    const CPhoneRecordIds::Map* knownIds = nullptr;
};

// Reads a phone app's database file. The file comes from a peer nobody has
// checked yet, so Open refuses anything but a sound database of the expected
// layout (no triggers, no views in place of tables, enough columns), with
// SQLite's defensive mode on and schema functions untrusted; every read checks
// each row again (column count, blob sizes) and fails on the first bad one.
class CPhoneDbReader {
public:
    static constexpr int kMaxBlobBytes = int(kMaxPeerCipherBytes);

    CPhoneDbReader(const std::filesystem::path& path, PhoneDbSettings settings, CSharedObjectRegistry& registry);
    // Reads a copy, held in memory, of the file's bytes.
    CPhoneDbReader(std::span<const std::uint8_t> image, PhoneDbSettings settings, CSharedObjectRegistry& registry);
    ~CPhoneDbReader();
    CPhoneDbReader(const CPhoneDbReader&) = delete;
    CPhoneDbReader& operator=(const CPhoneDbReader&) = delete;

    // False, with the reason in Error(), for a file that is no such database.
    [[nodiscard]] bool Open();
    const std::string& Error() const { return m_error; }

    // 1 when the row was read, else 0.
    [[nodiscard]] int ReadDatabaseInfo(PhoneDbInfo& info);
    // The phone's lists are filled with items made in `owner`; desktop items
    // older than the phone's rows give their content instead. With the notes
    // of what the phone last received, an item deleted here keeps the
    // phone's row as it is, for its content to decide.
    [[nodiscard]] bool ReadCategories(CCategoryList& phone, const CCategoryList& desktop, CItemOwner& owner,
                                      const CPhoneSeenContent::Map* seen = nullptr);
    [[nodiscard]] bool ReadTypes(CTypesList& phone, const CTypesList& desktop, CItemOwner& owner,
                                 const CPhoneSeenContent::Map* seen = nullptr);
    [[nodiscard]] bool ReadRecords(CRecordList& phone, const CTypesList& phoneTypes, CItemOwner& owner);
    // The own icon, mask and labels of a custom record, from its custom type row.
    [[nodiscard]] bool ReadCustomType(CRecord& record, const UID& customTypeUid);
    // Android: the DUIDs (decimal texts) of the phone's local-only records.
    [[nodiscard]] bool ReadLocalRecords(std::vector<std::string>& duids);
    // Two-way sync only, in this order. With the notes of what the phone
    // last received, one the desktop changed since stays, and so does one
    // that never went to the phone from here (their UIDs appended to
    // `kept`); without them, the phone's deletion times decide.
    [[nodiscard]] bool ApplyDeletedCategories(CCategoryList& desktop, CRecordList& desktopRecords,
                                              const PhoneDeletionGuide& guide = {}, std::vector<UID>* kept = nullptr);
    [[nodiscard]] bool ApplyDeletedTypes(CTypesList& desktop, CRecordList& desktopRecords,
                                         const PhoneDeletionGuide& guide = {}, std::vector<UID>* kept = nullptr);
    // Marks the desktop records the phone deleted; their attachment files are
    // the caller's to delete when the sync commits (DUIDs appended). A row
    // names a record by its UID (on the iPhone the vault's, on Android the
    // phone's, followed through the list), its DUID deciding only where no
    // UID tells. One holding a change the phone never received stays (its
    // DUID appended to `kept`), and so does one that never went to the phone
    // from here: the row carries no content, and the phone may have had it
    // from another installation it syncs with.
    [[nodiscard]] bool ApplyDeletedRecords(CRecordList& desktop, std::vector<std::int32_t>& attachmentsToDelete,
                                           std::vector<std::int32_t>* kept = nullptr,
                                           const PhoneDeletionGuide& guide = {});

private:
    struct CustomType;
    class CRows;

    bool Fail(std::string reason);
    bool CheckLayout();
    bool LoadCustomTypes();
    CRecord* DeletedRecordTarget(const CRecordList& desktop, const UID& rowUid, std::int32_t duid,
                                 const PhoneDeletionGuide& guide) const;
    bool ApplyDeletedItems(const char* sql, CBaseList& desktop, CRecordList& desktopRecords, bool categories,
                           const PhoneDeletionGuide& guide, std::vector<UID>* kept);

    std::unique_ptr<CSQLiteDBWrapper> m_db;
    PhoneDbSettings m_settings;
    CSharedObjectRegistry& m_registry;
    std::string m_error;
    bool m_open = false;
    std::unique_ptr<std::map<UID, CustomType>> m_customTypes;
};

// Writes the merged lists back into the phone's file: the tables are emptied
// and filled inside one transaction, which only Commit makes lasting. A
// writer destroyed without a commit, or after any failure, leaves the file
// exactly as it was.
class CPhoneDbWriter {
public:
    CPhoneDbWriter(const std::filesystem::path& path, PhoneDbSettings settings, CSharedObjectRegistry& registry);
    ~CPhoneDbWriter();
    CPhoneDbWriter(const CPhoneDbWriter&) = delete;
    CPhoneDbWriter& operator=(const CPhoneDbWriter&) = delete;

    // False when the file could not be opened, locked or emptied.
    bool IsReady() const { return m_ready; }
    const std::string& Error() const { return m_error; }

    // Empties every table but the database information and the local records.
    [[nodiscard]] bool ClearAll();
    [[nodiscard]] bool WriteCategories(const CCategoryList& phone, const CCategoryList& desktopSnapshot);
    [[nodiscard]] bool WriteTypes(const CTypesList& phone, const CTypesList& desktopSnapshot);
    [[nodiscard]] bool WriteRecords(const CRecordList& phone, const CTypesList& phoneTypes);
    [[nodiscard]] bool InsertRecord(const CRecord& record, const CTypesList& phoneTypes);
    [[nodiscard]] bool InsertCustomType(const UID& uid, const CRecord& record, const CTypeItem* type);
    // Makes everything written lasting; the registry entries of the written
    // records are consumed only then.
    [[nodiscard]] bool Commit();
    // Each record written, by DUID, with the identifier its row carries;
    // confirmed when the phone sent that identifier itself.
    const CPhoneRecordIds::Map& WrittenIds() const { return m_written; }

private:
    bool Fail(std::string reason);
    bool Run(const char* sql);
    bool InsertDeleted(const char* withTime, const char* withoutTime, const CBaseList& snapshot);

    std::unique_ptr<CSQLiteDBWrapper> m_db;
    PhoneDbSettings m_settings;
    CSharedObjectRegistry& m_registry;
    std::string m_error;
    bool m_ready = false;
    bool m_failed = false;
    bool m_committed = false;
    std::vector<std::int32_t> m_consumed;
    CPhoneRecordIds::Map m_written;
    // Custom type identifiers written so far: two records never share one.
    std::set<UID> m_customUids;
    // The user cipher, fetched once for the many dates of a write.
    std::shared_ptr<const CBlowfish> m_cipher;
    // Prepared once for all records of a write.
    sqlite3_stmt* m_recordStatement = nullptr;
};
