#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class IDataFileOps;
class ISettingsHost;
struct LogFont;

// Texts of the General settings page that the page and its model share.
inline constexpr wchar_t kBackupMoveFailed[] = L"Failed to move backups to the new location";
inline constexpr wchar_t kDatabaseMoveFailed[] =
    L"Failed to move the data to the new location. Your data has been left where it was.";
inline constexpr wchar_t kDataInUse[] =
    L"The data cannot be moved while a sync, an import or a phone sync is running. Please try again when it has "
    L"finished.";
inline constexpr wchar_t kNoFolderForAccount[] =
    L"The account's e-mail address cannot name a folder. The data has not been moved.";
inline constexpr wchar_t kRestoreDefaultsFailed[] = L"Failed to restore the default types and categories.";
inline constexpr wchar_t kIconResyncFailed[] = L"Custom icon re-sync failed. Please try again.";
inline constexpr wchar_t kEnterInteger[] = L"Enter an integer.";

// The character classes of the generator (key53).
inline constexpr int kClassLower = 1, kClassUpper = 2, kClassDigits = 4, kClassSpecial = 8;

// The check boxes that store their state as it is.
enum class GeneralOption {
    RunAtStartup,
    PlayLockSound,
    AutomaticUpdates,
    ClearClipboardOnExit,
    ClearFiltersOnExit,
    AutoLock,
    AutoFillWebLogins,
    AutoSubmitWebLogins,
    CompactView,
};

// The Restore section by sync method: cloud offers the icon re-sync and the
// full sync, the others the restore of the built-in types and categories.
struct RestoreSection {
    std::wstring title;
    std::wstring button;
    bool fullSync = false;
};
RestoreSection RestoreSectionOf(int syncMethod);

// The font as the page shows it when it opens: the stored face (or "Open
// Sans"), a comma and the size (or 10); after a choice: the face, a blank
// and the size.
std::wstring StoredFontText(const LogFont& font);
std::wstring ChosenFontText(std::wstring_view face, int points);
// The font dialog's sizes.
inline constexpr int kMinFontPoints = 8, kMaxFontPoints = 20;

// The rules of the General settings page: each control's value is checked
// and stored at once, through the preferences.
class CGeneralSettingsModel {
public:
    explicit CGeneralSettingsModel(std::shared_ptr<ISettingsHost> host);
    // Tests move the data with failing file operations.
    CGeneralSettingsModel(std::shared_ptr<ISettingsHost> host, IDataFileOps& ops);

    bool GetOption(GeneralOption option) const;
    void SetOption(GeneralOption option, bool on);

    // The minutes as the edit shows them: "" → "1"; 0 or less stays as typed
    // and is not stored.
    std::wstring CommitAutoLockMinutes(std::wstring_view text);
    std::wstring AutoLockMinutesText() const;
    void CommitGeneratorLength(std::wstring_view text);
    // The mask the four boxes show afterwards: without any class, message 67
    // and the stored classes.
    int CommitCharClasses(int mask);
    int StoredCharClasses() const;
    // On makes a backup at once.
    void SetAutoLocalBackup(bool on);
    // Below 1 stores 1 (the edit keeps what was typed).
    void CommitBackupInterval(std::wstring_view text);
    // The text the edit shows afterwards: below 7, message 73 and `previous`.
    std::wstring CommitMaxBackups(std::wstring_view text, std::wstring_view previous);
    // Clearing stores at once; setting asks message 86 first. The state the
    // box shows afterwards.
    bool ToggleClearDataOnBlock(bool wasSet);
    // Stores the chosen face and size (held to 8 to 20 points) and gives the
    // text the font edit shows.
    std::wstring CommitFont(std::wstring_view face, int points, int weight);

    // The built-in categories and types written again; message 71 only when
    // every write and both reloads succeeded.
    bool RestoreDefaultItems();
    // Cloud sync only: the custom icons fetched and sent again, then the
    // icon lists reloaded (message 72).
    bool ResyncCustomIcons();
    // Cloud sync only: the next sync is a full one, and every custom icon
    // and attachment is sent again.
    bool StartFullSync();

    // Moves the data (the database file, "Files" and "Icons") into the
    // account's folder inside `chosen`; key20 names it only once the vault
    // was saved there. Any failure puts everything back and is told.
    bool MoveDatabaseFolder(const std::filesystem::path& chosen);
    // Moves the "Backup" folder into `chosen`; key21 changes only on success.
    bool MoveBackupFolder(const std::filesystem::path& chosen);
    // The folders the page shows while no folder is chosen.
    static std::filesystem::path CurrentDataFolder();
    static std::filesystem::path CurrentBackupFolder();

private:
    std::shared_ptr<ISettingsHost> m_host;
    IDataFileOps& m_ops;
};
