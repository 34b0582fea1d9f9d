/*
 * Reads a phone's SQLite database into item lists, applies its deletions to the desktop's lists
 * and writes lists back in the same layout. CPhoneDbReader checks the file on first use, and its
 * reads go through CRows, which vets identifiers and ciphertexts. CPhoneDbWriter empties the
 * tables in its constructor and fills them within one transaction, which takes effect with Commit.
 * ReadRecords files the parts of a row that a record has no place for in a CSharedObjectRegistry;
 * InsertRecord looks them up there by DUID, and Commit removes those it used.
 */
#include "phonesync/PhoneDb.h"

#include <array>
#include <cctype>
#include <cstring>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "phonesync/PhoneDate.h"
#include "platform/FileLog.h"
#include "storage/SQLiteDBWrapper.h"

namespace {

using DB = CSQLiteDBWrapper;

struct TableLayout {
    const char* name;
    // The least number of columns accepted. With 0 the table may also be missing.
    int columns;
};

// The reader takes these counts as minimums. The writer's INSERT statements name no columns, so
// SQLite accepts them when the table has exactly as many columns as there are values.
constexpr int kInfoColumns = 7;
constexpr int kCategoryColumns = 3;
constexpr int kTypeColumns = 15;
constexpr int kRecordColumns = 23;
constexpr int kCustomTypeColumns = 14;
constexpr int kDeletedRecordColumns = 2;
constexpr int kDeletedTimeColumns = 2;

const char* const kEditedTables[] = {"EDITEDTYPESTABLE", "EDITEDRECORDSTABLE", "EDITEDCATAGORIESTABLE"};

// A prepared statement that is always finalized.
class CStatement {
public:
    // A failed prepare leaves the statement null, so callers test IsValid before they step or
    // bind.
    CStatement(DB& db, const char* sql) : m_db(db)
    {
        if (m_db.Prepare(sql, -1, &m_statement) != DB::kOk)
            m_statement = nullptr;
    }
    ~CStatement()
    {
        if (m_statement != nullptr)
            m_db.Finalize(m_statement);
    }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool IsValid() const { return m_statement != nullptr; }
    sqlite3_stmt* Get() const { return m_statement; }
    int Step() { return m_db.Step(m_statement); }
    // Resetting a SQLite statement keeps its bound values. They are cleared too, so a parameter
    // left unbound for the next row is stored as NULL and does not repeat the previous row's
    // value.
    void Reset()
    {
        m_db.Reset(m_statement);
        m_db.ClearBindings(m_statement);
    }

private:
    // The connection must outlive the statement, which is finalized through it.
    DB& m_db;
    sqlite3_stmt* m_statement = nullptr;
};

bool IsHexDigit(unsigned char c)
{
    return std::isxdigit(c) != 0;
}

// Looks at the text and not at the length of the buffer, as an empty text can be stored as a
// ciphertext that has bytes.
bool IsEmptyName(const Bytes& name)
{
    UserBytes text;
    text.CopyFrom(name);
    return text.GetRaw().empty();
}

// Times are compared as unsigned 32-bit numbers. 0x80000000 would be negative as a signed value
// and so count as older than 0x7FFFFFFF; unsigned it is the later one.
std::uint32_t Unsigned(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

// A reader keeps the connection its wrapper made, without waiting for a lock
// another connection holds; a writer starts from a fresh one.
bool OpenChecked(DB& db, std::string& error, bool reuse)
{
    const bool reused = reuse && db.IsOpen();
    if (reused ? db.Exec("PRAGMA busy_timeout = 0;") != DB::kOk : db.Open() != DB::kOk) {
        error = "the file could not be opened";
        return false;
    }
    // A file from a peer must not be able to corrupt itself through us, nor
    // run functions from its schema.
    if (db.DbConfigFlag(DB::kDbConfigDefensive, 1) != DB::kOk || db.Exec("PRAGMA trusted_schema=OFF;") != DB::kOk) {
        error = "the database could not be put into defensive mode";
        return false;
    }
    return true;
}

bool SameText(const UserBytes& a, const UserBytes& b)
{
    // Equal ciphertexts hold equal texts; other ones may still.
    return a.IsEqual(b) || a.GetRaw() == b.GetRaw();
}

// Whether the labels or mask the record shows differ from its type's (or,
// without one, from the defaults). Texts are compared, not buffers: the record
// may show them through another copy of its type than the phone's.
bool LabelsOrMaskDiffer(const CRecord& record, const CTypeItem* type)
{
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        // Without a type no field counts as masked, and the label expected for index 0 is "Field
        // 1".
        const bool typeMasked = type != nullptr && type->IsFieldMasked(i);
        if (record.IsFieldMasked(i) != typeMasked)
            return true;
        const auto& label = record.GetFieldLabelBytes(i);
        if (type != nullptr ? !SameText(type->GetFieldName(i), label)
                            : label.GetRaw() != "Field " + std::to_string(i + 1))
            return true;
    }
    return false;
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
        // An SQL text that could not be prepared, for instance because a table is missing, shows
        // up here as an error on the first call.
        if (!m_statement.IsValid())
            return -1;
        // Results other than a row or the end become -1. The read loops depend on this to tell a
        // finished table from one that broke off.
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
        // The text is fetched before its length, because SQLite may convert the value for the
        // first call and that can change the number of bytes.
        const auto* text = m_db.ColumnText(m_statement.Get(), column);
        const int length = m_db.ColumnBytes(m_statement.Get(), column);
        if (text == nullptr || length != 16)
            return UID{};
        std::string hex(reinterpret_cast<const char*>(text), 16);
        for (auto& c : hex) {
            if (!IsHexDigit(static_cast<unsigned char>(c)))
                return UID{};
            // Both cases of hexadecimal digits are accepted; UidFromHex gets upper case.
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
        // The limit counts bytes, and a longer text is cut, not refused.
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
        // 3000000000 becomes -1294967296 here. The bits are kept, so Unsigned and Time64 turn it
        // back into 3000000000.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_db.ColumnInt64(m_statement.Get(), column)));
    }
    double Real(int column) const { return m_db.ColumnDouble(m_statement.Get(), column); }
    // Ciphertext: whole 8-byte blocks, at most kMaxBlobBytes; false otherwise. No
    // bytes give an empty buffer.
    bool Blob(int column, Bytes& bytes) const
    {
        // SQLite returns no pointer for NULL and for a blob of length zero, so both give an empty
        // buffer and true.
        const auto* data = static_cast<const std::uint8_t*>(m_db.ColumnBlob(m_statement.Get(), column));
        const int length = m_db.ColumnBytes(m_statement.Get(), column);
        if (data == nullptr || length <= 0) {
            bytes.Clear();
            return true;
        }
        // A value of 16 bytes passes and one of 12 does not. The callers refuse the whole database
        // on false.
        if (length % 8 != 0 || length > kMaxBlobBytes)
            return false;
        bytes.Assign(data, std::size_t(length));
        return true;
    }
    // For a value that is no ciphertext: any length is accepted, and bytes beyond maxLength are
    // dropped.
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

// What a record takes over from its row in CUSTOMTYPESTABLE, kept in memory so that records need
// no query of their own.
struct CPhoneDbReader::CustomType {
    std::int32_t icon = 0;
    std::int32_t mask = 0;
    std::array<Bytes, 10> labels;
};

// An empty path leaves m_db null, which Open reports as "no file".
CPhoneDbReader::CPhoneDbReader(const std::filesystem::path& path, PhoneDbSettings settings,
                               CSharedObjectRegistry& registry)
    : m_db(path.empty() ? nullptr : std::make_unique<DB>(path)), m_settings(settings), m_registry(registry)
{
}

CPhoneDbReader::CPhoneDbReader(std::span<const std::uint8_t> image, PhoneDbSettings settings,
                               CSharedObjectRegistry& registry)
    : m_db(std::make_unique<DB>(DB::kInMemory)), m_settings(settings), m_registry(registry)
{
    // The reason is set before Open runs. Open then finds no connection and calls Fail, which
    // keeps this earlier reason.
    if (m_db->Deserialize(image.data(), image.size()) != DB::kOk) {
        m_db.reset();
        m_error = "the file could not be opened";
    }
}

// Defined here, where CustomType is complete, as destroying the map of custom types requires.
CPhoneDbReader::~CPhoneDbReader() = default;

// The first reason stands, and later failures log it again. The result is false so that callers
// can return the call itself.
bool CPhoneDbReader::Fail(std::string reason)
{
    if (m_error.empty())
        m_error = std::move(reason);
    LogPrintf("Phone database refused: %s", m_error.c_str());
    return false;
}

// m_open is set after the last check passes, so a refused file is checked again by the next read
// and refused again.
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
        // quick_check gives a single row "ok" for a sound file and descriptions of the damage
        // otherwise. The block finalizes the statement before the layout is checked.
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
        // Triggers fire on inserts and deletes, so one of them could change rows other than those
        // a statement names.
        CRows triggers(*m_db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger';", 1);
        if (triggers.Next() != 1 || triggers.Int(0) != 0)
            return Fail("the database holds triggers");
    }
    // With key79 a deletion row carries a time next to the identifier; without it the identifier
    // alone is required.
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
    // The minimum of 0 makes these three optional.
    for (const char* edited : kEditedTables)
        tables.push_back({edited, 0});

    CStatement kind(*m_db, "SELECT type FROM sqlite_master WHERE name = ?;");
    CStatement columns(*m_db, "SELECT count(*) FROM pragma_table_info(?);");
    if (!kind.IsValid() || !columns.IsValid())
        return Fail("the database's layout could not be read");
    for (const auto& table : tables) {
        kind.Reset();
        m_db->BindText(kind.Get(), 1, table.name, -1, DB::kTransient);
        // An optional table is passed over when the query ends without a row. A query that fails
        // gives another code and leads to the refusal below, for an optional table too.
        const int found = kind.Step();
        if (found == DB::kDone && table.columns == 0)
            continue; // tables the desktop only empties may be missing
        // A view with the right name is refused as well, since its type is not "table".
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

// Takes the first row and returns 1. On 0 info has not been touched.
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
    // The variants keep name and mail in opposite order: columns 5 and 6 on the iPhone, 6 and 5
    // otherwise.
    info.userName = rows.Text16(iPhone ? 5 : 6, kMaxText);
    info.userMail = rows.Text16(iPhone ? 6 : 5, kMaxText);
    return 1;
}

// Makes a new item in `phone` for each row and fills it from whichever side changed last. The
// items of `desktop` keep their contents; at most their deleted mark is taken back.
bool CPhoneDbReader::ReadCategories(CCategoryList& phone, const CCategoryList& desktop, CItemOwner& owner)
{
    if (!Open())
        return false;
    CRows rows(*m_db, "SELECT * FROM CATAGORIESTABLE;", kCategoryColumns);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID uid = rows.Uid(0);
        const std::int32_t time = rows.Low32(2);
        // A null identifier matches nothing, so such a row counts as new and its contents come
        // from the phone.
        auto* known = UidIsZero(uid) ? nullptr : desktop.FindByUID(uid);
        // Equal times leave the desktop's version in place: with the desktop at 100, a phone row
        // of 100 loses and one of 101 wins.
        bool newer = known == nullptr || Unsigned(known->GetModTime()) < Unsigned(time);
        Bytes name;
        // The name is checked before it is known whether it will be used, so a malformed one
        // refuses the file even where the desktop's name is newer.
        if (!rows.Blob(1, name))
            return Fail("a category name is malformed");
        if (newer && m_settings.variant == PhoneDbVariant::iPhone && IsEmptyName(name)) {
            // A nameless row tells nothing new: the desktop's stands, else none.
            if (known == nullptr)
                continue;
            // known is not null here, which the branch that copies from it depends on.
            newer = false;
        }
        auto category = std::make_shared<CCategoryItem>();
        if (newer) {
            category->SetNameBytes(name);
            category->SetUid(uid);
            category->SetModTime(time);
            // A change on the phone that is later than the desktop's brings back a category the
            // desktop had deleted.
            if (known != nullptr)
                known->SetDeleted(false);
        } else {
            category->SetNameBytes(known->GetName());
            category->SetUid(uid);
            category->SetModTime(known->GetModTime());
        }
        phone.AddItem(owner.Adopt(std::move(category)));
    }
    // The loop also ends on -1, so the last result decides between success and refusal.
    return result == 0 || Fail("the categories could not be read");
}

// Merges types by the rule of ReadCategories: the phone's row wins when it is strictly newer. It
// has to run before ReadRecords, which looks up each record's type in this list.
bool CPhoneDbReader::ReadTypes(CTypesList& phone, const CTypesList& desktop, CItemOwner& owner)
{
    if (!Open())
        return false;
    CRows rows(*m_db, "SELECT * FROM TYPESTABLE;", kTypeColumns);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID uid = rows.Uid(0);
        const std::int32_t time = rows.Low32(14);
        auto* known = UidIsZero(uid) ? nullptr : desktop.FindByUID(uid);
        auto type = std::make_shared<CTypeItem>();
        type->SetUid(uid);
        if (known == nullptr || Unsigned(known->GetModTime()) < Unsigned(time)) {
            Bytes bytes;
            if (!rows.Blob(1, bytes))
                return Fail("a type name is malformed");
            type->SetNameBytes(bytes);
            type->SetIconId(rows.Int(2));
            // The low 16 bits are kept: 0x1FFFF becomes 0xFFFF.
            type->SetMask(rows.Int(3) & 0xFFFF);
            for (int i = 0; i < CTypeItem::kFieldCount; ++i) {
                // The field names start at column 4, and the time follows them in column 14. One
                // buffer serves all the values, so each is handed on before the next is read.
                if (!rows.Blob(4 + i, bytes))
                    return Fail("a field name is malformed");
                type->SetFieldNameBytes(i, bytes);
            }
            type->SetModTime(time);
            if (known != nullptr)
                known->SetDeleted(false);
        } else {
            // The whole type comes from the desktop, so a name from one side is never mixed with
            // labels from the other.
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
    // The table is read once per reader, when the first custom record asks for it.
    if (m_customTypes)
        return true;
    auto types = std::make_unique<std::map<UID, CustomType>>();
    CRows rows(*m_db, "SELECT * FROM CUSTOMTYPESTABLE;", kCustomTypeColumns);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID uid = rows.Uid(0);
        // A null identifier is not stored, so a record that names none finds no custom type.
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
    // The map is stored once the table was read to its end, so a failed load does not pass for a
    // complete one.
    m_customTypes = std::move(types);
    return true;
}

// Puts the icon, mask and labels of a custom type over those the record has from its type, so it
// must run after ChangeType. An identifier without a row is no failure.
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

// Builds a record from each row, together with a registry entry for the parts InsertRecord needs
// to write the row back. Any malformed value refuses the whole database.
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
        // A type identifier that phoneTypes does not hold gives null, and the record is then
        // handled as one without a type.
        CTypeItem* type = UidIsZero(typeUid) ? nullptr : phoneTypes.FindByUID(typeUid);
        if (!record->ChangeType(type))
            return Fail("no master password to read records with");
        // Column 16 marks a record with labels of its own. Those are set further down by
        // ReadCustomType.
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
            // The field values start at column 5 and the notes follow them in column 15.
            if (!rows.Blob(5 + i, bytes))
                return Fail("a record value is malformed");
            record->SetFieldValueBytes(i, bytes);
        }
        const std::string date = record->GetFieldValue(CRecord::kDateField).GetRaw();
        // On the iPhone other date forms are converted too; for the other variant the timestamp
        // form alone is.
        const std::string desktopDate = PhoneDateToDesktop(date, iPhone);
        // The value is enciphered again when the conversion changed it; otherwise the phone's own
        // ciphertext stays.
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
        // The registry entry is found again under this number, so it must equal the record's local
        // id.
        entry->duid = record->GetLocalId();
        entry->recordUid = uid;
        entry->isCustom = rows.Int(16);
        record->SetHasCustomFields(entry->isCustom == 1);
        if (entry->isCustom == 1) {
            entry->customTypeUid = rows.Uid(17);
            // After success m_customTypes is loaded, which the check below relies on. A record
            // whose custom row is missing is not in that map and stays marked as custom.
            if (!ReadCustomType(*record, entry->customTypeUid))
                return false;
            // The iPhone keeps every record without a type as a custom one:
            // with the default labels and no mask in its row it is a plain record.
            if (iPhone && type == nullptr && m_customTypes->contains(entry->customTypeUid) &&
                !LabelsOrMaskDiffer(*record, nullptr))
                record->SetHasCustomFields(false);
        }
        // On the iPhone this is a set of bits, 16 for local and 32 for favorite, so 48 sets both.
        // Otherwise the value 1 alone means favorite.
        entry->flags = rows.Int(18);
        if (iPhone) {
            record->SetLocalOnly((entry->flags & 16) != 0);
            record->SetFavorite((entry->flags & 32) != 0);
        } else {
            record->SetFavorite(entry->flags == 1);
        }
        entry->extra = rows.Int(21);
        // Int reads NULL as 0, so the difference is kept apart and the writer can store NULL
        // again.
        entry->extraIsNull = rows.IsNull(21);
        // Moving gives the entry away, so nothing may use it after this line.
        m_registry.Add(std::move(entry));
        phone.AddItem(owner.Adopt(std::move(record)));
    }
    return result == 0 || Fail("the records could not be read");
}

// CheckLayout requires this table for the Android variant. With another variant a file without it
// fails on the first row and is refused.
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

// Marks the desktop's items that the phone deleted and takes them off the records that use them.
// `categories` says which link is cut, the category or the type, and must agree with the list
// passed as `desktop`.
bool CPhoneDbReader::ApplyDeletedItems(const char* sql, CBaseList& desktop, CRecordList& desktopRecords,
                                       bool categories)
{
    if (!Open())
        return false;
    // The time column is read with key79 alone; without it a deletion applies whatever the
    // desktop's time is. Equal times delete: an item changed at 100 goes with a deletion of 100
    // and stays with one of 99.
    CRows rows(*m_db, sql, m_settings.key79 ? kDeletedTimeColumns : 1);
    int result;
    while ((result = rows.Next()) == 1) {
        const UID uid = rows.Uid(0);
        auto* item = desktop.FindByUID(uid);
        if (item == nullptr)
            continue;
        // A desktop change after the deletion keeps the item.
        if (m_settings.key79 && Unsigned(item->GetModTime()) > Unsigned(rows.Low32(1)))
            continue;
        // The phone's deletion is news to the cloud, as the merge's changes are.
        if (!item->IsDeleted())
            item->SetSynced(false);
        item->SetDeleted(true);
        // This runs for an item that was already deleted as well, so records still pointing to it
        // are cleared.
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

bool CPhoneDbReader::ApplyDeletedCategories(CCategoryList& desktop, CRecordList& desktopRecords)
{
    return ApplyDeletedItems("SELECT * FROM DELETEDCATAGORIESTABLE;", desktop, desktopRecords, true);
}

bool CPhoneDbReader::ApplyDeletedTypes(CTypesList& desktop, CRecordList& desktopRecords)
{
    return ApplyDeletedItems("SELECT * FROM DELETEDTYPESTABLE;", desktop, desktopRecords, false);
}

// Unlike the deletions of categories and types, these take effect without a look at the times. The
// DUIDs of deleted records with an attachment are handed back; no file is touched here.
bool CPhoneDbReader::ApplyDeletedRecords(CRecordList& desktop, std::vector<std::int32_t>& attachmentsToDelete)
{
    if (!Open())
        return false;
    CRows rows(*m_db, "SELECT * FROM DELETEDRECORDSTABLE;", kDeletedRecordColumns);
    int result;
    while ((result = rows.Next()) == 1) {
        // Deleted records are matched by the DUID in column 1, not by an identifier.
        auto* record = desktop.FindByDUID(rows.Low32(1));
        if (record == nullptr)
            continue;
        // A record the desktop had already deleted is listed too.
        if (record->HasAttachment())
            attachmentsToDelete.push_back(record->GetLocalId());
        if (!record->IsDeleted())
            record->SetSynced(false);
        record->SetDeleted(true);
    }
    return result == 0 || Fail("the deleted records could not be read");
}

namespace {

// The empty text enciphered, made once per thread and key: most
// values of most records are empty.
const Bytes& EncipheredEmptyText()
{
    thread_local UserBytes empty;
    thread_local std::uint64_t madeFor = 0;
    const std::uint64_t generation = CCipherKeyStore::GetInstance().KeyEpoch();
    // A text enciphered under an earlier key must not be written, so a new epoch makes a new one.
    // If the result has no bytes, the next call tries again.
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
    if (bytes.HoldsEmptyText()) {
        const Bytes& empty = EncipheredEmptyText();
        // kTransient makes SQLite copy the bytes, so the cached buffer may be replaced before the
        // statement runs.
        db.BindBlob(statement, index, empty.Data(), empty.Length(), DB::kTransient);
    } else if (bytes.IsEmpty()) {
        // CPhoneDbReader turns NULL back into an empty buffer, so the value survives the way out
        // and back.
        db.BindNull(statement, index);
    } else {
        db.BindBlob(statement, index, bytes.Data(), bytes.Length(), DB::kTransient);
    }
}

void BindUid(DB& db, sqlite3_stmt* statement, int index, const UID& uid)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char hex[16];
    for (std::size_t i = 0; i < uid.bytes.size(); ++i) {
        // Each byte gives two digits, the high half first: 0xA7 becomes "A7". The buffer of 16
        // holds exactly 8 bytes.
        hex[2 * i] = kDigits[uid.bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[uid.bytes[i] & 15];
    }
    // The length is passed because the buffer has no terminator, and SQLite must copy it since it
    // ends with this function.
    db.BindText(statement, index, hex, 16, DB::kTransient);
}

// The counterpart of Low32. Going through the unsigned type keeps the upper half zero: -1 is
// stored as 4294967295, where a direct cast would store -1.
std::int64_t Time64(std::int32_t time)
{
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(time));
}

// SQLite's code for a file that could not be opened; the one result after which InsertRecord tries
// again.
constexpr int kCantOpen = 14;
constexpr int kInsertAttempts = 3;

} // namespace

// A constructor cannot return a failure, so m_ready stays false and the write methods and Commit
// then return false.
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
    // IMMEDIATE takes the write lock now, so a file in use elsewhere is noticed before the first
    // change.
    if (!Run("BEGIN IMMEDIATE;")) {
        Fail("the file could not be locked");
        return;
    }
    m_ready = ClearAll();
}

CPhoneDbWriter::~CPhoneDbWriter()
{
    // This statement is a plain pointer kept across records, so it is finalized by hand before the
    // rollback and before the connection closes.
    if (m_recordStatement != nullptr)
        m_db->Finalize(m_recordStatement);
    // Without a successful Commit the rollback brings back the emptied tables, and the file keeps
    // its former contents.
    if (m_db && m_db->InTransaction())
        m_db->Exec("ROLLBACK;");
}

bool CPhoneDbWriter::Fail(std::string reason)
{
    // The mark is not taken back: after one failure later writes and Commit refuse, so a
    // half-written database cannot be committed.
    m_failed = true;
    if (m_error.empty()) {
        m_error = std::move(reason);
        // SQLite's message belongs to its latest call, so it is read at the first failure, before
        // another call can replace it.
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
    // Outside a transaction each DELETE would be final at once, and a later failure could not
    // bring the rows back.
    if (!m_db || !m_db->InTransaction())
        return Fail("no transaction");
    // DATABASEINFOTABLE is not among them, so the row that describes the database stays as the
    // phone wrote it.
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
    return true;
}

// Writes a row for each item marked deleted in the desktop's snapshot, so that the phone learns of
// the deletions.
bool CPhoneDbWriter::InsertDeleted(const char* withTime, const char* withoutTime, const CBaseList& snapshot)
{
    // The number of values must match the table, which has a time column with key79 and none
    // without.
    CStatement statement(*m_db, m_settings.key79 ? withTime : withoutTime);
    if (!statement.IsValid())
        return Fail("a deletion table could not be written");
    for (auto* item : snapshot.Items()) {
        if (item == nullptr || !item->IsDeleted())
            continue;
        statement.Reset();
        BindUid(*m_db, statement.Get(), 1, item->GetUid());
        if (m_settings.key79)
            m_db->BindInt64(statement.Get(), 2, Time64(item->GetModTime()));
        if (statement.Step() != DB::kDone)
            return Fail("a deleted item could not be written");
    }
    return true;
}

// Writes the categories that exist and then the desktop's deletions. The two come from different
// lists: deleted items in `phone` are passed over, and rows for deletions are made from the
// snapshot.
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
        // Has to come before the bindings of each round, as a stepped statement takes no new
        // values until it is reset.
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

// Works as WriteCategories does, with the icon, mask and field names in addition.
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
        // Parameters count from 1 and the reader's columns from 0, so field i is bound at 5 + i
        // and read from column 4 + i.
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            BindCipher(*m_db, statement.Get(), 5 + i, type->GetFieldName(i));
        m_db->BindInt64(statement.Get(), 15, Time64(type->GetModTime()));
        if (statement.Step() != DB::kDone)
            return Fail("a type could not be written");
    }
    return InsertDeleted("INSERT INTO DELETEDTYPESTABLE VALUES (?, ?);", "INSERT INTO DELETEDTYPESTABLE VALUES (?);",
                         desktopSnapshot);
}

// Stops at the first record that fails. Deleted records are passed over, and no deletion rows are
// written for them.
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

// Writes one record's row and, for a custom record, the row in CUSTOMTYPESTABLE it refers to.
bool CPhoneDbWriter::InsertRecord(const CRecord& record, const CTypesList& phoneTypes)
{
    if (m_failed || !m_ready)
        return false;
    const bool iPhone = m_settings.variant == PhoneDbVariant::iPhone;
    const UID typeUid = record.GetTypeUid();
    const CTypeItem* type = UidIsZero(typeUid) ? nullptr : phoneTypes.FindByUID(typeUid);
    // The entry is empty for a record the phone did not send; the code below then falls back to
    // the record's own values.
    const auto entry = m_registry.Find(record.GetLocalId());
    // For a record without a type, icon 24 counts as no difference.
    const bool iconDiffers = type != nullptr ? type->GetIconId() != record.GetIconId() : record.GetIconId() != 24;
    // On the iPhone a record is also written as custom when it came as one, or when its icon,
    // labels or mask differ from its type's. Otherwise the record's own mark decides alone.
    const bool custom = record.HasCustomFields() ||
                        (iPhone && ((entry && entry->isCustom == 1) || iconDiffers || LabelsOrMaskDiffer(record, type)));
    // A record the phone did not send goes with its own identifier on both
    // phones, so that it comes back as the same record.
    UID column0 = iPhone || !entry ? record.GetUid() : entry->recordUid;
    // A row needs an identifier to be recognized later. The one given here is passed on through
    // m_written.
    if (UidIsZero(column0))
        column0 = GenerateUid();
    // The app's custom type keeps its identifier, so a sync rewrites the same row.
    UID customUid{};
    if (custom) {
        if (entry && entry->isCustom == 1 && !UidIsZero(entry->customTypeUid))
            customUid = entry->customTypeUid;
        // The insert tells whether the identifier was used before in this run. A second record
        // with the same one gets a new identifier, because LoadCustomTypes takes the first row of
        // an identifier and the second record would come back with the labels of the first.
        if (UidIsZero(customUid) || !m_customUids.insert(customUid).second) {
            customUid = GenerateUid();
            m_customUids.insert(customUid);
        }
    }
    // The cipher is fetched for the first record and kept for the others.
    if (!m_cipher && !(m_cipher = CCipherKeyStore::GetInstance().GetUserCipher()))
        return Fail("no master password to write records with");
    std::string date;
    record.GetFieldValue(CRecord::kDateField).AppendRawTo(date, *m_cipher);
    const std::string phoneDate = DesktopDateToPhone(date);
    UserBytes dateBytes;
    // Filled when the date changes its form; otherwise the record's own ciphertext is bound below.
    if (phoneDate != date)
        dateBytes.SetRaw(phoneDate, *m_cipher);

    // Prepared with the first record and used again for the rest; the destructor finalizes it.
    if (m_recordStatement == nullptr &&
        m_db->Prepare(
            "INSERT INTO RECORDSTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);", -1,
            &m_recordStatement) != DB::kOk) {
        m_recordStatement = nullptr;
        return Fail("the records could not be written");
    }
    auto* s = m_recordStatement;
    // Tries at most three times, as attempts 0, 1 and 2. Clearing the bindings means that all
    // values must be bound again in each round.
    for (int attempt = 0;; ++attempt) {
        m_db->Reset(s);
        m_db->ClearBindings(s);
        BindUid(*m_db, s, 1, column0);
        m_db->BindInt64(s, 2, record.GetLocalId());
        // ReadRecords does not look at this column.
        m_db->BindInt64(s, 3, 0);
        BindUid(*m_db, s, 4, record.GetCategoryUid());
        BindUid(*m_db, s, 5, typeUid);
        for (int i = 0; i < CRecord::kFieldCount; ++i) {
            const bool converted = i == CRecord::kDateField && phoneDate != date;
            BindCipher(*m_db, s, 6 + i, converted ? dateBytes : record.GetFieldValue(i));
        }
        BindCipher(*m_db, s, 16, record.GetNotes());
        // For other records both parameters stay unbound and are stored as NULL, which ReadRecords
        // reads as 0 and so as not custom.
        if (custom) {
            m_db->BindInt(s, 17, 1);
            BindUid(*m_db, s, 18, customUid);
        }
        // For the iPhone, stored flags of 48 on a record that is no longer a favorite give 48 &
        // ~32 = 16: the favorite bit goes and the bit 16 stays.
        if (!iPhone)
            m_db->BindInt(s, 19, record.IsFavorite() ? 1 : 0);
        else // the app's other bits stay as it wrote them
            m_db->BindInt(s, 19, ((entry ? entry->flags : 0) & ~32) | (record.IsFavorite() ? 32 : 0));
        BindCipher(*m_db, s, 20, record.GetAttachmentName());
        BindCipher(*m_db, s, 21, record.GetAttachmentKey());
        // Left unbound, the column is NULL again, as it was on the phone or as suits a new record.
        if (entry && !entry->extraIsNull)
            m_db->BindInt(s, 22, entry->extra);
        m_db->BindInt64(s, 23, Time64(record.GetModTime()));
        const int result = m_db->Step(s);
        if (result == DB::kDone)
            break;
        // Any other error ends the write at once, and so does the third failure with this code.
        if (result != kCantOpen || attempt + 1 >= kInsertAttempts)
            return Fail("a record could not be written");
    }
    // If this second row fails, the record's row goes with it, as both belong to the same
    // transaction.
    if (custom && !InsertCustomType(customUid, record, type))
        return false;
    // The entry is just noted here. Were it removed now, a write that is rolled back would lose
    // what the registry knows of the phone's row.
    if (entry)
        m_consumed.push_back(record.GetLocalId());
    // Keeps the identifier the row got and whether, off the iPhone, it is the one the phone had
    // sent for this record.
    m_written[record.GetLocalId()] = {column0, !iPhone && entry && entry->recordUid == column0};
    return true;
}

// The columns follow LoadCustomTypes: icon, mask and then the labels from its column 4 on. The
// identifier must be new to the table in this run, which InsertRecord sees to through
// m_customUids.
bool CPhoneDbWriter::InsertCustomType(const UID& uid, const CRecord& record, const CTypeItem* type)
{
    if (m_failed || !m_ready)
        return false;
    CStatement statement(*m_db, "INSERT INTO CUSTOMTYPESTABLE VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    if (!statement.IsValid())
        return Fail("a custom type could not be written");
    auto* s = statement.Get();
    BindUid(*m_db, s, 1, uid);
    // The row carries the name of the record's type, or "Unfiled" when it has none.
    if (type != nullptr) {
        BindCipher(*m_db, s, 2, type->GetName());
    } else {
        UserBytes unfiled;
        if (!unfiled.SetRaw("Unfiled"))
            return Fail("no master password to write records with");
        BindCipher(*m_db, s, 2, unfiled);
    }
    m_db->BindInt64(s, 3, record.GetIconId());
    // Going through 16 unsigned bits stores a mask with its top bit set as a positive number:
    // 0x8000 becomes 32768.
    m_db->BindInt64(s, 4, std::int64_t(std::uint16_t(record.GetMask())));
    const bool own = m_settings.variant == PhoneDbVariant::Android;
    for (int i = 0; i < CRecord::kFieldCount; ++i) {
        const auto& label = record.GetFieldLabelBytes(i, own);
        // A label without bytes stays unbound, so its column is NULL and is read back as an empty
        // buffer.
        if (!label.IsEmpty())
            BindCipher(*m_db, s, 5 + i, label);
    }
    return statement.Step() == DB::kDone || Fail("a custom type could not be written");
}

// Works once per writer: a second call returns false, and so does a call after any failure.
bool CPhoneDbWriter::Commit()
{
    if (m_failed || !m_ready || m_committed)
        return false;
    // If this fails with the transaction still open, the destructor rolls it back.
    if (!Run("COMMIT;"))
        return Fail("the changes could not be committed");
    // The registry entries go after the commit has succeeded, since from then on the phone's file
    // holds what they were kept for.
    m_committed = true;
    for (const auto duid : m_consumed)
        m_registry.Remove(duid);
    m_consumed.clear();
    return true;
}
