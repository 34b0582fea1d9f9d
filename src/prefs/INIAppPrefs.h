#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "items/Uid.h"
#include "platform/IniFile.h"
#include "platform/LogFont.h"

// Values of the sync method (key42).
inline constexpr int kSyncMethodCloud = 1;
inline constexpr int kSyncMethodWiFi = 2;
inline constexpr int kSyncMethodNone = 3;

// The program's settings and remembered state: one value per key of section
// "Preferences" in "Preferences.ini". Every getter reads the file and every
// setter writes it at once, so a value set anywhere is what the next getter
// anywhere returns. Getters give the key's default when the file, the section
// or the key is missing. A setter that cannot write logs why and leaves the
// file as it was. Safe to call from any thread.
class CINIAppPrefs {
public:
    explicit CINIAppPrefs(std::filesystem::path filePath);

    static std::string_view GetSection() { return "Preferences"; }
    const std::filesystem::path& GetFilePath() const { return m_file.GetPath(); }

    // Record list filters ("Key02", "key03"): kNoFilterUid when unset.
    UID GetTypeFilter() const;
    void SetTypeFilter(const UID& uid);
    UID GetCategoryFilter() const;
    void SetCategoryFilter(const UID& uid);

    int GetSortField() const;
    void SetSortField(int value);
    int GetSortDescending() const;
    void SetSortDescending(int value);

    // True for any stored value but 0.
    bool GetSetupComplete() const;
    void SetSetupComplete(bool complete = true);
    // What of the previous generation is still to be taken over: 0 nothing,
    // else the take-over's stage (app/PreviousGeneration.h).
    int GetPreviousConversion() const;
    void SetPreviousConversion(int value);

    std::wstring GetAccountUuid() const;
    void SetAccountUuid(std::wstring_view value);
    std::wstring GetAccountEmail() const;
    void SetAccountEmail(std::wstring_view value);
    // The master password's hint of a vault kept on this computer alone,
    // shown by "Forgot Password?"; a vault with an account leaves its hint
    // to the service. Empty when none was given.
    std::wstring GetLocalPasswordHint() const;
    void SetLocalPasswordHint(std::wstring_view value);

    // Navigation column, record list column, details column.
    void GetPaneWidths(int& navigation, int& list, int& details) const;
    void SetPaneWidths(int navigation, int list, int details);

    // On whenever the limit is below 999, else as set.
    bool GetAutoLockEnabled() const;
    void SetAutoLockEnabled(bool value);
    // The minutes set, held to the limit.
    int GetAutoLockMinutes() const;
    void SetAutoLockMinutes(int value);
    // Written by administrators only; 999 means no limit.
    int GetAutoLockLimit() const;
    // Grows with every change of the two settings above made in this
    // process: the idle timer reads them again only after one.
    static std::uint64_t AutoLockChangeCount();

    // False unless a well-formed font record is stored.
    bool GetFont(LogFont& font) const;
    void SetFont(const LogFont& font);

    // true: the mode of the next phone sync; false: the default mode. A stored
    // -1 reads as 2.
    int GetSyncMode(bool next) const;
    void SetSyncMode(bool next, int value);

    std::wstring GetDatabaseFolderSetting() const;
    void SetDatabaseFolderSetting(std::wstring_view value);
    std::wstring GetBackupFolderSetting() const;
    void SetBackupFolderSetting(std::wstring_view value);

    bool GetAutoSubmitWebLogins() const;
    void SetAutoSubmitWebLogins(bool value);
    bool GetPlayLockSound() const;
    void SetPlayLockSound(bool value);
    bool GetClearFiltersOnExit() const;
    void SetClearFiltersOnExit(bool value);
    bool GetClearClipboardOnExit() const;
    void SetClearClipboardOnExit(bool value);
    // Seconds after a copy until what we copied leaves the clipboard (key84);
    // 0: only at lock and exit.
    int GetClipboardClearSeconds() const;
    void SetClipboardClearSeconds(int value);
    bool GetAutoFillWebLogins() const;
    void SetAutoFillWebLogins(bool value);
    bool GetClearDataOnBlock() const;
    void SetClearDataOnBlock(bool value);
    // Whether the program looks for a newer version by itself, and when it
    // last did (seconds since 1970; 0 never).
    bool GetAutomaticUpdateCheck() const;
    void SetAutomaticUpdateCheck(bool value);
    std::int64_t GetLastUpdateCheck() const;
    void SetLastUpdateCheck(std::int64_t seconds);

    // 0 for stored values below 1; values above 10 are not written.
    int GetFailedAttempts() const;
    void SetFailedAttempts(int value);

    int GetUnlockMode() const;
    void SetUnlockMode(int value);

    // true: time of the last sync; false: the server's password time.
    int GetPasswordTime(bool lastSync) const;
    void SetPasswordTime(bool lastSync, int value);

    int GetKey39() const;
    void SetKey39(int value);
    int GetAuthStatus() const;
    void SetAuthStatus(int value);
    int GetSyncMethod() const;
    void SetSyncMethod(int value);
    int GetTwoFactorUid() const;
    void SetTwoFactorUid(int value);
    int GetTwoFactorEnabled() const;
    void SetTwoFactorEnabled(int value);
    int GetTwoFactorVerified() const;
    void SetTwoFactorVerified(int value);
    int GetReceivedRecordsTime() const;
    void SetReceivedRecordsTime(int value);
    int GetGeneratorCharClasses() const;
    void SetGeneratorCharClasses(int value);
    int GetFullSyncPending() const;
    void SetFullSyncPending(int value);
    int GetGeneratorLength() const;
    void SetGeneratorLength(int value);

    // Last accepted reply of the dashboard request, whole, in a file of its
    // own beside the preferences file (as the backup list below).
    std::wstring GetDashboardCache() const;
    void SetDashboardCache(std::wstring_view value);
    std::filesystem::path GetDashboardCachePath() const;
    // Last reply of the backup-list request, whole: it outgrows any profile
    // value, so it is a file of its own beside the preferences file. An
    // empty text removes the file. Without the file, the value an earlier
    // version kept in key58 is read.
    std::wstring GetBackupListCache() const;
    void SetBackupListCache(std::wstring_view value);
    std::filesystem::path GetBackupListCachePath() const;

    // Numbers kept as text: the leading digits of the text; an empty stored
    // value gives the key's fallback.
    std::int64_t GetLastBackupFileTime() const;
    void SetLastBackupFileTime(std::int64_t value);
    int GetBackupIntervalDays() const;
    void SetBackupIntervalDays(int value);
    std::int64_t GetLastBackupTime() const;
    void SetLastBackupTime(std::int64_t value);
    int GetMaxBackups() const;
    void SetMaxBackups(int value);

    int GetAutoLocalBackup() const;
    void SetAutoLocalBackup(int value);
    int GetKey65() const;
    void SetKey65(int value);
    int GetCompactView() const;
    void SetCompactView(int value);
    int GetOfflineMode() const;
    void SetOfflineMode(int value);
    // True for a vault that talks to no service: no cloud sync, and offline
    // mode on (as a set-up without the cloud leaves it) or no account there.
    bool IsLocalOnly() const;
    // True when the service holds no account of this vault: it said so, or
    // was never asked.
    bool IsWithoutAccount() const;

    // This computer's device code (decimal machine identifier), stored by the
    // first read; empty only when it can be neither read nor stored.
    std::string GetDeviceKey() const;

    int GetKey74() const;
    void SetKey74(int value);
    std::wstring GetKey76() const;
    void SetKey76(std::wstring_view value);
    int GetKey77() const;
    void SetKey77(int value);
    std::wstring GetBackupSaveFolder() const;
    void SetBackupSaveFolder(std::wstring_view value);
    int GetKey79() const;
    void SetKey79(int value);
    int GetKey81() const;
    void SetKey81(int value);
    int GetKey82() const;
    void SetKey82(int value);

private:
    std::wstring ReadCacheFile(const char* fileName, const char* legacyKey) const;
    void WriteCacheFile(const char* fileName, const char* legacyKey, std::wstring_view value) const;
    int ReadInt(const char* key, int defaultValue) const;
    void WriteInt(const char* key, std::int64_t value) const;
    std::wstring ReadText(const char* key, std::size_t maxChars = CIniDocument::kDefaultTextLimit) const;
    void WriteText(const char* key, std::wstring_view value) const;
    std::int64_t ReadNumberText(const char* key, std::wstring_view defaultText, std::int64_t fallback) const;
    UID ReadUid(const char* key) const;

    mutable CIniFile m_file;
};

// The machine identifier that the device code is made from on its first read.
// Without one installed it is ComputeMachineId (items/UidGenerator.h), as
// CAppUtility::GetMachineId gives it.
void SetMachineIdSource(std::function<std::uint16_t()> source);
