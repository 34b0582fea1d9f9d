#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "prefs/INIAppPrefs.h"

// Where the program keeps its files, and the one preferences accessor.
//
// Documents/Fernhollow/Tarnwick.8 is the application data folder, with
// "Preferences" (holding "Preferences.ini"), "Backup", "SmartTypes" and
// "SearchHistory". The database folder is the folder the user chose (key20)
// or else the application data folder; it holds the database file, "Files"
// (attachments) and "Icons".
//
// Folders are created when a getter names them, except the database folder
// and the previous generation's folder. A folder that cannot be created is not
// reported here: the path is returned all the same and the callers' file
// operations fail. Safe to use from any thread.
class CAppPrefMgr {
public:
    static std::shared_ptr<CAppPrefMgr> GetInstance();

    // A manager over the given Documents folder, which is where GetInstance
    // takes the user's. An empty folder gives empty paths, never the current
    // folder.
    explicit CAppPrefMgr(std::filesystem::path documentsFolder);
    CAppPrefMgr(const CAppPrefMgr&) = delete;
    CAppPrefMgr& operator=(const CAppPrefMgr&) = delete;

    // Account state shared by the unlock, the main window and the cloud
    // client: the status of the last cloud sign-in (1 and 13 mean signed in
    // with cloud sync allowed) and the sync method the service last reported.
    // 0 until stored.
    std::atomic<int> m_signInStatus{0};
    std::atomic<int> m_reportedSyncMethod{0};

    std::shared_ptr<CINIAppPrefs> GetPrefs();
    // The account e-mail (key17); empty when none is stored.
    std::wstring GetAccountEmail() { return GetPrefs()->GetAccountEmail(); }

    std::filesystem::path GetAppDataFolder() const;
    std::filesystem::path GetPreferencesFolder() const;
    std::filesystem::path GetPreferencesFilePath() const { return m_preferencesFile; }
    std::filesystem::path GetBackupFolder() const;
    std::filesystem::path GetSmartTypesFolder() const;
    std::filesystem::path GetSearchHistoryFolder() const;

    // key20 as the user stored it, else the application data folder; read at
    // every call and never created here.
    std::filesystem::path GetDataFolder();
    std::filesystem::path GetFilesFolder();
    std::filesystem::path GetIconsFolder();
    // The program's private temporary folder (deciphered attachments, unpacked
    // imports): "Tarnwick.8" in $XDG_RUNTIME_DIR, else "Tarnwick.8-<uid>" in
    // the temporary folder; mode 0700 and owned by the user. Empty when no such
    // folder can be had (one that is a link or belongs to someone else is
    // refused and logged).
    std::filesystem::path GetTempFolder() const;
    // Documents/Fernhollow/Tarnwick, the previous generation's folder. Never
    // created here; whether there is data to convert is told by the old
    // database file (CAppUtility::HasLegacyDataFolder).
    std::filesystem::path GetDocumentsDataFolder() const;

    bool HasCustomDatabaseFolder();
    bool HasCustomBackupFolder();

    // Erases the local data: the whole application data folder (preferences,
    // default backups, "SmartTypes", "SearchHistory" and, without key20, the
    // vault and its files), the program's own items in a chosen database
    // folder (the database file, its ".bak", journal, lock and marker files,
    // "Files" and "Icons"), the local backups in key21's "Backup" folder, the
    // private temporary folder, the windows' placement store, the autostart
    // entry and the log in the Documents folder (with the previous one). The
    // rest of chosen folders and the settings file stay. When the log erased
    // is this process's own, it is closed first and stays closed
    // (CFileLog::Reopen for a process that goes on). A failed step does not
    // stop the next ones; what could not be removed is returned.
    [[nodiscard]] std::vector<std::filesystem::path> DeleteLocalData();
    // True when DeleteLocalData would remove `path` (a file or folder,
    // existing or not): an export made before an erase must not lie there.
    bool IsErasedWithLocalData(const std::filesystem::path& path);
    // Runs `listener` at the end of every DeleteLocalData, so that a layer
    // above that keeps an erased file's contents in memory forgets them.
    void AddLocalDataEraseListener(std::function<void()> listener);
    // Our own items in a database folder the user chose; none without one.
    std::vector<std::filesystem::path> OwnItemsOfChosenDataFolder();
    // Makes the application data folder and its sub-folders where missing,
    // as at start.
    void CreateFolders();

private:
    std::filesystem::path ComputeAppDataFolder() const;
    // Our files beside the person's own; the logs are empty paths without a
    // Documents folder.
    struct OutsideFiles {
        std::filesystem::path placements;
        std::filesystem::path autostart;
        std::filesystem::path log;
        std::filesystem::path previousLog;
    };
    OutsideFiles OwnFilesOutsideOurFolders() const;
    std::filesystem::path Subfolder(const char* name) const;

    std::filesystem::path m_documentsFolder;
    std::filesystem::path m_appDataFolder;
    std::filesystem::path m_preferencesFile;
    std::mutex m_prefsMutex;
    std::shared_ptr<CINIAppPrefs> m_prefs;
    std::mutex m_listenersMutex;
    std::vector<std::function<void()>> m_eraseListeners;
};

inline constexpr const char* kAppFolderName = "Tarnwick.8";
// The vault's file in the database folder.
inline constexpr char kDatabaseFileName[] = "TarnwickDatabase.tdb";
// What lies beside the vault and belongs to it: markers of unfinished
// resends and restores, the DUIDs never drawn again, the restore's copies.
// They go wherever the vault goes.
// The folder beside the vault where each Android phone's record identities
// from its last sync are kept; it goes wherever the vault goes.
inline constexpr char kPhoneRecordsFolderName[] = "PhoneRecords";
inline constexpr const char* kVaultSideSuffixes[] = {".bak", ".resend", ".retired", ".restore-pending",
                                                     ".file-restore-pending", ".bak-files"};
