#include "storage/DatabaseObj.h"

#include "items/CategoryItem.h"
#include "items/CipherKeyStore.h"
#include "items/PasswordCheck.h"
#include "items/TypeItem.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/TextConversion.h"
#include "platform/prefs/AppPrefMgr.h"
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

CDatabaseObj::CDatabaseObj(std::filesystem::path path) : m_path(std::move(path))
{
    m_records.SetOwner(&m_owner);
    EnsureFolder();
    (void)ReadDatabaseInfo();
}

CDatabaseObj::~CDatabaseObj()
{
    ClearLists();
}

void CDatabaseObj::EnsureFolder() const
{
    const auto folder = m_path.parent_path();
    if (!folder.empty() && !FileExists(folder))
        (void)CreateDirectoryPath(folder, kPrivateFolderMode);
}

void CDatabaseObj::ClearLists()
{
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
    if (reread)
        (void)ReadDatabaseInfo();
    ClearLists();
}

std::int32_t CDatabaseObj::Load()
{
    auto lock = Lock();
    Clear(true);
    CDatabaseMutexScope mutex(m_mutexTimeout);
    if (!mutex.Held()) {
        m_state = State::LoadFailed;
        LogPrintf("Loading the vault: the database is locked by another program");
        return kLoadLockTimeout;
    }
    bool complete;
    std::string error;
    {
        CDatabaseReader reader(m_path);
        complete = reader.HasConnection() && reader.ReadCategories(m_categories, m_owner) &&
                   reader.ReadTypes(m_types, m_owner) && reader.ReadRecords(m_records, m_types, m_categories, m_owner);
        if (!complete)
            error = reader.LastError();
    }
    if (!complete) {
        ClearLists();
        m_state = State::LoadFailed;
        CFileLog::Write("Loading the vault failed: " + m_path.string() + ": " + error);
        return kLoadReadFailed;
    }
    m_state = State::Loaded;

    // Files of earlier versions get their tables rebuilt in the current
    // layout once, and only from a complete read.
    if (Prefs()->GetKey74() == 0) {
        if (!DropAndRewriteTables()) {
            CFileLog::Write("Rebuilding the vault's tables failed; the file is unchanged: " + m_path.string());
            return kLoadRebuildFailed;
        }
        Prefs()->SetKey74(1);
    }
    return kLoadOk;
}

bool CDatabaseObj::DropAndRewriteTables()
{
    CDatabaseMutexScope mutex(m_mutexTimeout);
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
    EnsureFolder();
    const std::int32_t result = Load();
    const auto prefs = Prefs();
    m_records.SetSortOrder(prefs->GetSortField(), prefs->GetSortDescending());
    return result;
}

bool CDatabaseObj::FileHoldsItems() const
{
    CDatabaseReader reader(m_path);
    bool holds = true; // when in doubt, the file is worth keeping
    if (reader.HasConnection() && !reader.HoldsItems(holds))
        holds = true;
    return holds;
}

bool CDatabaseObj::SaveAll()
{
    auto lock = Lock();
    if (m_state == State::LoadFailed) {
        CFileLog::Write("Not saving the vault: it was not read completely: " + m_path.string());
        return false;
    }
    return SaveAllLocked(false);
}

bool CDatabaseObj::SaveAllLocked(bool overwriteUnread)
{
    CDatabaseMutexScope mutex(m_mutexTimeout);
    if (!mutex.Held()) {
        LogPrintf("Saving the vault: the database is locked by another program");
        return false;
    }
    if (m_state == State::Fresh && !overwriteUnread && FileHoldsItems()) {
        CFileLog::Write("Not saving over a vault that was never read: " + m_path.string());
        return false;
    }
    CDatabaseWriter writer(m_path);
    if (!writer.HasConnection() || !writer.Begin())
        return false;
    const bool ok = writer.DeleteAllRows() && writer.InsertAllCategories(m_categories) &&
                    writer.InsertAllTypes(m_types) && writer.InsertAllRecords(m_records);
    const bool saved = writer.End(ok);
    if (saved)
        m_state = State::Loaded;
    return saved;
}

bool CDatabaseObj::SaveAs(std::filesystem::path path)
{
    auto lock = Lock();
    m_path = std::move(path);
    EnsureFolder();
    return SaveAll();
}

bool CDatabaseObj::EraseAll()
{
    auto lock = Lock();
    Clear(false);
    return SaveAllLocked(true);
}

bool CDatabaseObj::CreateDefaultContent()
{
    auto lock = Lock();
    if (m_defaultsCreated)
        return true;
    m_defaultsCreated = true;
    m_categories.AddDefaultCategories(m_owner);
    m_types.AddDefaultTypes(m_owner);
    return SaveAll();
}

template <typename List, typename Read, typename Relink>
bool CDatabaseObj::ReloadList(List& list, Read read, Relink relink)
{
    auto lock = Lock();
    List fresh;
    CDatabaseReader reader(m_path);
    if (!reader.HasConnection() || !(reader.*read)(fresh, m_owner)) {
        for (auto* item : fresh.Items())
            m_owner.Destroy(item);
        return false;
    }
    // Records point at the new objects; the old ones are freed.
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
    auto lock = Lock();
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
    return SaveAll();
}

std::int32_t CDatabaseObj::GetLatestModificationTime() const
{
    auto lock = Lock();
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

bool CDatabaseObj::ReadDatabaseInfo()
{
    auto lock = Lock();
    CDatabaseReader reader(m_path);
    if (!reader.HasConnection())
        return false;
    int version = 0;
    Bytes key1, key2;
    if (reader.ReadDatabaseInfo(version, key1, key2) != CDatabaseReader::InfoResult::Read)
        return false;
    m_keyInfo.VERSION = version;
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
    CDatabaseWriter writer(m_path);
    return writer.HasConnection() && writer.WriteDatabaseInfo(m_keyInfo.VERSION, m_keyInfo.KEY1, m_keyInfo.KEY2);
}

bool CDatabaseObj::StoreAccountEmail(std::wstring_view email)
{
    auto lock = Lock();
    m_keyInfo.AttachKey1(CCipherKeyStore::GetInstance().SystemCipher().EncryptString(WideToAnsi(email)));
    return WriteDatabaseInfo();
}

bool CDatabaseObj::StorePasswordCheckValue(std::string_view password)
{
    if (password.empty())
        return false;
    auto lock = Lock();
    SetMasterPassword(password);
    Bytes checkValue;
    MakePasswordCheckValue(password, checkValue);
    m_keyInfo.SetKey2(checkValue);
    return WriteDatabaseInfo();
}

bool CDatabaseObj::CheckPassword(std::string_view password) const
{
    Bytes checkValue;
    MakePasswordCheckValue(password, checkValue);
    auto lock = Lock();
    return checkValue.IsEqual(m_keyInfo.KEY2);
}

bool CDatabaseObj::MatchesKey(const Bytes& checkValue) const
{
    auto lock = Lock();
    return checkValue.IsEqual(m_keyInfo.KEY2);
}

bool CDatabaseObj::HasPassword() const
{
    auto lock = Lock();
    return m_keyInfo.KEY2.Length() > 0;
}

std::string CDatabaseObj::GetUserNameText() const
{
    auto lock = Lock();
    return m_keyInfo.KEY1.GetText();
}

void CDatabaseObj::SetMasterPassword(std::string_view password)
{
    {
        std::lock_guard lock(m_passwordMutex);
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
