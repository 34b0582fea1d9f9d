// Writing the merged lists back into a phone app's database file, in one
// transaction that only Commit keeps.

#include "phonesync/PhoneDb.h"

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "phonesync/PhoneDate.h"
#include "phonesync/PhoneDbSql.h"
#include "platform/FileLog.h"

namespace {

using PhoneDbSql::CStatement;
using PhoneDbSql::DB;
using PhoneDbSql::LabelsOrMaskDiffer;
using PhoneDbSql::OpenChecked;

// The empty text enciphered, made once per thread and key: most
// values of most records are empty.
const Bytes& EncipheredEmptyText()
{
    // Each thread keeps its own copy, so no lock is needed here. The returned reference is to that
    // copy, which a later call on the same thread replaces once the key epoch has moved on; bind
    // from it at once and don't hold it.
    thread_local UserBytes empty;
    thread_local std::uint64_t madeFor = 0;
    const std::uint64_t generation = CCipherKeyStore::GetInstance().KeyEpoch();
    // IsEmpty covers the first call. The epoch test remakes the bytes after a key change, since
    // text enciphered under the former key would not fit the new one.
    if (empty.IsEmpty() || madeFor != generation) {
        empty = UserBytes::FromRawText("");
        madeFor = generation;
    }
    return empty;
}

// Binds a ciphertext; the empty text is stored enciphered, as the app expects,
// and a buffer without bytes as NULL.
void BindCipher(DB& db, sqlite3_stmt* statement, int index, const Bytes& bytes)
{
    // The enciphered empty text is asked for first, apart from a buffer that has no bytes. The
    // bytes have to outlast this call because the step runs later, hence kTransient, which has
    // SQLite take its own copy.
    if (bytes.HoldsEmptyText()) {
        const Bytes& empty = EncipheredEmptyText();
        db.BindBlob(statement, index, empty.Data(), empty.Length(), DB::kTransient);
    } else if (bytes.IsEmpty()) {
        db.BindNull(statement, index);
    } else {
        db.BindBlob(statement, index, bytes.Data(), bytes.Length(), DB::kTransient);
    }
}

// Writes the identifier as upper-case hex, high half of each byte first, so a byte 0x3A becomes
// "3A". The buffer holds 16 digits and no terminator, which fits eight bytes exactly. A zero
// identifier goes in as sixteen zeros, not as NULL.
void BindUid(DB& db, sqlite3_stmt* statement, int index, const UID& uid)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char hex[16];
    for (std::size_t i = 0; i < uid.bytes.size(); ++i) {
        hex[2 * i] = kDigits[uid.bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[uid.bytes[i] & 15];
    }
    db.BindText(statement, index, hex, 16, DB::kTransient);
}

// Widens a stamp by way of the unsigned type, so that one past 2147483647 stays positive: a stored
// -2147483648 is written as 2147483648. A direct cast would carry the minus sign into the file.
std::int64_t Time64(std::int32_t time)
{
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(time));
}

// SQLite's result code for a file it could not open; InsertRecord tries again on this one alone,
// three tries in total.
constexpr int kCantOpen = 14;
constexpr int kInsertAttempts = 3;

} // namespace

// Opens the file, takes the lock and empties the tables. Failures are not thrown: m_ready stays
// false, and the write methods and Commit then return false without touching the file.
CPhoneDbWriter::CPhoneDbWriter(const std::filesystem::path& path, PhoneDbSettings settings,
                               CSharedObjectRegistry& registry)
    : m_db(path.empty() ? nullptr : std::make_unique<DB>(path)), m_settings(settings), m_registry(registry)
{
    if (!m_db) {
        Fail("no file");
        return;
    }
    std::string error;
    if (!OpenChecked(*m_db, error, false)) {
        Fail(error);
        return;
    }
    // IMMEDIATE takes the write lock now, so a file that another connection is writing fails here
    // and not halfway through the records.
    if (!Run("BEGIN IMMEDIATE;")) {
        Fail("the file could not be locked");
        return;
    }
    // The emptying belongs to the transaction just begun, so the former rows come back if Commit
    // is never reached.
    m_ready = ClearAll();
}

// The kept statement is finalized first, while its connection still exists. A transaction still
// open at this point was not committed, and rolling it back undoes the inserts and the emptying
// alike.
CPhoneDbWriter::~CPhoneDbWriter()
{
    if (m_recordStatement != nullptr)
        m_db->Finalize(m_recordStatement);
    if (m_db && m_db->InTransaction())
        m_db->Exec("ROLLBACK;");
}

// Marks the writer as failed for good, as nothing here resets m_failed. Only the first reason is
// kept and logged, because later ones tend to follow from it. The result is false, so callers can
// return the call itself.
bool CPhoneDbWriter::Fail(std::string reason)
{
    m_failed = true;
    if (m_error.empty()) {
        m_error = std::move(reason);
        const char* message = m_db ? m_db->ErrorMessage() : nullptr;
        LogPrintf("Writing the phone database failed: %s (%s)", m_error.c_str(), message ? message : "");
    }
    return false;
}

bool CPhoneDbWriter::Run(const char* sql)
{
    return m_db && m_db->Exec(sql) == DB::kOk;
}

bool CPhoneDbWriter::ClearAll()
{
    // Outside a transaction each DELETE would take effect at once and could not be rolled back.
    if (!m_db || !m_db->InTransaction())
        return Fail("no transaction");
    const char* const tables[] = {"DELETE FROM CATAGORIESTABLE;",       "DELETE FROM TYPESTABLE;",
                                  "DELETE FROM RECORDSTABLE;",          "DELETE FROM CUSTOMTYPESTABLE;",
                                  "DELETE FROM DELETEDTYPESTABLE;",     "DELETE FROM DELETEDRECORDSTABLE;",
                                  "DELETE FROM DELETEDCATAGORIESTABLE;"};
    for (const char* sql : tables) {
        if (!Run(sql))
            return Fail("a table could not be emptied");
    }
    // These the app may not have; emptying them is all the desktop does.
    for (const char* sql :
         {"DELETE FROM EDITEDTYPESTABLE;", "DELETE FROM EDITEDRECORDSTABLE;", "DELETE FROM EDITEDCATAGORIESTABLE;"})
        (void)Run(sql);
    // Reached whatever the last three deletes gave: their failure does not mark the writer as
    // failed.
    return true;
}

// Writes a row for each deleted item of the snapshot. The key79 setting picks the statement and
// also whether a second value is bound, so withTime must have two parameters and withoutTime one.
bool CPhoneDbWriter::InsertDeleted(const char* withTime, const char* withoutTime, const CBaseList& snapshot)
{
    CStatement statement(*m_db, m_settings.key79 ? withTime : withoutTime);
    if (!statement.IsValid())
        return Fail("a deletion table could not be written");
    for (auto* item : snapshot.Items()) {
        if (item == nullptr || !item->IsDeleted())
            continue;
        // Reset readies the statement for another row but keeps its bindings. That does no harm
        // here, as each round binds the same columns again.
        statement.Reset();
        BindUid(*m_db, statement.Get(), 1, item->GetUid());
        if (m_settings.key79)
            m_db->BindInt64(statement.Get(), 2, Time64(item->GetModTime()));
        if (statement.Step() != DB::kDone)
            return Fail("a deleted item could not be written");
    }
    return true;
}

// The live rows come from the phone's merged list, the deletions from the desktop's snapshot.
// Items marked deleted in the phone's list are just left out.
bool CPhoneDbWriter::WriteCategories(const CCategoryList& phone, const CCategoryList& desktopSnapshot)
{
    if (m_failed || !m_ready)
        return false;
    CStatement statement(*m_db, "INSERT INTO CATAGORIESTABLE VALUES(?, ?, ?);");
    if (!statement.IsValid())
        return Fail("the categories could not be written");
    for (auto* item : phone.Items()) {
        const auto* category = static_cast<const CCategoryItem*>(item);
        if (category == nullptr || category->IsDeleted())
            continue;
        statement.Reset();
        BindUid(*m_db, statement.Get(), 1, category->GetUid());
        BindCipher(*m_db, statement.Get(), 2, category->GetName());
        m_db->BindInt64(statement.Get(), 3, Time64(category->GetModTime()));
        if (statement.Step() != DB::kDone)
            return Fail("a category could not be written");
    }
    return InsertDeleted("INSERT INTO DELETEDCATAGORIESTABLE VALUES (?, ?);",
                         "INSERT INTO DELETEDCATAGORIESTABLE VALUES (?);", desktopSnapshot);
}

bool CPhoneDbWriter::WriteTypes(const CTypesList& phone, const CTypesList& desktopSnapshot)
{
    if (m_failed || !m_ready)
        return false;
    CStatement statement(*m_db, "INSERT INTO TYPESTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    if (!statement.IsValid())
        return Fail("the types could not be written");
    for (auto* item : phone.Items()) {
        const auto* type = static_cast<const CTypeItem*>(item);
        if (type == nullptr || type->IsDeleted())
            continue;
        statement.Reset();
        BindUid(*m_db, statement.Get(), 1, type->GetUid());
        BindCipher(*m_db, statement.Get(), 2, type->GetName());
        m_db->BindInt(statement.Get(), 3, type->GetIconId());
        m_db->BindInt(statement.Get(), 4, type->GetMask());
        // Labels start at column 5 and the stamp sits in column 15, which leaves room for ten. A
        // larger kFieldCount would run into the stamp and needs a wider statement.
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            BindCipher(*m_db, statement.Get(), 5 + i, type->GetFieldName(i));
        m_db->BindInt64(statement.Get(), 15, Time64(type->GetModTime()));
        if (statement.Step() != DB::kDone)
            return Fail("a type could not be written");
    }
    return InsertDeleted("INSERT INTO DELETEDTYPESTABLE VALUES (?, ?);", "INSERT INTO DELETEDTYPESTABLE VALUES (?);",
                         desktopSnapshot);
}

// Stops at the first record that fails. Deleted records are left out and, unlike categories and
// types, get no deletion row here.
bool CPhoneDbWriter::WriteRecords(const CRecordList& phone, const CTypesList& phoneTypes)
{
    if (m_failed || !m_ready)
        return false;
    for (auto* item : phone.Items()) {
        const auto* record = static_cast<const CRecord*>(item);
        if (record != nullptr && !record->IsDeleted() && !InsertRecord(*record, phoneTypes))
            return false;
    }
    return true;
}

// Writes one record, and a custom type row where it needs one. The registry entry found by local
// id holds what is known of the phone's own row; identifiers, flags and the extra value are taken
// over from it where they apply.
bool CPhoneDbWriter::InsertRecord(const CRecord& record, const CTypesList& phoneTypes)
{
    if (m_failed || !m_ready)
        return false;
    const bool iPhone = m_settings.variant == PhoneDbVariant::iPhone;
    const UID typeUid = record.GetTypeUid();
    const CTypeItem* type = UidIsZero(typeUid) ? nullptr : phoneTypes.FindByUID(typeUid);
    const auto entry = m_registry.Find(record.GetLocalId());
    // A record whose type is zero or not found has no type icon to compare with, so 24 serves
    // instead: icon 24 counts as unchanged, 25 as different.
    const bool iconDiffers = type != nullptr ? type->GetIconId() != record.GetIconId() : record.GetIconId() != 24;
    const bool custom = record.HasCustomFields() ||
                        (iPhone && ((entry && entry->isCustom == 1) || iconDiffers || LabelsOrMaskDiffer(record, type)));
    // A record the phone did not send goes with its own identifier on both
    // phones, so that it comes back as the same record.
    UID column0 = iPhone || !entry ? record.GetUid() : entry->recordUid;
    // Either source may hold a zero identifier; the one made here is what m_written later reports.
    if (UidIsZero(column0))
        column0 = GenerateUid();
    // The app's custom type keeps its identifier, so a sync rewrites the same row.
    UID customUid{};
    if (custom) {
        if (entry && entry->isCustom == 1 && !UidIsZero(entry->customTypeUid))
            customUid = entry->customTypeUid;
        // The insert fails when an earlier record in this file already took the identifier. If two
        // records both name custom type X, the first keeps X and the second gets a new one, so
        // neither shares the other's row.
        if (UidIsZero(customUid) || !m_customUids.insert(customUid).second) {
            customUid = GenerateUid();
            m_customUids.insert(customUid);
        }
    }
    // Fetched for the first record and kept for the rest.
    if (!m_cipher && !(m_cipher = CCipherKeyStore::GetInstance().GetUserCipher()))
        return Fail("no master password to write records with");
    std::string date;
    record.GetFieldValue(CRecord::kDateField).AppendRawTo(date, *m_cipher);
    const std::string phoneDate = DesktopDateToPhone(date);
    UserBytes dateBytes;
    // Enciphered anew only if the conversion changed the text; otherwise the record's own bytes
    // are bound as they are.
    if (phoneDate != date)
        dateBytes.SetRaw(phoneDate, *m_cipher);

    // Prepared once and reused for later records; the destructor finalizes it.
    if (m_recordStatement == nullptr &&
        m_db->Prepare(
            "INSERT INTO RECORDSTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);", -1,
            &m_recordStatement) != DB::kOk) {
        m_recordStatement = nullptr;
        return Fail("the records could not be written");
    }
    auto* s = m_recordStatement;
    for (int attempt = 0;; ++attempt) {
        m_db->Reset(s);
        // Columns 17, 18 and 22 are bound only for some records. Without clearing, a plain record
        // would inherit the custom type of the one before it; cleared, they go in as NULL.
        m_db->ClearBindings(s);
        BindUid(*m_db, s, 1, column0);
        m_db->BindInt64(s, 2, record.GetLocalId());
        m_db->BindInt64(s, 3, 0);
        BindUid(*m_db, s, 4, record.GetCategoryUid());
        BindUid(*m_db, s, 5, typeUid);
        for (int i = 0; i < CRecord::kFieldCount; ++i) {
            const bool converted = i == CRecord::kDateField && phoneDate != date;
            BindCipher(*m_db, s, 6 + i, converted ? dateBytes : record.GetFieldValue(i));
        }
        BindCipher(*m_db, s, 16, record.GetNotes());
        if (custom) {
            m_db->BindInt(s, 17, 1);
            BindUid(*m_db, s, 18, customUid);
        }
        // Outside the iPhone the column is a plain 0 or 1. On the iPhone the star is bit 32 among
        // others: flags 5 become 37 with a star, and 37 goes back to 5 without.
        if (!iPhone)
            m_db->BindInt(s, 19, record.IsFavorite() ? 1 : 0);
        else // the app's other bits stay as it wrote them
            m_db->BindInt(s, 19, ((entry ? entry->flags : 0) & ~32) | (record.IsFavorite() ? 32 : 0));
        BindCipher(*m_db, s, 20, record.GetAttachmentName());
        BindCipher(*m_db, s, 21, record.GetAttachmentKey());
        if (entry && !entry->extraIsNull)
            m_db->BindInt(s, 22, entry->extra);
        m_db->BindInt64(s, 23, Time64(record.GetModTime()));
        const int result = m_db->Step(s);
        if (result == DB::kDone)
            break;
        // Attempts count from 0, so the third failure ends the loop. Any other result fails at
        // once.
        if (result != kCantOpen || attempt + 1 >= kInsertAttempts)
            return Fail("a record could not be written");
    }
    if (custom && !InsertCustomType(customUid, record, type))
        return false;
    // Only noted here; Commit removes the entries, so a rollback leaves the registry as it was.
    if (entry)
        m_consumed.push_back(record.GetLocalId());
    // The flag is true only off the iPhone, when the entry's identifier was used as it stood. If
    // that was zero, a generated one took its place and the flag is false.
    m_written[record.GetLocalId()] = {column0, !iPhone && entry && entry->recordUid == column0};
    return true;
}

// Writes the row that column 18 of the record points to: the type's name, or "Unfiled" without a
// type, with the record's own icon, mask and labels.
bool CPhoneDbWriter::InsertCustomType(const UID& uid, const CRecord& record, const CTypeItem* type)
{
    if (m_failed || !m_ready)
        return false;
    CStatement statement(*m_db, "INSERT INTO CUSTOMTYPESTABLE VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    if (!statement.IsValid())
        return Fail("a custom type could not be written");
    auto* s = statement.Get();
    BindUid(*m_db, s, 1, uid);
    if (type != nullptr) {
        BindCipher(*m_db, s, 2, type->GetName());
    } else {
        UserBytes unfiled;
        if (!unfiled.SetRaw("Unfiled"))
            return Fail("no master password to write records with");
        BindCipher(*m_db, s, 2, unfiled);
    }
    m_db->BindInt64(s, 3, record.GetIconId());
    // Passing through 16 unsigned bits keeps the mask positive: -1 is stored as 65535.
    m_db->BindInt64(s, 4, std::int64_t(std::uint16_t(record.GetMask())));
    const bool own = m_settings.variant == PhoneDbVariant::Android;
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        const auto& label = record.GetFieldLabelBytes(i, own);
        // The statement is new for each call, so a label left unbound goes in as NULL.
        if (!label.IsEmpty())
            BindCipher(*m_db, s, 5 + i, label);
    }
    return statement.Step() == DB::kDone || Fail("a custom type could not be written");
}

// Refuses after any failure and on a second call. The registry entries go only once COMMIT has
// succeeded; if it fails they stay, and the destructor rolls back what is still open.
bool CPhoneDbWriter::Commit()
{
    if (m_failed || !m_ready || m_committed)
        return false;
    if (!Run("COMMIT;"))
        return Fail("the changes could not be committed");
    m_committed = true;
    for (const auto duid : m_consumed)
        m_registry.Remove(duid);
    m_consumed.clear();
    return true;
}
