#include "prefs/AppPrefMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "items/AttachmentCipher.h"
#include "platform/Autostart.h"
#include "platform/FileLog.h"
#include "platform/FileOps.h"
#include "platform/KnownFolders.h"
#include "platform/PathNames.h"
#include "platform/ShellFileOps.h"
#include "platform/UniqueFd.h"
#include "prefs/BackupNames.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMakerFolderName = "Fernhollow";
constexpr const char* kPreviousFolderName = "Tarnwick";
constexpr const char* kPreferencesFolderName = "Preferences";
constexpr const char* kPreferencesFileName = "Preferences.ini";
constexpr const char* kBackupFolderName = "Backup";
constexpr const char* kSmartTypesFolderName = "SmartTypes";
constexpr const char* kSearchHistoryFolderName = "SearchHistory";
constexpr const char* kFilesFolderName = "Files";
constexpr const char* kIconsFolderName = "Icons";

// The folders hold the user's data, so only the user may enter them.
void CreateIfMissing(const fs::path& folder)
{
    if (!folder.empty() && !FileExists(folder))
        (void)CreateDirectoryIfMissing(folder, false, kPrivateFolderMode);
}

// 0 when the path is a folder of ours that only we may enter (made so when
// it was ours but open to others); else why it cannot be used.
int CheckPrivateFolder(const fs::path& folder)
{
    const CUniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return errno == ENOTDIR ? ELOOP : errno;
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return errno;
    if (info.st_uid != ::geteuid())
        return EPERM;
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.Get(), S_IRWXU) != 0)
        return errno;
    return 0;
}

// $XDG_RUNTIME_DIR when it is what the XDG rules promise: an absolute path to
// a folder of the user's that nobody else may enter.
fs::path RuntimeFolder()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/')
        return {};
    struct stat info {};
    if (::lstat(value, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return {};
    return fs::path(value);
}

} // namespace

std::shared_ptr<CAppPrefMgr> CAppPrefMgr::GetInstance()
{
    static const std::shared_ptr<CAppPrefMgr> instance = [] {
        fs::path documents;
        if (!GetDocumentsFolder(documents))
            documents.clear();
        return std::make_shared<CAppPrefMgr>(documents);
    }();
    // Attachment files live in the database folder's "Files", which follows key20.
    static const bool providerInstalled = [] {
        SetAttachmentFolderProvider([] { return GetInstance()->GetFilesFolder(); });
        SetTempFolderProvider([] { return GetInstance()->GetTempFolder(); });
        return true;
    }();
    (void)providerInstalled;
    return instance;
}

CAppPrefMgr::CAppPrefMgr(fs::path documentsFolder) : m_documentsFolder(std::move(documentsFolder))
{
    m_appDataFolder = ComputeAppDataFolder();
    CreateFolders();
    const fs::path preferences = GetPreferencesFolder();
    if (!preferences.empty())
        m_preferencesFile = preferences / kPreferencesFileName;
}

void CAppPrefMgr::CreateFolders()
{
    if (!m_appDataFolder.empty()) {
        // Each level separately, parent first.
        CreateIfMissing(m_documentsFolder / kMakerFolderName);
        CreateIfMissing(m_appDataFolder);
    }
    (void)GetPreferencesFolder();
    (void)GetBackupFolder();
    (void)GetSmartTypesFolder();
    (void)GetSearchHistoryFolder();
}

fs::path CAppPrefMgr::ComputeAppDataFolder() const
{
    if (m_documentsFolder.empty())
        return {};
    return m_documentsFolder / kMakerFolderName / kAppFolderName;
}

fs::path CAppPrefMgr::GetAppDataFolder() const
{
    return m_appDataFolder.empty() ? ComputeAppDataFolder() : m_appDataFolder;
}

fs::path CAppPrefMgr::Subfolder(const char* name) const
{
    const fs::path base = GetAppDataFolder();
    if (base.empty())
        return {};
    const fs::path folder = base / name;
    CreateIfMissing(folder);
    return folder;
}

fs::path CAppPrefMgr::GetPreferencesFolder() const
{
    return Subfolder(kPreferencesFolderName);
}

fs::path CAppPrefMgr::GetBackupFolder() const
{
    return Subfolder(kBackupFolderName);
}

fs::path CAppPrefMgr::GetSmartTypesFolder() const
{
    return Subfolder(kSmartTypesFolderName);
}

fs::path CAppPrefMgr::GetSearchHistoryFolder() const
{
    return Subfolder(kSearchHistoryFolderName);
}

std::shared_ptr<CINIAppPrefs> CAppPrefMgr::GetPrefs()
{
    std::lock_guard lock(m_prefsMutex);
    if (!m_prefs)
        m_prefs = std::make_shared<CINIAppPrefs>(m_preferencesFile);
    return m_prefs;
}

fs::path CAppPrefMgr::GetDataFolder()
{
    const std::wstring setting = GetPrefs()->GetDatabaseFolderSetting();
    return setting.empty() ? GetAppDataFolder() : WideToPath(setting);
}

fs::path CAppPrefMgr::GetFilesFolder()
{
    const fs::path folder = GetDataFolder();
    if (folder.empty())
        return {};
    CreateIfMissing(folder / kFilesFolderName);
    return folder / kFilesFolderName;
}

fs::path CAppPrefMgr::GetIconsFolder()
{
    const fs::path folder = GetDataFolder();
    if (folder.empty())
        return {};
    CreateIfMissing(folder / kIconsFolderName);
    return folder / kIconsFolderName;
}

fs::path CAppPrefMgr::GetTempFolder() const
{
    fs::path folder;
    if (const fs::path runtime = RuntimeFolder(); !runtime.empty()) {
        folder = runtime / kAppFolderName;
    } else {
        std::error_code error;
        const fs::path temporary = fs::temp_directory_path(error);
        // The shared temporary folder: our name carries the user id.
        folder =
            (error ? fs::path("/tmp") : temporary) / (std::string(kAppFolderName) + "-" + std::to_string(::geteuid()));
    }
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        LogPrintf("Cannot create the temporary folder %s: %s", folder.c_str(), std::strerror(errno));
        return {};
    }
    if (const int error = CheckPrivateFolder(folder); error != 0) {
        LogPrintf("Refusing the temporary folder %s: %s", folder.c_str(),
                  error == EPERM ? "it belongs to another user" : std::strerror(error));
        return {};
    }
    return folder;
}

fs::path CAppPrefMgr::GetDocumentsDataFolder() const
{
    if (m_documentsFolder.empty())
        return {};
    return m_documentsFolder / kMakerFolderName / kPreviousFolderName;
}

bool CAppPrefMgr::HasCustomDatabaseFolder()
{
    return !GetPrefs()->GetDatabaseFolderSetting().empty();
}

bool CAppPrefMgr::HasCustomBackupFolder()
{
    return !GetPrefs()->GetBackupFolderSetting().empty();
}

std::vector<fs::path> CAppPrefMgr::OwnItemsOfChosenDataFolder()
{
    std::vector<fs::path> items;
    if (!HasCustomDatabaseFolder())
        return items;
    // Beside the vault also lie the markers of unfinished restores and the
    // attachment files a cloud restore replaced.
    const fs::path data = GetDataFolder();
    const std::string database = kDatabaseFileName;
    for (const char* suffix : {"", "-journal", "-wal", "-shm", ".lock"})
        items.push_back(data / (database + suffix));
    for (const char* suffix : kVaultSideSuffixes)
        items.push_back(data / (database + suffix));
    items.push_back(data / kFilesFolderName);
    items.push_back(data / kIconsFolderName);
    items.push_back(data / kPhoneRecordsFolderName);
    return items;
}

CAppPrefMgr::OutsideFiles CAppPrefMgr::OwnFilesOutsideOurFolders() const
{
    OutsideFiles files{GetPlacementStorePath(), GetAutostartEntryPath(), {}, {}};
    if (!m_documentsFolder.empty()) {
        files.log = m_documentsFolder / kLogFileName;
        files.previousLog = m_documentsFolder / kPreviousLogFileName;
    }
    return files;
}

bool CAppPrefMgr::IsErasedWithLocalData(const fs::path& path)
{
    std::vector<fs::path> erased = OwnItemsOfChosenDataFolder();
    const OutsideFiles outside = OwnFilesOutsideOurFolders();
    for (const fs::path* file : {&outside.placements, &outside.autostart, &outside.log, &outside.previousLog})
        erased.push_back(*file);
    erased.push_back(GetAppDataFolder());
    erased.push_back(GetTempFolder());
    if (const std::wstring customBackup = GetPrefs()->GetBackupFolderSetting(); !customBackup.empty())
        erased.push_back(WideToPath(customBackup) / kBackupFolderName);
    std::error_code error;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error || target.empty())
        return true; // a place that cannot be told apart is never risked
    for (const fs::path& place : erased) {
        if (place.empty())
            continue;
        const fs::path root = fs::weakly_canonical(place, error);
        if (error)
            return true;
        // Inside means every part of the root leads the target's parts.
        auto part = target.begin();
        bool inside = true;
        for (auto rootPart = root.begin(); rootPart != root.end(); ++rootPart, ++part)
            if (part == target.end() || *part != *rootPart) {
                inside = false;
                break;
            }
        if (inside)
            return true;
    }
    return false;
}

std::vector<fs::path> CAppPrefMgr::DeleteLocalData()
{
    std::vector<fs::path> remaining;
    const auto erase = [&remaining](const fs::path& path) {
        std::error_code error;
        if (path.empty() || !fs::exists(fs::symlink_status(path, error)))
            return;
        if (!ShellFileOperation(path)) {
            LogPrintf("Cannot delete %s", path.c_str());
            remaining.push_back(path);
        }
    };
    // Read before the preferences go.
    const std::wstring customBackup = GetPrefs()->GetBackupFolderSetting();

    // Only our own items of a folder the user chose: the rest stays.
    for (const fs::path& item : OwnItemsOfChosenDataFolder())
        erase(item);
    if (!customBackup.empty()) {
        // Our backups only; the folder is removed when nothing else is in it.
        const fs::path backups = WideToPath(customBackup) / kBackupFolderName;
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(backups, error))) {
            std::vector<fs::path> ours;
            for (fs::directory_iterator it(backups, error), end; !error && it != end; it.increment(error))
                if (IsLocalBackupName(it->path().filename().string()))
                    ours.push_back(it->path());
            for (const fs::path& backup : ours)
                erase(backup);
            fs::remove(backups, error);
        }
    }
    // The preferences, the default backup folder and, without a chosen
    // folder, the vault with its files.
    erase(GetAppDataFolder());
    {
        // What holds nothing but us goes with us.
        std::error_code error;
        if (!m_documentsFolder.empty())
            fs::remove(m_documentsFolder / kMakerFolderName, error);
    }
    erase(GetTempFolder());
    // The windows' placements and the start at log-on; the settings file
    // beside them is the person's own and stays.
    const OutsideFiles outside = OwnFilesOutsideOurFolders();
    erase(outside.placements);
    erase(outside.autostart);
    if (!outside.placements.empty()) {
        std::error_code error;
        fs::remove(outside.placements.parent_path(), error); // only when empty
    }
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(m_listenersMutex);
        listeners = m_eraseListeners;
    }
    for (const auto& listener : listeners)
        listener();
    // The log last, since it names paths, peers and times: this process
    // writes no more of it, so nothing makes it again.
    if (!outside.log.empty() && outside.log == CFileLog::GetPath())
        CFileLog::Close();
    erase(outside.log);
    erase(outside.previousLog);
    return remaining;
}

void CAppPrefMgr::AddLocalDataEraseListener(std::function<void()> listener)
{
    std::lock_guard lock(m_listenersMutex);
    m_eraseListeners.push_back(std::move(listener));
}
