// Reading a phone app's database file: the layout check, then each table,
// every row checked again as it is read.

#include "phonesync/PhoneDb.h"

#include <array>
#include <cctype>
#include <cstring>

#include "items/CategoryItem.h"
#include "items/ItemOwner.h"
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

struct TableLayout {
    const char* name;
    int columns;
};

constexpr int kInfoColumns = 7;
constexpr int kCategoryColumns = 3;
constexpr int kTypeColumns = 15;
constexpr int kRecordColumns = 23;
constexpr int kCustomTypeColumns = 14;
constexpr int kDeletedRecordColumns = 2;
constexpr int kDeletedTimeColumns = 2;

const char* const kEditedTables[] = {"EDITEDTYPESTABLE", "EDITEDRECORDSTABLE", "EDITEDCATAGORIESTABLE"};

bool IsHexDigit(unsigned char c)
{
    return std::isxdigit(c) != 0;
}

bool IsEmptyName(const Bytes& name)
{
    UserBytes text;
    text.CopyFrom(name);
    return text.GetRaw().empty();
}

std::uint32_t Unsigned(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

} // namespace

// Reads the columns of the current row of a SELECT, with the checks every
// value from the phone goes through. Columns count from 0.
class CPhoneDbReader::CRows {
public:
    CRows(DB& db, const char* sql, int minColumns) : m_db(db), m_statement(db, sql), m_minColumns(minColumns) {}

    // 1 a row, 0 the end, -1 an error or a row we refuse.
    int Next()
    {
        if (!m_statement.IsValid())
            return -1;
        const int result = m_statement.Step();
        if (result == DB::kDone)
            return 0;
        if (result != DB::kRow || m_db.ColumnCount(m_statement.Get()) < m_minColumns)
            return -1;
        return 1;
    }
    sqlite3_stmt* Get() const { return m_statement.Get(); }

    // Exactly 16 hexadecimal digits, else the null identifier.
    UID Uid(int column) const
    {
        const auto* text = m_db.ColumnText(m_statement.Get(), column);
        const int length = m_db.ColumnBytes(m_statement.Get(), column);
        if (text == nullptr || length != 16)
            return UID{};
        std::string hex(reinterpret_cast<const char*>(text), 16);
        for (auto& c : hex) {
            if (!IsHexDigit(static_cast<unsigned char>(c)))
                return UID{};
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        return UidFromHex(hex);
    }
    std::string Text(int column, std::size_t maxLength) const
    {
        const auto* text = m_db.ColumnText(m_statement.Get(), column);
        const int length = m_db.ColumnBytes(m_statement.Get(), column);
        if (text == nullptr || length <= 0)
            return {};
        return std::string(reinterpret_cast<const char*>(text), std::min(std::size_t(length), maxLength));
    }
    std::wstring Text16(int column, std::size_t maxLength) const
    {
        const auto text = m_db.ColumnText16(m_statement.Get(), column);
        return std::wstring(text.begin(), text.begin() + std::ptrdiff_t(std::min(text.size(), maxLength)));
    }
    std::int32_t Int(int column) const { return m_db.ColumnInt(m_statement.Get(), column); }
    // SQLite gives no text for NULL alone.
    bool IsNull(int column) const { return m_db.ColumnText(m_statement.Get(), column) == nullptr; }
    // 64-bit columns keep their low 32 bits.
    std::int32_t Low32(int column) const
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_db.ColumnInt64(m_statement.Get(), column)));
    }
    double Real(int column) const { return m_db.ColumnDouble(m_statement.Get(), column); }
    // Ciphertext: whole 8-byte blocks, at most kMaxBlobBytes; false otherwise. No
    // bytes give an empty buffer.
    bool Blob(int column, Bytes& bytes) const
    {
        const auto* data = static_cast<const std::uint8_t*>(m_db.ColumnBlob(m_statement.Get(), column));
        const int length = m_db.ColumnBytes(m_statement.Get(), column);
        if (data == nullptr || length <= 0) {
            bytes.Clear();
            return true;
        }
        if (length % 8 != 0 || length > kMaxBlobBytes)
            return false;
        bytes.Assign(data, std::size_t(length));
        return true;
    }
    std::vector<std::uint8_t> RawBlob(int column, std::size_t maxLength) const
    {
        const auto* data = static_cast<const std::uint8_t*>(m_db.ColumnBlob(m_statement.Get(), column));
        const int length = m_db.ColumnBytes(m_statement.Get(), column);
        if (data == nullptr || length <= 0)
            return {};
        return {data, data + std::min(std::size_t(length), maxLength)};
    }

private:
    DB& m_db;
    CStatement m_statement;
    int m_minColumns;
};

struct CPhoneDbReader::CustomType {
    std::int32_t icon = 0;
    std::int32_t mask = 0;
    std::array<Bytes, 10> labels;
};

CPhoneDbReader::CPhoneDbReader(const std::filesystem::path& path, PhoneDbSettings settings,
                               CSharedObjectRegistry& registry)
    : m_db(path.empty() ? nullptr : std::make_unique<DB>(path)), m_settings(settings), m_registry(registry)
{
}

CPhoneDbReader::CPhoneDbReader(std::span<const std::uint8_t> image, PhoneDbSettings settings,
                               CSharedObjectRegistry& registry)
    : m_db(std::make_unique<DB>(DB::kInMemory)), m_settings(settings), m_registry(registry)
{
    if (m_db->Deserialize(image.data(), image.size()) != DB::kOk) {
        m_db.reset();
        m_error = "the file could not be opened";
    }
}

CPhoneDbReader::~CPhoneDbReader() = default;

bool CPhoneDbReader::Fail(std::string reason)
{
    if (m_error.empty())
        m_error = std::move(reason);
    LogPrintf("Phone database refused: %s", m_error.c_str());
    return false;
}

bool CPhoneDbReader::Open()
{
    if (m_open)
        return true;
    if (!m_db)
        return Fail("no file");
    std::string error;
    if (!OpenChecked(*m_db, error, true))
        return Fail(error);
    {
        CRows check(*m_db, "PRAGMA quick_check;", 1);
        if (check.Next() != 1 || check.Text(0, 16) != "ok")
            return Fail("the file is not a sound database");
    }
    if (!CheckLayout())
        return false;
    m_open = true;
    return true;
}

bool CPhoneDbReader::CheckLayout()
{
    {
        CRows triggers(*m_db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger';", 1);
        if (triggers.Next() != 1 || triggers.Int(0) != 0)
            return Fail("the database holds triggers");
    }
    const int deletedColumns = m_settings.key79 ? kDeletedTimeColumns : 1;
    std::vector<TableLayout> tables = {
        {"DATABASEINFOTABLE", kInfoColumns},
        {"CATAGORIESTABLE", kCategoryColumns},
        {"TYPESTABLE", kTypeColumns},
        {"RECORDSTABLE", kRecordColumns},
        {"CUSTOMTYPESTABLE", kCustomTypeColumns},
        {"DELETEDCATAGORIESTABLE", deletedColumns},
        {"DELETEDTYPESTABLE", deletedColumns},
        {"DELETEDRECORDSTABLE", kDeletedRecordColumns},
    };
    if (m_settings.variant == PhoneDbVariant::Android)
        tables.push_back({"localrectable", 1});
    for (const char* edited : kEditedTables)
        tables.push_back({edited, 0});

    CStatement kind(*m_db, "SELECT type FROM sqlite_master WHERE name = ?;");
    CStatement columns(*m_db, "SELECT count(*) FROM pragma_table_info(?);");
    if (!kind.IsValid() || !columns.IsValid())
        return Fail("the database's layout could not be read");
    for (const auto& table : tables) {
        kind.Reset();
        m_db->BindText(kind.Get(), 1, table.name, -1, DB::kTransient);
        const int found = kind.Step();
        if (found == DB::kDone && table.columns == 0)
            continue; // tables the desktop only empties may be missing
        const auto* type = found == DB::kRow ? m_db->ColumnText(kind.Get(), 0) : nullptr;
        if (type == nullptr || std::strcmp(reinterpret_cast<const char*>(type), "table") != 0)
            return Fail(std::string(table.name) + " is missing or is no table");
        columns.Reset();
        m_db->BindText(columns.Get(), 1, table.name, -1, DB::kTransient);
        if (columns.Step() != DB::kRow || m_db->ColumnInt(columns.Get(), 0) < table.columns)
            return Fail(std::string(table.name) + " has too few columns");
    }
    return true;
}

int CPhoneDbReader::ReadDatabaseInfo(PhoneDbInfo& info)
{
    if (!Open())
        return 0;
    CRows rows(*m_db, "SELECT * FROM DATABASEINFOTABLE;", kInfoColumns);
    if (rows.Next() != 1)
        return 0;
    constexpr std::size_t kMaxText = 1024;
    info.name = rows.Text16(0, kMaxText);
    info.version = rows.Int(1);
    info.checkValue = rows.RawBlob(2, 40);
    info.created = rows.Real(4);
    const bool iPhone = m_settings.variant == PhoneDbVariant::iPhone;
    info.userName = rows.Text16(iPhone ? 5 : 6, kMaxText);
    info.userMail = rows.Text16(iPhone ? 6 : 5, kMaxText);
    return 1;
}

bool CPhoneDbReader::ReadCategories(CCategoryList& phone, const CCategoryList& desktop, CItemOwner& owner,
                                    const CPhoneSeenContent::Map* seen)
{
    if (!Open())
        return false;
    CRows rows(*m_db, "SELECT * FROM CATAGORIESTABLE;", kCategoryColumns);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID uid = rows.Uid(0);
        const std::int32_t time = rows.Low32(2);
        auto* known = UidIsZero(uid) ? nullptr : desktop.FindByUID(uid);
        // With the notes, a deletion here meets the row as the phone holds it
        // and what it holds decides (KeepPhoneChangesOverDeletions), not the stamps.
        const bool byContent = known != nullptr && known->IsDeleted() && seen != nullptr;
        bool newer = byContent || known == nullptr || Unsigned(known->GetModTime()) < Unsigned(time);
        Bytes name;
        if (!rows.Blob(1, name))
            return Fail("a category name is malformed");
        if (newer && m_settings.variant == PhoneDbVariant::iPhone && IsEmptyName(name)) {
            // A nameless row tells nothing new: the desktop's stands, else none.
            if (known == nullptr)
                continue;
            newer = false;
        }
        auto category = std::make_shared<CCategoryItem>();
        if (newer) {
            category->SetNameBytes(name);
            category->SetUid(uid);
            category->SetModTime(time);
            if (known != nullptr && !byContent)
                known->SetDeleted(false);
        } else {
            category->SetNameBytes(known->GetName());
            category->SetUid(uid);
            category->SetModTime(known->GetModTime());
        }
        phone.AddItem(owner.Adopt(std::move(category)));
    }
    return result == 0 || Fail("the categories could not be read");
}

bool CPhoneDbReader::ReadTypes(CTypesList& phone, const CTypesList& desktop, CItemOwner& owner,
                               const CPhoneSeenContent::Map* seen)
{
    if (!Open())
        return false;
    CRows rows(*m_db, "SELECT * FROM TYPESTABLE;", kTypeColumns);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID uid = rows.Uid(0);
        const std::int32_t time = rows.Low32(14);
        auto* known = UidIsZero(uid) ? nullptr : desktop.FindByUID(uid);
        const bool byContent = known != nullptr && known->IsDeleted() && seen != nullptr;
        auto type = std::make_shared<CTypeItem>();
        type->SetUid(uid);
        if (byContent || known == nullptr || Unsigned(known->GetModTime()) < Unsigned(time)) {
            Bytes bytes;
            if (!rows.Blob(1, bytes))
                return Fail("a type name is malformed");
            type->SetNameBytes(bytes);
            type->SetIconId(rows.Int(2));
            type->SetMask(rows.Int(3) & 0xFFFF);
            for (int i = 0; i < CTypeItem::kFieldCount; ++i) {
                if (!rows.Blob(4 + i, bytes))
                    return Fail("a field name is malformed");
                type->SetFieldNameBytes(i, bytes);
            }
            type->SetModTime(time);
            if (known != nullptr && !byContent)
                known->SetDeleted(false);
        } else {
            type->SetNameBytes(known->GetName());
            type->SetIconId(known->GetIconId());
            type->SetMask(known->GetMask());
            for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                type->SetFieldNameBytes(i, known->GetFieldName(i));
            type->SetModTime(known->GetModTime());
        }
        phone.AddItem(owner.Adopt(std::move(type)));
    }
    return result == 0 || Fail("the types could not be read");
}

bool CPhoneDbReader::LoadCustomTypes()
{
    if (m_customTypes)
        return true;
    auto types = std::make_unique<std::map<UID, CustomType>>();
    CRows rows(*m_db, "SELECT * FROM CUSTOMTYPESTABLE;", kCustomTypeColumns);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID uid = rows.Uid(0);
        if (UidIsZero(uid) || types->count(uid) > 0)
            continue; // the first row of an identifier counts
        CustomType type;
        type.icon = rows.Int(2);
        type.mask = rows.Int(3) & 0xFFFF;
        for (int i = 0; i < 10; ++i) {
            if (!rows.Blob(4 + i, type.labels[std::size_t(i)]))
                return Fail("a custom label is malformed");
        }
        types->emplace(uid, std::move(type));
    }
    if (result != 0)
        return Fail("the custom types could not be read");
    m_customTypes = std::move(types);
    return true;
}

bool CPhoneDbReader::ReadCustomType(CRecord& record, const UID& customTypeUid)
{
    if (!Open() || !LoadCustomTypes())
        return false;
    const auto found = m_customTypes->find(customTypeUid);
    if (found == m_customTypes->end())
        return true; // the labels ChangeType set stay
    record.SetIconId(found->second.icon);
    record.SetMask(found->second.mask);
    for (int i = 0; i < 10; ++i)
        record.SetCustomLabelBytes(i, found->second.labels[std::size_t(i)]);
    return true;
}

bool CPhoneDbReader::ReadRecords(CRecordList& phone, const CTypesList& phoneTypes, CItemOwner& owner)
{
    if (!Open())
        return false;
    CRows rows(*m_db, "SELECT * FROM RECORDSTABLE;", kRecordColumns);
    const bool iPhone = m_settings.variant == PhoneDbVariant::iPhone;
    int result;
    while ((result = rows.Next()) == 1) {
        auto record = std::make_unique<CRecord>();
        const UID uid = rows.Uid(0);
        record->SetUid(uid);
        record->SetLocalId(rows.Low32(1));
        record->SetCategoryUid(rows.Uid(3));
        const UID typeUid = rows.Uid(4);
        CTypeItem* type = UidIsZero(typeUid) ? nullptr : phoneTypes.FindByUID(typeUid);
        if (!record->ChangeType(type))
            return Fail("no master password to read records with");
        if (type != nullptr && rows.Int(16) != 1) {
            // Without labels of its own the record keeps its type's, as one
            // loaded from the vault does, not the defaults.
            std::array<UserBytes, CRecord::kFieldCount> labels;
            for (int i = 0; i < CRecord::kFieldCount; ++i)
                labels[std::size_t(i)].CopyFrom(type->GetFieldName(i));
            record->LoadLabels(labels);
        }
        Bytes bytes;
        for (int i = 0; i < CRecord::kFieldCount; ++i) {
            if (!rows.Blob(5 + i, bytes))
                return Fail("a record value is malformed");
            record->SetFieldValueBytes(i, bytes);
        }
        const std::string date = record->GetFieldValue(CRecord::kDateField).GetRaw();
        const std::string desktopDate = PhoneDateToDesktop(date, iPhone);
        if (desktopDate != date && !record->SetFieldValueRaw(CRecord::kDateField, desktopDate))
            return Fail("no master password to read records with");
        if (!rows.Blob(19, bytes))
            return Fail("an attachment name is malformed");
        record->SetAttachmentNameBytes(bytes);
        if (!rows.Blob(20, bytes))
            return Fail("an attachment key is malformed");
        record->SetAttachmentKeyBytes(bytes);
        if (!rows.Blob(15, bytes))
            return Fail("notes are malformed");
        record->SetNotesBytes(bytes);
        record->SetModTime(rows.Low32(22));

        auto entry = std::make_shared<CiPhoneRecord>();
        entry->duid = record->GetLocalId();
        entry->recordUid = uid;
        entry->isCustom = rows.Int(16);
        record->SetHasCustomFields(entry->isCustom == 1);
        if (entry->isCustom == 1) {
            entry->customTypeUid = rows.Uid(17);
            if (!ReadCustomType(*record, entry->customTypeUid))
                return false;
            // The iPhone keeps every record without a type as a custom one:
            // with the default labels and no mask in its row it is a plain record.
            if (iPhone && type == nullptr && m_customTypes->contains(entry->customTypeUid) &&
                !LabelsOrMaskDiffer(*record, nullptr))
                record->SetHasCustomFields(false);
        }
        entry->flags = rows.Int(18);
        if (iPhone) {
            record->SetLocalOnly((entry->flags & 16) != 0);
            record->SetFavorite((entry->flags & 32) != 0);
        } else {
            record->SetFavorite(entry->flags == 1);
        }
        entry->extra = rows.Int(21);
        entry->extraIsNull = rows.IsNull(21);
        m_registry.Add(std::move(entry));
        phone.AddItem(owner.Adopt(std::move(record)));
    }
    return result == 0 || Fail("the records could not be read");
}

bool CPhoneDbReader::ReadLocalRecords(std::vector<std::string>& duids)
{
    if (!Open())
        return false;
    CRows rows(*m_db, "SELECT * FROM localrectable;", 1);
    int result;
    while ((result = rows.Next()) == 1)
        duids.push_back(rows.Text(0, 16));
    return result == 0 || Fail("the local records could not be read");
}

bool CPhoneDbReader::ApplyDeletedItems(const char* sql, CBaseList& desktop, CRecordList& desktopRecords,
                                       bool categories, const PhoneDeletionGuide& guide, std::vector<UID>* kept)
{
    if (!Open())
        return false;
    CRows rows(*m_db, sql, m_settings.key79 ? kDeletedTimeColumns : 1);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID uid = rows.Uid(0);
        auto* item = desktop.FindByUID(uid);
        if (item == nullptr)
            continue;
        if (!item->IsDeleted() && guide.seen != nullptr) {
            // What the phone last received decides, as for records; the
            // deletion's time is the phone's clock.
            const auto note = guide.seen->find({categories ? 'c' : 't', uid});
            // Never went to the phone from here: it had it from elsewhere
            // (another installation it syncs with), in a form the row
            // cannot tell. It stays, and is told.
            if (note == guide.seen->end()) {
                if (kept != nullptr)
                    kept->push_back(uid);
                continue;
            }
            const std::string now = categories ? SeenDigest(*static_cast<const CCategoryItem*>(item))
                                               : SeenDigest(*static_cast<const CTypeItem*>(item));
            if (note->second != now) {
                if (kept != nullptr)
                    kept->push_back(uid);
                continue;
            }
        } else if (m_settings.key79 && Unsigned(item->GetModTime()) > Unsigned(rows.Low32(1))) {
            // Without notes: a desktop change after the deletion keeps the item.
            continue;
        }
        // The phone's deletion is news to the cloud, as the merge's changes are.
        if (!item->IsDeleted())
            item->SetSynced(false);
        item->SetDeleted(true);
        for (auto* entry : desktopRecords.Items()) {
            auto* record = static_cast<CRecord*>(entry);
            if (categories && record->GetCategoryUid() == uid)
                record->SetCategoryItem(nullptr);
            else if (!categories && record->GetTypeUid() == uid)
                record->SetTypeItem(nullptr);
        }
    }
    return result == 0 || Fail("the deleted items could not be read");
}

bool CPhoneDbReader::ApplyDeletedCategories(CCategoryList& desktop, CRecordList& desktopRecords,
                                            const PhoneDeletionGuide& guide, std::vector<UID>* kept)
{
    return ApplyDeletedItems("SELECT * FROM DELETEDCATAGORIESTABLE;", desktop, desktopRecords, true, guide, kept);
}

bool CPhoneDbReader::ApplyDeletedTypes(CTypesList& desktop, CRecordList& desktopRecords,
                                       const PhoneDeletionGuide& guide, std::vector<UID>* kept)
{
    return ApplyDeletedItems("SELECT * FROM DELETEDTYPESTABLE;", desktop, desktopRecords, false, guide, kept);
}

CRecord* CPhoneDbReader::DeletedRecordTarget(const CRecordList& desktop, const UID& rowUid, std::int32_t duid,
                                             const PhoneDeletionGuide& guide) const
{
    CRecord* atDuid = desktop.FindByDUID(duid);
    if (atDuid != nullptr && !UidIsZero(rowUid) && atDuid->GetUid() == rowUid)
        return atDuid;
    // The vault's UID of the record the row names; zero: the DUID decides.
    UID vaultUid{};
    if (m_settings.variant == PhoneDbVariant::iPhone) {
        // The app keeps the desktop's UIDs: another UID is another record.
        if (!UidIsZero(rowUid))
            vaultUid = rowUid;
    } else if (guide.knownIds != nullptr) {
        // The app keeps UIDs of its own; the last sync's list names the
        // vault's record it holds at that DUID. An identifier the phone did
        // not confirm may have been replaced by one of its own.
        const auto line = guide.knownIds->find(duid);
        if (line != guide.knownIds->end()) {
            if (line->second.confirmed && line->second.uid != rowUid) {
                LogPrintf("Phone sync: the phone deleted a record at %d that its last list does not name; nothing "
                          "is deleted",
                          duid);
                return nullptr;
            }
            vaultUid = line->second.desktopUid;
        }
    }
    if (UidIsZero(vaultUid) || (atDuid != nullptr && atDuid->GetUid() == vaultUid))
        return atDuid;
    // The record moved aside since the phone last had it.
    return static_cast<CRecord*>(desktop.FindByUID(vaultUid));
}

bool CPhoneDbReader::ApplyDeletedRecords(CRecordList& desktop, std::vector<std::int32_t>& attachmentsToDelete,
                                         std::vector<std::int32_t>* kept, const PhoneDeletionGuide& guide)
{
    if (!Open())
        return false;
    CRows rows(*m_db, "SELECT * FROM DELETEDRECORDSTABLE;", kDeletedRecordColumns);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID rowUid = rows.Uid(0);
        auto* record = DeletedRecordTarget(desktop, rowUid, rows.Low32(1), guide);
        if (record == nullptr)
            continue;
        // The phone's row carries no content: what the desktop last gave this
        // phone tells whether it deleted the record as the vault holds it
        // now. A change it never received (the cloud or another phone may
        // have taken it since) stays and goes back to the phone. Without
        // notes, a change no sync took since it was made stays. Never the
        // phone's clock.
        if (!record->IsDeleted()) {
            bool received = record->IsLocalOnly() || record->IsSyncedAnywhere();
            if (guide.seen != nullptr) {
                const auto note = guide.seen->find({'r', record->GetUid()});
                if (note == guide.seen->end()) {
                    // Never went to the phone from here: it had it from
                    // another installation it syncs with, in a form the row
                    // cannot tell. It stays, and is told; not so a local
                    // record, or one a row without an identifier names by
                    // its DUID alone, which is not the one deleted.
                    LogPrintf("Phone sync: the phone deleted a record at %d that never went to it from here; it "
                              "stays",
                              record->GetLocalId());
                    if (!UidIsZero(rowUid) && !record->IsLocalOnly() && kept != nullptr)
                        kept->push_back(record->GetLocalId());
                    continue;
                }
                received = note->second == SeenDigest(*record);
            }
            if (!received) {
                if (kept != nullptr)
                    kept->push_back(record->GetLocalId());
                continue;
            }
        }
        if (record->HasAttachment())
            attachmentsToDelete.push_back(record->GetLocalId());
        if (!record->IsDeleted())
            record->SetSynced(false);
        record->SetDeleted(true);
    }
    return result == 0 || Fail("the deleted records could not be read");
}
