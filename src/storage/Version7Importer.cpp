#include "storage/Version7Importer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/ItemOwner.h"
#include "items/Record.h"
#include "items/RecordList.h"
#include "items/TypeItem.h"
#include "items/UidGenerator.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/FolderTree.h"
#include "platform/IniDocument.h"
#include "platform/KnownFolders.h"
#include "platform/SecureMemory.h"
#include "platform/TextConversion.h"
#include "storage/CurrentDatabase.h"
#include "storage/DatabaseMutex.h"
#include "storage/DatabaseObj.h"
#include "storage/DatabaseReader.h"
#include "storage/LegacyDatabaseLocator.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFieldCount = CTypeItem::kFieldCount;
// Labels compared when deciding on custom fields: the date field's is not.
constexpr int kComparedLabels = 9;

// The database mutex of the vault being written, as the old reader's lock:
// no other program writes that vault while the old file is read.
class CDatabaseMutexLoadLock final : public TWKDB7::ILoadLock {
public:
    explicit CDatabaseMutexLoadLock(fs::path vaultFile) : m_vaultFile(std::move(vaultFile)) {}
    WaitResult Wait(std::chrono::milliseconds timeout) override
    {
        return CDatabaseMutex::Acquire(m_vaultFile, timeout) ? WaitResult::Taken : WaitResult::TimedOut;
    }
    void Release() override { CDatabaseMutex::Release(); }

private:
    fs::path m_vaultFile;
};

// An old 8-bit text (ANSI code page) as UTF-8, without leaving a wide copy behind.
std::string ToUtf8(std::string_view ansi)
{
    std::wstring wide = AnsiToWide(ansi);
    std::string utf8 = WideToUtf8(wide);
    SecureClear(wide);
    return utf8;
}

// Texts that held secrets are wiped when the conversion lets go of them.
struct CWipedTexts {
    std::array<std::string, kFieldCount> texts;
    ~CWipedTexts()
    {
        for (auto& text : texts)
            SecureClear(text);
    }
};

std::string FieldNumberLabel(int index)
{
    return "Field " + std::to_string(index + 1);
}

// What a record's own icon, mask and labels are compared with.
struct ReferenceType {
    std::int32_t iconId = TWKDB7::kDefaultIconNumber;
    std::int32_t mask = 0;
    std::array<std::string, kFieldCount> names;
};

ReferenceType TemplateType()
{
    CTypeItem type;
    type.SetIconId(TWKDB7::kDefaultIconNumber);
    type.SetMask(0);
    // Without a master password the names stay empty; the conversion then
    // stops at its first record.
    (void)type.SetDefaultFieldNames();
    ReferenceType reference{type.GetIconId(), type.GetMask(), {}};
    for (int i = 0; i < kFieldCount; ++i)
        reference.names[std::size_t(i)] = type.GetFieldName(i).GetRaw();
    return reference;
}

// Synced unless changed since the last sync without the synced marker.
void CopyBaseFields(const TWKDB7::CBaseItem& old, CBaseItem& item)
{
    item.SetSynced(!old.IsModified() || old.IsSyncedMarker());
    item.SetDeleted(old.IsDeleted());
    item.SetModTime(old.GetModTime());
}

// Attachment names are taken byte for byte; one that is not UTF-8 is an 8-bit
// name of the old code page and is converted, so that it shows as it was.
std::string AttachmentName(const std::string& stored)
{
    return IsValidUtf8(stored) ? stored : ToUtf8(stored);
}

bool ConvertCategories(const TWKDB7::CCategoryList& oldList, CDatabaseObj& vault)
{
    std::set<UID> seen;
    for (const TWKDB7::CBaseItem* old : oldList) {
        if (old == nullptr)
            continue;
        if (old->GetKind() != TWKDB7::kKindCategory) {
            LogPrintf("Converting the old database: an entry of the categories list is not a category; skipped");
            continue;
        }
        // A second category with the same identifier could not be stored.
        if (!UidIsZero(old->GetIdentifier()) && !seen.insert(old->GetIdentifier()).second) {
            LogPrintf("Converting the old database: a category identifier repeats; the later category is skipped");
            continue;
        }
        auto category = std::make_shared<CCategoryItem>();
        category->SetUid(old->GetIdentifier());
        if (!category->SetNameRaw(ToUtf8(old->GetName())))
            return false;
        CopyBaseFields(*old, *category);
        if (vault.AddCategoryItem(std::move(category)) == nullptr)
            return false;
    }
    return true;
}

// False when a type could not be stored (no master password).
bool ConvertTypes(const TWKDB7::CTypesList& oldList, CDatabaseObj& vault, std::map<UID, ReferenceType>& converted)
{
    for (const TWKDB7::CBaseItem* old : oldList) {
        if (old == nullptr)
            continue;
        if (old->GetKind() != TWKDB7::kKindType) {
            LogPrintf("Converting the old database: an entry of the types list is not a record type; skipped");
            continue;
        }
        if (!UidIsZero(old->GetIdentifier()) && converted.count(old->GetIdentifier()) > 0) {
            LogPrintf("Converting the old database: a record type identifier repeats; the later type is skipped");
            continue;
        }
        const auto& oldType = static_cast<const TWKDB7::CTypeItem&>(*old);
        auto type = std::make_shared<CTypeItem>();
        type->SetUid(oldType.GetIdentifier());
        bool stored = type->SetNameRaw(ToUtf8(oldType.GetName()));
        type->SetIconId(oldType.GetIconNumber());
        type->SetMask(oldType.GetMask());
        ReferenceType reference{type->GetIconId(), type->GetMask(), {}};
        for (int i = 0; i < kFieldCount; ++i) {
            reference.names[std::size_t(i)] = ToUtf8(oldType.GetFieldName(i));
            stored = stored && type->SetFieldNameRaw(i, reference.names[std::size_t(i)]);
        }
        CopyBaseFields(oldType, *type);
        // A type without an identifier gets one here; records cannot name it.
        const CTypeItem* listed = stored ? vault.AddTypeItem(std::move(type)) : nullptr;
        if (listed == nullptr)
            return false;
        converted.emplace(listed->GetUid(), std::move(reference));
    }
    return true;
}

// Null when a text could not be enciphered.
std::unique_ptr<CRecord> ConvertRecord(const TWKDB7::CRecord& old, const std::map<UID, ReferenceType>& types,
                                       const ReferenceType& templateType, std::string& description)
{
    auto record = std::make_unique<CRecord>();
    bool stored = true;
    record->SetUid(old.GetOwnIdentifier());
    record->SetLocalId(static_cast<std::int32_t>(old.GetLocalId()));
    record->SetCategoryUid(old.GetCategoryIdentifier());
    record->SetTypeUid(old.GetTypeIdentifier());
    {
        CWipedTexts values;
        for (int i = 0; i < kFieldCount; ++i) {
            values.texts[std::size_t(i)] = ToUtf8(old.GetFieldValue(i));
            stored = stored && record->SetFieldValueRaw(i, values.texts[std::size_t(i)]);
        }
        description = values.texts[0];
    }

    const auto found = UidIsZero(old.GetTypeIdentifier()) ? types.end() : types.find(old.GetTypeIdentifier());
    const ReferenceType* type = found == types.end() ? nullptr : &found->second;
    CWipedTexts labels;
    for (int i = 0; i < kFieldCount; ++i) {
        std::string& label = labels.texts[std::size_t(i)];
        label = ToUtf8(old.GetCustomLabel(i));
        if (label.empty())
            label = type != nullptr ? type->names[std::size_t(i)] : FieldNumberLabel(i);
        stored = stored && record->SetCustomLabelRaw(i, label);
    }
    record->SetIconId(old.GetIconNumber());
    record->SetMask(old.GetMask());
    const ReferenceType& reference = type != nullptr ? *type : templateType;
    bool custom = record->GetIconId(true) != reference.iconId || record->GetMask(true) != reference.mask;
    for (int i = 0; i < kComparedLabels && !custom; ++i)
        custom = labels.texts[std::size_t(i)] != reference.names[std::size_t(i)];
    record->SetHasCustomFields(custom);

    stored = stored && record->SetAttachmentNameRaw(AttachmentName(old.GetAttachmentName())) &&
             record->SetAttachmentKey(old.GetAttachmentKey());
    std::string notes = ToUtf8(old.GetNotes());
    stored = stored && record->SetNotes(notes);
    SecureClear(notes);
    if (!stored)
        return nullptr;
    CopyBaseFields(old, *record);
    record->SetLocalOnly(old.IsLocalOnly());
    record->SetViewCount(old.GetViewCount());
    record->DeriveAddedTime();
    return record;
}

// DUIDs are the rows' keys: a DUID that repeats (an item named twice in a
// damaged file) would make the whole save fail. The first record keeps it,
// and with it the attachment file of that name.
void MakeDuidsUnique(const std::vector<CRecord*>& records)
{
    std::unordered_set<std::int32_t> used;
    for (const CRecord* record : records)
        used.insert(record->GetLocalId());
    std::unordered_set<std::int32_t> kept;
    const CRecordList none;
    for (CRecord* record : records) {
        if (kept.insert(record->GetLocalId()).second)
            continue;
        // Drawn as new records draw theirs; a value in use moves on to the
        // next free one, so a clock that stands still cannot stall this.
        std::int32_t duid = DrawFreeDUID(none);
        while (!used.insert(duid).second)
            duid = duid == std::numeric_limits<std::int32_t>::max() ? 1 : duid + 1;
        LogPrintf("Converting the old database: a record DUID repeats; the later record gets a new one");
        record->SetLocalId(duid);
        kept.insert(duid);
    }
}

std::string FoldAscii(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

} // namespace

const char* DescribeVersion7Result(Version7Result result)
{
    switch (result) {
    case Version7Result::Imported:
        return "converted";
    case Version7Result::NoLegacyDatabase:
        return "no old database file";
    case Version7Result::LegacyEmpty:
        return "the old database holds nothing";
    case Version7Result::LegacyUnreadable:
        return "the old database cannot be read";
    case Version7Result::WrongPassword:
        return "the password does not open the old database";
    case Version7Result::NoMasterPassword:
        return "no master password is set";
    case Version7Result::NoTarget:
        return "there is no database path";
    case Version7Result::TargetHoldsRecords:
        return "the vault already holds records";
    case Version7Result::TargetUnreadable:
        return "the vault file cannot be read";
    case Version7Result::DatabaseLocked:
        return "the database is locked by another program";
    case Version7Result::SaveFailed:
        return "saving the vault failed";
    }
    return "unknown";
}

std::shared_ptr<TWKDB7::ILoadLock> MakeDatabaseMutexLoadLock(const fs::path& vaultFile)
{
    return std::make_shared<CDatabaseMutexLoadLock>(vaultFile);
}

std::unique_ptr<TWKDB7::CDatabaseObj7> NewLegacyDatabase(const fs::path& vaultFile)
{
    auto old = std::make_unique<TWKDB7::CDatabaseObj7>(MakeDatabaseMutexLoadLock(vaultFile));
    old->SetUidGenerator([] { return GenerateUid(); });
    return old;
}

void SortRecordsAsInserted(std::vector<CRecord*>& records, std::vector<std::string>& descriptions)
{
    struct Keyed {
        std::string folded;
        std::string exact;
        CRecord* record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    // A record inserted later goes before those it ties with: a stable sort of
    // the reversed sequence.
    for (std::size_t i = records.size(); i-- > 0;) {
        std::string folded = FoldAscii(descriptions[i]);
        keyed.push_back({std::move(folded), std::move(descriptions[i]), records[i]});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int c = a.folded.compare(b.folded))
            return c < 0;
        return a.exact.compare(b.exact) < 0;
    });
    descriptions.clear();
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        records[i] = keyed[i].record;
        descriptions.push_back(std::move(keyed[i].exact));
        SecureClear(keyed[i].folded);
    }
}

bool ConvertLegacyDatabase(const TWKDB7::CDatabaseObj7& old, CDatabaseObj& vault)
{
    auto lock = vault.Lock();
    std::map<UID, ReferenceType> types;
    if (!ConvertCategories(old.GetCategories(), vault) || !ConvertTypes(old.GetTypes(), vault, types))
        return false;
    const ReferenceType templateType = TemplateType();

    std::unordered_map<const CRecord*, std::unique_ptr<CRecord>> made;
    std::vector<CRecord*> records;
    std::vector<std::string> descriptions;
    std::unordered_set<const TWKDB7::CBaseItem*> seen;
    for (const TWKDB7::CBaseItem* item : old.GetRecords()) {
        if (item == nullptr || item->GetClass() != TWKDB7::ItemClass::Record)
            continue;
        // The file may name one record twice; it is one record.
        if (!seen.insert(item).second)
            continue;
        descriptions.emplace_back();
        auto record =
            ConvertRecord(static_cast<const TWKDB7::CRecord&>(*item), types, templateType, descriptions.back());
        if (record == nullptr) {
            for (auto& description : descriptions)
                SecureClear(description);
            return false;
        }
        records.push_back(record.get());
        made.emplace(record.get(), std::move(record));
    }
    MakeDuidsUnique(records);
    SortRecordsAsInserted(records, descriptions);
    for (auto& description : descriptions)
        SecureClear(description);
    // The list is in its default order now; adding keeps that order (and
    // gives a record without an identifier one).
    for (CRecord* record : records) {
        if (vault.AddRecordItem(std::move(made[record])) == nullptr)
            return false;
    }
    return true;
}

CVersion7Importer::CVersion7Importer(fs::path documentsFolder, fs::path targetFile)
    : m_documentsFolder(std::move(documentsFolder)), m_targetFile(std::move(targetFile))
{
}

fs::path CVersion7Importer::GetDocumentsFolder() const
{
    if (!m_documentsFolder.empty())
        return m_documentsFolder;
    fs::path documents;
    return ::GetDocumentsFolder(documents) ? documents : fs::path();
}

fs::path CVersion7Importer::GetTargetFile() const
{
    return m_targetFile.empty() ? GetCurrentDatabasePath() : m_targetFile;
}

std::wstring CVersion7Importer::ReadCurrentUser() const
{
    const fs::path documents = GetDocumentsFolder();
    return documents.empty() ? std::wstring() : TWKDB7::ReadLegacyCurrentUser(documents);
}

std::wstring CVersion7Importer::ReadUserDirectory() const
{
    const fs::path documents = GetDocumentsFolder();
    return documents.empty() ? std::wstring() : TWKDB7::ReadLegacyUserDirectory(documents);
}

bool CVersion7Importer::ImportDatabase(std::string_view password)
{
    const fs::path documents = GetDocumentsFolder();
    if (documents.empty())
        return Finish(Version7Result::NoLegacyDatabase) == Version7Result::Imported;
    return ImportFile(TWKDB7::FindLegacyDatabaseFile(documents), password) == Version7Result::Imported;
}

Version7Result CVersion7Importer::Finish(Version7Result result)
{
    m_lastResult = result;
    if (result == Version7Result::LegacyUnreadable || result == Version7Result::WrongPassword)
        LogPrintf("Converting the old database: %s (%s)", DescribeVersion7Result(result),
                  TWKDB7::DescribeLoadCode(m_lastLoadCode));
    else
        LogPrintf("Converting the old database: %s", DescribeVersion7Result(result));
    return result;
}

Version7Result CVersion7Importer::ImportFile(const fs::path& legacyFile, std::string_view password)
{
    m_lastLoadCode = TWKDB7::kLoadOk;
    const fs::path target = GetTargetFile();
    if (target.empty())
        return Finish(Version7Result::NoTarget);
    std::error_code error;
    // A folder of another system reads as a relative path: never looked up
    // in the current folder.
    if (!legacyFile.is_absolute() || !fs::exists(legacyFile, error))
        return Finish(Version7Result::NoLegacyDatabase);
    // Texts of the new vault are enciphered with the master password.
    if (CCipherKeyStore::GetInstance().GetUserCipher() == nullptr)
        return Finish(Version7Result::NoMasterPassword);

    // The vault's lock file lies beside it.
    if (!FileExists(target.parent_path()))
        (void)CreateDirectoryPath(target.parent_path(), kPrivateFolderMode);
    auto old = NewLegacyDatabase(target);
    const TWKDB7::CRecordList* records = nullptr;
    const TWKDB7::CTypesList* types = nullptr;
    const TWKDB7::CCategoryList* categories = nullptr;
    // The reader keys the password key holder for the load and clears it on
    // every way out; the texts it hands out are deciphered already.
    if (!old->LoadForImport(legacyFile, password, records, types, categories)) {
        m_lastLoadCode = old->GetLastLoadCode();
        switch (m_lastLoadCode) {
        case TWKDB7::kLoadWrongPassword:
            return Finish(Version7Result::WrongPassword);
        case TWKDB7::kLoadLockTimeout:
            return Finish(Version7Result::DatabaseLocked);
        default:
            return Finish(Version7Result::LegacyUnreadable);
        }
    }
    if (old->GetDamagedImageCount() > 0)
        LogPrintf("Converting the old database: %zu items are damaged in the file and are taken as they are",
                  old->GetDamagedImageCount());
    auto holdsItems = [](const TWKDB7::CObjectList& list) {
        return std::any_of(list.begin(), list.end(), [](const TWKDB7::CBaseItem* item) { return item != nullptr; });
    };
    if (!holdsItems(*records) && !holdsItems(*types) && !holdsItems(*categories))
        return Finish(Version7Result::LegacyEmpty);
    return Finish(WriteVault(std::move(old), target));
}

Version7Result CVersion7Importer::WriteVault(std::unique_ptr<TWKDB7::CDatabaseObj7> old, const fs::path& target)
{
    // Held from the look at the vault to the end of the save, so no other
    // program adds records in between (the save takes it again).
    CDatabaseMutexScope mutex(target);
    if (!mutex.Held())
        return Version7Result::DatabaseLocked;

    bool holdsItems = false;
    std::error_code error;
    if (fs::exists(target, error)) {
        CDatabaseReader reader(target);
        CItemOwner owner;
        CCategoryList categories;
        CTypesList types;
        CRecordList records;
        if (!reader.HasConnection() || !reader.ReadCategories(categories, owner) || !reader.ReadTypes(types, owner) ||
            !reader.ReadRecords(records, types, categories, owner)) {
            CFileLog::Write("Converting the old database: the vault cannot be read: " + reader.LastError());
            return Version7Result::TargetUnreadable;
        }
        if (records.GetCount() > 0)
            return Version7Result::TargetHoldsRecords;
        holdsItems = categories.GetCount() > 0 || types.GetCount() > 0;
    }

    CDatabaseObj vault(target);
    // A vault with categories or types but no records (the built-in ones) is
    // read first: only a vault that was read may be saved over.
    if (holdsItems) {
        if (vault.Load() != CDatabaseObj::kLoadOk)
            return Version7Result::TargetUnreadable;
        if (vault.GetRecordList().GetCount() > 0)
            return Version7Result::TargetHoldsRecords;
        vault.Clear(false);
    }
    const bool converted = ConvertLegacyDatabase(*old, vault);
    old.reset();
    if (!converted)
        return Version7Result::NoMasterPassword;
    return vault.SaveAll() ? Version7Result::Imported : Version7Result::SaveFailed;
}

int CVersion7Importer::CopyLegacyFolders()
{
    const fs::path documents = GetDocumentsFolder();
    const fs::path target = GetTargetFile();
    if (documents.empty() || target.empty())
        return -1;
    const fs::path legacyFolder = TWKDB7::FindLegacyDatabaseFile(documents).parent_path();
    if (!legacyFolder.is_absolute())
        return 0;
    for (const char* name : {"Files", "Icons"}) {
        std::error_code error;
        if (!fs::is_directory(legacyFolder / name, error))
            continue;
        if (const int code = CopyFolderTree(legacyFolder / name, target.parent_path() / name); code != 0) {
            LogPrintf("Copying the old %s folder failed: error %d", name, code);
            return code;
        }
    }
    return 0;
}
