/*
 * Turns the preferences file into typed settings: getters hand a key and its default to m_file and
 * correct the answer where a range matters, and setters store the value as text. The key tables
 * pair names with defaults, and small read and write helpers serve most accessors, so the section
 * and the treatment of missing values are settled in one place. Two cloud replies are kept in
 * files of their own beside the preferences file. The machine id source and the auto-lock change
 * counter are process-wide; the other settings go through the object's own m_file.
 */
#include "prefs/INIAppPrefs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>

#include "items/UidGenerator.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/TextConversion.h"

namespace {

// Integer keys: name and the value a missing key gives.
struct IntKey {
    const char* name;
    int defaultValue;
};

constexpr IntKey kSortField{"key05", 0};
constexpr IntKey kDetailsWidth{"key08", 500};
constexpr IntKey kAutoLockMinutes{"key10", 10};
// The default equals kNoAutoLockLimit, so a missing key sets no limit.
constexpr IntKey kAutoLockLimit{"key14", 999};
constexpr IntKey kDefaultSyncMode{"key15", 2};
constexpr IntKey kNextSyncMode{"key16", 2};
constexpr IntKey kFailedAttempts{"key33", 0};
constexpr IntKey kUnlockMode{"key37", 0};
constexpr IntKey kLastSyncTime{"key38", 0};
constexpr IntKey kKey39{"key39", 0};
// IsWithoutAccount compares against this default to recognise a status that was not stored; a
// change here changes that test too.
constexpr IntKey kAuthStatus{"key40", -10};
constexpr IntKey kSyncMethod{"key42", 0};
constexpr IntKey kTwoFactorUid{"key45", 0};
constexpr IntKey kTwoFactorEnabled{"key46", 0};
constexpr IntKey kTwoFactorVerified{"key47", 0};
constexpr IntKey kReceivedRecordsTime{"key51", 0};
constexpr IntKey kGeneratorCharClasses{"key53", 15};
constexpr IntKey kPasswordTime{"key54", 0};
constexpr IntKey kFullSyncPending{"key55", 0};
constexpr IntKey kGeneratorLength{"key56", 8};
constexpr IntKey kAutoLocalBackup{"key64", 1};
constexpr IntKey kKey65{"key65", 0};
constexpr IntKey kSortDescending{"key66", 0};
constexpr IntKey kNavigationWidth{"key67", 180};
constexpr IntKey kListWidth{"key68", 320};
constexpr IntKey kCompactView{"key69", 0};
constexpr IntKey kOfflineMode{"key72", 0};
constexpr IntKey kKey74{"key74", 0};
constexpr IntKey kKey77{"key77", 0};
constexpr IntKey kKey79{"key79", 0};
constexpr IntKey kKey81{"key81", 0};
constexpr IntKey kKey82{"key82", 0};
constexpr IntKey kClipboardClearSeconds{"key84", 30};

// Flags read true only for a stored 1 (key06 excepted, see GetSetupComplete).
constexpr IntKey kSetupComplete{"key06", 0};
// Unlike the flags around it, this one is read and written as a plain integer, through
// TW_INT_PREF.
constexpr IntKey kPreviousConversion{"PreviousConversion", 0};
constexpr IntKey kAutoLockEnabled{"key09", 1};
constexpr IntKey kAutoSubmitWebLogins{"key24", 0};
constexpr IntKey kPlayLockSound{"key26", 1};
constexpr IntKey kClearFiltersOnExit{"key27", 1};
constexpr IntKey kClearClipboardOnExit{"key29", 0};
constexpr IntKey kAutoFillWebLogins{"key31", 0};
constexpr IntKey kClearDataOnBlock{"key83", 1};
// Ours, beside the numbered keys: off until the person turns it on.
constexpr IntKey kAutomaticUpdateCheck{"UpdateCheck", 0};
// A bare name without an IntKey, since the time is 64 bits wide and is read through
// ReadNumberText.
constexpr const char* kLastUpdateCheck = "UpdateCheckTime";
constexpr const char* kLocalPasswordHint = "PasswordHint";

constexpr const char* kTypeFilter = "Key02";
constexpr const char* kCategoryFilter = "key03";
constexpr const char* kAccountUuid = "key07";
constexpr const char* kFont = "key13";
constexpr const char* kAccountEmail = "key17";
constexpr const char* kDatabaseFolder = "key20";
constexpr const char* kBackupFolder = "key21";
constexpr const char* kDashboardCache = "key57";
constexpr const char* kBackupListCache = "key58";
constexpr const char* kBackupListCacheFile = "CloudBackupList.json";
constexpr const char* kDashboardCacheFile = "CloudDashboard.json";
constexpr const char* kDeviceKey = "key73";
constexpr const char* kKey76 = "key76";
constexpr const char* kBackupSaveFolder = "key78";

// Numbers kept as text: the default text a missing key reads as, and the
// value of an empty text.
struct NumberTextKey {
    // A missing key reads as defaultText and is then parsed, while a key stored with no text skips
    // the parse and gives fallback. For key80 both ways end at 30; for key61 the default text is
    // itself empty, so both end at the fallback 0.
    const char* name;
    const wchar_t* defaultText;
    std::int64_t fallback;
};

constexpr NumberTextKey kLastBackupFileTime{"key61", L"", 0};
constexpr NumberTextKey kBackupIntervalDays{"key62", L"1", 1};
constexpr NumberTextKey kLastBackupTime{"key63", L"0", 0};
constexpr NumberTextKey kMaxBackups{"key80", L"30", 30};

constexpr std::size_t kLongTextLimit = 4095;
// The highest count SetFailedAttempts will store.
constexpr int kMaxFailedAttempts = 10;
// A limit below this value forces auto-lock on; from this value up the person's own switch
// decides.
constexpr int kNoAutoLockLimit = 999;

// Guards g_machineIdSource, which can be replaced while another thread is asking for the id.
std::mutex g_machineIdMutex;
std::function<std::uint16_t()> g_machineIdSource;

std::uint16_t MachineId()
{
    // The function is copied under the lock and called after it is released, so a source that is
    // slow, or that itself calls SetMachineIdSource, cannot block or deadlock on the mutex.
    std::function<std::uint16_t()> source;
    {
        std::lock_guard lock(g_machineIdMutex);
        source = g_machineIdSource;
    }
    return source ? source() : ComputeMachineId();
}

int ToInt(std::int64_t value)
{
    // Clamps before narrowing: a stored 3000000000 becomes 2147483647, where a plain cast would
    // give -1294967296.
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// Replaces the source for the whole process; an empty function brings ComputeMachineId back. A
// device key already stored stays as it is, because GetDeviceKey asks for the id only when the key
// is empty.
void SetMachineIdSource(std::function<std::uint16_t()> source)
{
    std::lock_guard lock(g_machineIdMutex);
    g_machineIdSource = std::move(source);
}

CINIAppPrefs::CINIAppPrefs(std::filesystem::path filePath) : m_file(std::move(filePath)) {}

int CINIAppPrefs::ReadInt(const char* key, int defaultValue) const
{
    return m_file.GetInt(GetSection(), key, defaultValue);
}

// Takes 64 bits so that times and plain int settings share one path; the number is stored as
// decimal text.
void CINIAppPrefs::WriteInt(const char* key, std::int64_t value) const
{
    WriteText(key, std::to_wstring(value));
}

// A missing key and a key with empty text both come back empty, so callers cannot tell them apart.
// This is why setting a text to empty works as clearing it.
std::wstring CINIAppPrefs::ReadText(const char* key, std::size_t maxChars) const
{
    return m_file.GetString(GetSection(), key, L"", maxChars);
}

void CINIAppPrefs::WriteText(const char* key, std::wstring_view value) const
{
    // A failed write is reported by the file; setters have no result.
    (void)m_file.WriteString(GetSection(), key, value);
}

// Reads a 64-bit number kept as text. With key62 missing, the default text "1" is parsed to 1;
// with key62 present but empty, the fallback 1 is returned without parsing.
std::int64_t CINIAppPrefs::ReadNumberText(const char* key, std::wstring_view defaultText, std::int64_t fallback) const
{
    const std::wstring text = m_file.GetString(GetSection(), key, defaultText);
    if (text.empty())
        return fallback;
    return CIniDocument::ParseLeadingInt64(WideToUtf8(text));
}

UID CINIAppPrefs::ReadUid(const char* key) const
{
    const std::wstring text = ReadText(key);
    // No stored text means no filter; it must be caught here, before the text is treated as
    // hexadecimal.
    if (text.empty())
        return kNoFilterUid;
    return UidFromHex(std::string_view(WideToAnsi(text)));
}

UID CINIAppPrefs::GetTypeFilter() const
{
    return ReadUid(kTypeFilter);
}

void CINIAppPrefs::SetTypeFilter(const UID& uid)
{
    // Stored as hexadecimal text, the form ReadUid turns back into a UID.
    WriteText(kTypeFilter, UidToHex(uid));
}

UID CINIAppPrefs::GetCategoryFilter() const
{
    return ReadUid(kCategoryFilter);
}

void CINIAppPrefs::SetCategoryFilter(const UID& uid)
{
    WriteText(kCategoryFilter, UidToHex(uid));
}

int CINIAppPrefs::GetSortField() const
{
    return ReadInt(kSortField.name, kSortField.defaultValue);
}

void CINIAppPrefs::SetSortField(int value)
{
    WriteInt(kSortField.name, value);
}

int CINIAppPrefs::GetSortDescending() const
{
    return ReadInt(kSortDescending.name, kSortDescending.defaultValue);
}

void CINIAppPrefs::SetSortDescending(int value)
{
    WriteInt(kSortDescending.name, value);
}

bool CINIAppPrefs::GetSetupComplete() const
{
    // Any value but 0 counts as complete, while the other flags demand exactly 1: a stored 2 is
    // true here but false for key26.
    return ReadInt(kSetupComplete.name, kSetupComplete.defaultValue) != 0;
}

void CINIAppPrefs::SetSetupComplete(bool complete)
{
    WriteInt(kSetupComplete.name, complete ? 1 : 0);
}

std::wstring CINIAppPrefs::GetAccountUuid() const
{
    return ReadText(kAccountUuid);
}

void CINIAppPrefs::SetAccountUuid(std::wstring_view value)
{
    WriteText(kAccountUuid, value);
}

std::wstring CINIAppPrefs::GetAccountEmail() const
{
    return ReadText(kAccountEmail);
}

void CINIAppPrefs::SetAccountEmail(std::wstring_view value)
{
    WriteText(kAccountEmail, value);
}

std::wstring CINIAppPrefs::GetLocalPasswordHint() const
{
    // Read with the long limit, since a hint is free text that the person writes.
    return ReadText(kLocalPasswordHint, kLongTextLimit);
}

void CINIAppPrefs::SetLocalPasswordHint(std::wstring_view value)
{
    WriteText(kLocalPasswordHint, value);
}

void CINIAppPrefs::GetPaneWidths(int& navigation, int& list, int& details) const
{
    // The three widths come from one document, the counterpart of the single Update in
    // SetPaneWidths, rather than from three separate reads.
    const auto document = m_file.Read();
    navigation = document->GetInt(GetSection(), kNavigationWidth.name, kNavigationWidth.defaultValue);
    list = document->GetInt(GetSection(), kListWidth.name, kListWidth.defaultValue);
    details = document->GetInt(GetSection(), kDetailsWidth.name, kDetailsWidth.defaultValue);
}

void CINIAppPrefs::SetPaneWidths(int navigation, int list, int details)
{
    // One replacement of the file for the three.
    (void)m_file.Update([&](CIniDocument& document) {
        // The chain stops at the first value that cannot be set, and the callback then returns
        // false to Update.
        return document.SetString(GetSection(), kNavigationWidth.name, std::to_wstring(navigation)) &&
               document.SetString(GetSection(), kListWidth.name, std::to_wstring(list)) &&
               document.SetString(GetSection(), kDetailsWidth.name, std::to_wstring(details));
    });
}

bool CINIAppPrefs::GetAutoLockEnabled() const
{
    // A limit overrules the switch: with key14 at 15 the answer is true even if key09 holds 0.
    // SetAutoLockEnabled(false) still stores its 0, which takes effect once the limit is back at
    // 999 or more.
    if (GetAutoLockLimit() < kNoAutoLockLimit)
        return true;
    return ReadInt(kAutoLockEnabled.name, kAutoLockEnabled.defaultValue) == 1;
}

namespace {

// Atomic because setters on different threads, and on different instances, may raise it at once.
std::atomic<std::uint64_t> g_autoLockChanges{0};

} // namespace

// Lets a caller notice that the auto-lock settings were set by comparing two readings. It counts
// calls of the two setters, so storing the same value again raises it too, and it starts from 0 in
// each process.
std::uint64_t CINIAppPrefs::AutoLockChangeCount()
{
    return g_autoLockChanges.load();
}

void CINIAppPrefs::SetAutoLockEnabled(bool value)
{
    WriteInt(kAutoLockEnabled.name, value ? 1 : 0);
    // Raised after the write, so that whoever sees the new count and then reads the setting does
    // not get the value from before the write.
    ++g_autoLockChanges;
}

int CINIAppPrefs::GetAutoLockMinutes() const
{
    const int minutes = ReadInt(kAutoLockMinutes.name, kAutoLockMinutes.defaultValue);
    const int limit = GetAutoLockLimit();
    // Only the upper end is capped: with a limit of 15, a stored 30 gives 15 and a stored 5 stays
    // 5. Without a stored limit the cap is 999.
    return minutes > limit ? limit : minutes;
}

void CINIAppPrefs::SetAutoLockMinutes(int value)
{
    // Stored uncapped; the limit is applied on reading, so the person's own choice returns when
    // the limit is raised.
    WriteInt(kAutoLockMinutes.name, value);
    ++g_autoLockChanges;
}

int CINIAppPrefs::GetAutoLockLimit() const
{
    return ReadInt(kAutoLockLimit.name, kAutoLockLimit.defaultValue);
}

// Fills `font` only when a record is present and can be decoded. On false the argument is left
// untouched, so a caller may put its default there beforehand.
bool CINIAppPrefs::GetFont(LogFont& font) const
{
    const auto bytes = m_file.GetStruct(GetSection(), kFont, LogFont::kRecordSize);
    if (!bytes)
        return false;
    const auto read = LogFont::FromBytes(*bytes);
    if (!read)
        return false;
    font = *read;
    return true;
}

void CINIAppPrefs::SetFont(const LogFont& font)
{
    const auto bytes = font.ToBytes();
    (void)m_file.WriteStruct(GetSection(), kFont, bytes);
}

int CINIAppPrefs::GetSyncMode(bool next) const
{
    // One accessor serves two settings: key16 for `next`, key15 otherwise.
    const IntKey& key = next ? kNextSyncMode : kDefaultSyncMode;
    const int mode = ReadInt(key.name, key.defaultValue);
    // A stored -1 reads as 2, the same mode a missing key gives.
    return mode == -1 ? 2 : mode;
}

void CINIAppPrefs::SetSyncMode(bool next, int value)
{
    WriteInt(next ? kNextSyncMode.name : kDefaultSyncMode.name, value);
}

std::wstring CINIAppPrefs::GetDatabaseFolderSetting() const
{
    // Empty means that no folder was chosen; CAppPrefMgr::GetDataFolder then uses the application
    // data folder. The setting also decides what an erase removes, since in a chosen folder only
    // the program's own items go.
    return ReadText(kDatabaseFolder);
}

void CINIAppPrefs::SetDatabaseFolderSetting(std::wstring_view value)
{
    WriteText(kDatabaseFolder, value);
}

std::wstring CINIAppPrefs::GetBackupFolderSetting() const
{
    // Names the parent folder: CAppPrefMgr looks for the backups in "Backup" below it.
    // DeleteLocalData has to read this before it erases the preferences.
    return ReadText(kBackupFolder);
}

void CINIAppPrefs::SetBackupFolderSetting(std::wstring_view value)
{
    WriteText(kBackupFolder, value);
}

bool CINIAppPrefs::GetAutoSubmitWebLogins() const
{
    return ReadInt(kAutoSubmitWebLogins.name, kAutoSubmitWebLogins.defaultValue) == 1;
}

void CINIAppPrefs::SetAutoSubmitWebLogins(bool value)
{
    WriteInt(kAutoSubmitWebLogins.name, value ? 1 : 0);
}

bool CINIAppPrefs::GetPlayLockSound() const
{
    return ReadInt(kPlayLockSound.name, kPlayLockSound.defaultValue) == 1;
}

void CINIAppPrefs::SetPlayLockSound(bool value)
{
    WriteInt(kPlayLockSound.name, value ? 1 : 0);
}

bool CINIAppPrefs::GetAutomaticUpdateCheck() const
{
    return ReadInt(kAutomaticUpdateCheck.name, kAutomaticUpdateCheck.defaultValue) == 1;
}

void CINIAppPrefs::SetAutomaticUpdateCheck(bool value)
{
    WriteInt(kAutomaticUpdateCheck.name, value ? 1 : 0);
}

std::int64_t CINIAppPrefs::GetLastUpdateCheck() const
{
    // A negative stored time is taken as 0, the same answer as for a missing key.
    return std::max<std::int64_t>(0, ReadNumberText(kLastUpdateCheck, L"0", 0));
}

void CINIAppPrefs::SetLastUpdateCheck(std::int64_t seconds)
{
    WriteInt(kLastUpdateCheck, seconds);
}

bool CINIAppPrefs::GetClearFiltersOnExit() const
{
    return ReadInt(kClearFiltersOnExit.name, kClearFiltersOnExit.defaultValue) == 1;
}

void CINIAppPrefs::SetClearFiltersOnExit(bool value)
{
    WriteInt(kClearFiltersOnExit.name, value ? 1 : 0);
}

bool CINIAppPrefs::GetClearClipboardOnExit() const
{
    return ReadInt(kClearClipboardOnExit.name, kClearClipboardOnExit.defaultValue) == 1;
}

void CINIAppPrefs::SetClearClipboardOnExit(bool value)
{
    WriteInt(kClearClipboardOnExit.name, value ? 1 : 0);
}

int CINIAppPrefs::GetClipboardClearSeconds() const
{
    // Negative values become 0, so callers get a delay they need not check for sign; a missing key
    // gives 30.
    return std::max(0, ReadInt(kClipboardClearSeconds.name, kClipboardClearSeconds.defaultValue));
}

void CINIAppPrefs::SetClipboardClearSeconds(int value)
{
    WriteInt(kClipboardClearSeconds.name, value);
}

bool CINIAppPrefs::GetAutoFillWebLogins() const
{
    return ReadInt(kAutoFillWebLogins.name, kAutoFillWebLogins.defaultValue) == 1;
}

void CINIAppPrefs::SetAutoFillWebLogins(bool value)
{
    WriteInt(kAutoFillWebLogins.name, value ? 1 : 0);
}

bool CINIAppPrefs::GetClearDataOnBlock() const
{
    return ReadInt(kClearDataOnBlock.name, kClearDataOnBlock.defaultValue) == 1;
}

void CINIAppPrefs::SetClearDataOnBlock(bool value)
{
    WriteInt(kClearDataOnBlock.name, value ? 1 : 0);
}

int CINIAppPrefs::GetFailedAttempts() const
{
    const int attempts = ReadInt(kFailedAttempts.name, kFailedAttempts.defaultValue);
    // A negative count in the file reads as no failed attempts.
    return attempts < 1 ? 0 : attempts;
}

void CINIAppPrefs::SetFailedAttempts(int value)
{
    // A count above the maximum is dropped, not clamped: with 4 stored, a call with 11 leaves 4 in
    // the file, while a call with 10 is stored.
    if (value > kMaxFailedAttempts)
        return;
    WriteInt(kFailedAttempts.name, value);
}

int CINIAppPrefs::GetUnlockMode() const
{
    return ReadInt(kUnlockMode.name, kUnlockMode.defaultValue);
}

void CINIAppPrefs::SetUnlockMode(int value)
{
    WriteInt(kUnlockMode.name, value);
}

int CINIAppPrefs::GetPasswordTime(bool lastSync) const
{
    // Both times share this accessor and SetPasswordTime; the two must pick the key in the same
    // way, key38 for `lastSync` and key54 otherwise.
    const IntKey& key = lastSync ? kLastSyncTime : kPasswordTime;
    return ReadInt(key.name, key.defaultValue);
}

void CINIAppPrefs::SetPasswordTime(bool lastSync, int value)
{
    WriteInt(lastSync ? kLastSyncTime.name : kPasswordTime.name, value);
}

// Defines a getter and setter pair for integer settings that pass through unchanged. A setting
// that needs a cap, a flag test or a change count gets its pair written out, as above. The class
// must declare both functions of each name.
#define TW_INT_PREF(Name, key)                                                                                         \
    int CINIAppPrefs::Get##Name() const                                                                                \
    {                                                                                                                  \
        return ReadInt(key.name, key.defaultValue);                                                                    \
    }                                                                                                                  \
    void CINIAppPrefs::Set##Name(int value)                                                                            \
    {                                                                                                                  \
        WriteInt(key.name, value);                                                                                     \
    }

// This line, for example, yields GetPreviousConversion and SetPreviousConversion over the key
// "PreviousConversion" with default 0.
TW_INT_PREF(PreviousConversion, kPreviousConversion)
TW_INT_PREF(Key39, kKey39)
TW_INT_PREF(AuthStatus, kAuthStatus)
TW_INT_PREF(SyncMethod, kSyncMethod)
TW_INT_PREF(TwoFactorUid, kTwoFactorUid)
TW_INT_PREF(TwoFactorEnabled, kTwoFactorEnabled)
TW_INT_PREF(TwoFactorVerified, kTwoFactorVerified)
TW_INT_PREF(ReceivedRecordsTime, kReceivedRecordsTime)
TW_INT_PREF(GeneratorCharClasses, kGeneratorCharClasses)
TW_INT_PREF(FullSyncPending, kFullSyncPending)
TW_INT_PREF(GeneratorLength, kGeneratorLength)
TW_INT_PREF(AutoLocalBackup, kAutoLocalBackup)
TW_INT_PREF(Key65, kKey65)
TW_INT_PREF(CompactView, kCompactView)
TW_INT_PREF(OfflineMode, kOfflineMode)
TW_INT_PREF(Key74, kKey74)
TW_INT_PREF(Key77, kKey77)
TW_INT_PREF(Key79, kKey79)
TW_INT_PREF(Key81, kKey81)
TW_INT_PREF(Key82, kKey82)

#undef TW_INT_PREF

bool CINIAppPrefs::IsLocalOnly() const
{
    // This method outweighs the other two conditions: with key42 at 1 the answer is false even in
    // offline mode. With key42 at 0 and offline mode off, an authentication status of 7 still
    // makes the vault local only.
    constexpr int kCloudSyncMethod = 1;
    // Turning offline mode off gives a vault no account on the service.
    return GetSyncMethod() != kCloudSyncMethod && (GetOfflineMode() != 0 || IsWithoutAccount());
}

bool CINIAppPrefs::IsWithoutAccount() const
{
    constexpr int kAuthNoAccount = 7;
    const int auth = GetAuthStatus();
    // The default status alone proves nothing, so it counts as "no account" only while no account
    // UUID is stored. Status -10 with a UUID gives false, and status 7 gives true whatever the
    // UUID.
    return auth == kAuthNoAccount || (auth == kAuthStatus.defaultValue && GetAccountUuid().empty());
}

// A cloud reply kept whole in a file of its own beside the preferences file:
// it outgrows any profile value. An empty text removes the file. Without
// the file, the value an earlier version kept under `legacyKey` is read.
std::wstring CINIAppPrefs::ReadCacheFile(const char* fileName, const char* legacyKey) const
{
    const auto path = GetFilePath().parent_path() / fileName;
    if (!FileExists(path))
        return ReadText(legacyKey, kLongTextLimit);
    std::string reply;
    // A file that exists but cannot be read gives an empty reply and a log line; the older key is
    // not tried, since it serves only while there is no file.
    if (ReadFileToBuffer(path, reply) != 0) {
        CFileLog::Write("Cannot read the cached cloud reply: " + path.string());
        return {};
    }
    return Utf8ToWide(reply);
}

// Replaces the whole reply, or removes the file for an empty text. Failures are only logged, as
// the public setters return nothing. The older key is written only while it still holds text,
// which spares a rewrite of the preferences file at each save.
void CINIAppPrefs::WriteCacheFile(const char* fileName, const char* legacyKey, std::wstring_view value) const
{
    const auto path = GetFilePath().parent_path() / fileName;
    if (value.empty()) {
        std::error_code error;
        std::filesystem::remove(path, error);
        // Removing a file that is not there sets no error, so clearing an empty cache logs
        // nothing.
        if (error)
            CFileLog::Write("Cannot remove the cached cloud reply: " + path.string() + ": " + error.message());
    } else if (const int error = WriteFileAtomically(path, WideToUtf8(value), 0600); error != 0) {
        CFileLog::Write("Cannot write the cached cloud reply: " + path.string() + ": " + std::strerror(error));
    }
    // The older place is emptied, so it never stands in for the file.
    if (!ReadText(legacyKey, 1).empty())
        WriteText(legacyKey, L"");
}

std::wstring CINIAppPrefs::GetDashboardCache() const
{
    return ReadCacheFile(kDashboardCacheFile, kDashboardCache);
}

void CINIAppPrefs::SetDashboardCache(std::wstring_view value)
{
    WriteCacheFile(kDashboardCacheFile, kDashboardCache, value);
}

std::filesystem::path CINIAppPrefs::GetDashboardCachePath() const
{
    // Must name the same file as GetDashboardCache and SetDashboardCache, hence the shared
    // constant. The path is given whether or not the file exists.
    return GetFilePath().parent_path() / kDashboardCacheFile;
}

std::filesystem::path CINIAppPrefs::GetBackupListCachePath() const
{
    return GetFilePath().parent_path() / kBackupListCacheFile;
}

std::wstring CINIAppPrefs::GetBackupListCache() const
{
    return ReadCacheFile(kBackupListCacheFile, kBackupListCache);
}

void CINIAppPrefs::SetBackupListCache(std::wstring_view value)
{
    WriteCacheFile(kBackupListCacheFile, kBackupListCache, value);
}

std::int64_t CINIAppPrefs::GetLastBackupFileTime() const
{
    // Gives 0 for a missing key as well as for an empty one.
    return ReadNumberText(kLastBackupFileTime.name, kLastBackupFileTime.defaultText, kLastBackupFileTime.fallback);
}

void CINIAppPrefs::SetLastBackupFileTime(std::int64_t value)
{
    WriteInt(kLastBackupFileTime.name, value);
}

int CINIAppPrefs::GetBackupIntervalDays() const
{
    // The text may hold more than an int can, so ToInt brings it into range. A stored 0 is
    // returned as 0; the default 1 applies only to a missing or empty value.
    return ToInt(
        ReadNumberText(kBackupIntervalDays.name, kBackupIntervalDays.defaultText, kBackupIntervalDays.fallback));
}

void CINIAppPrefs::SetBackupIntervalDays(int value)
{
    WriteInt(kBackupIntervalDays.name, value);
}

std::int64_t CINIAppPrefs::GetLastBackupTime() const
{
    return ReadNumberText(kLastBackupTime.name, kLastBackupTime.defaultText, kLastBackupTime.fallback);
}

void CINIAppPrefs::SetLastBackupTime(std::int64_t value)
{
    WriteInt(kLastBackupTime.name, value);
}

int CINIAppPrefs::GetMaxBackups() const
{
    // Missing and empty both mean 30; a stored 99999999999 is cut to 2147483647.
    return ToInt(ReadNumberText(kMaxBackups.name, kMaxBackups.defaultText, kMaxBackups.fallback));
}

void CINIAppPrefs::SetMaxBackups(int value)
{
    WriteInt(kMaxBackups.name, value);
}

// Returns the stored device key and creates it on first use from the machine id, written in
// decimal. Though const, the call may therefore write the preferences file. Once stored, the key
// no longer follows the machine id.
std::string CINIAppPrefs::GetDeviceKey() const
{
    std::wstring stored = ReadText(kDeviceKey, kLongTextLimit);
    if (stored.empty()) {
        // Stored only when still missing under the write lock, so two threads
        // asking at once end with one code.
        const std::wstring code = std::to_wstring(MachineId());
        (void)m_file.Update([&](CIniDocument& document) {
            // Another thread stored its code since the read above; leaving the document alone and
            // returning true keeps that first code.
            if (!document.GetString(GetSection(), kDeviceKey, L"", kLongTextLimit).empty())
                return true;
            return document.SetString(GetSection(), kDeviceKey, code);
        });
        // Read again instead of using `code`, because the value in the file may be the one the
        // other thread stored.
        stored = ReadText(kDeviceKey, kLongTextLimit);
    }
    return WideToAnsi(stored);
}

std::wstring CINIAppPrefs::GetKey76() const
{
    return ReadText(kKey76);
}

void CINIAppPrefs::SetKey76(std::wstring_view value)
{
    WriteText(kKey76, value);
}

std::wstring CINIAppPrefs::GetBackupSaveFolder() const
{
    // Separate from key21: CAppPrefMgr::DeleteLocalData looks for backups to erase through key21
    // and does not consult this folder.
    return ReadText(kBackupSaveFolder);
}

void CINIAppPrefs::SetBackupSaveFolder(std::wstring_view value)
{
    WriteText(kBackupSaveFolder, value);
}
