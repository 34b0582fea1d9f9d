#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// The cloud backups view without windows: the list from the cached reply
// (key58), its states and buttons, the refresh worker's results and the
// buttons' requests.

// "ts" of the list, "%Y-%m-%d %H:%M:%S" in UTC, as the local
// "%B %d, %Y at %I:%M %p" with English month names; "-" when unreadable.
std::wstring BackupDateText(const std::string& utcText);

struct BackupRow {
    std::string fileId;
    std::wstring date;
    std::wstring recordCount;
    bool master = false;
    // The two lines of the list's entry.
    std::wstring Title() const { return date + (master ? L" - Master" : L""); }
    std::wstring Detail() const { return recordCount + L" records"; }
};

// The requests the view makes; the program's go to the cloud client.
// DownloadBackup and RestoreBackup run off the window thread and touch no
// window.
class IBackupService {
public:
    virtual ~IBackupService() = default;
    virtual int GetBackupList() = 0;
    virtual int BackupRecords() = 0;
    virtual int LockBackup(const std::string& fileId, int lock) = 0;
    // Saves the backup with the vault's master password as its export password.
    virtual int DownloadBackup(const std::string& fileId, const std::filesystem::path& folder) = 0;
    // The restore up to the swap; what it returns finishes it on the window
    // thread (the swap, the reload, the failure's message): true when the
    // vault then holds the backup's data. Dropped unrun, it leaves the vault
    // as it was and the next sync finishes the restore.
    virtual std::function<bool()> RestoreBackup(const std::string& fileId) = 0;
    // Asks for a folder (title, starting folder); empty when cancelled.
    virtual std::optional<std::filesystem::path> ChooseFolder(const std::wstring& title,
                                                              const std::filesystem::path& start) = 0;
};

inline constexpr wchar_t kBackupLoadingFirstText[] = L"Loading data from server...";
inline constexpr wchar_t kBackupLoadingText[] = L"Loading backup list from server...";
inline constexpr wchar_t kBackupFolderTitle[] = L"Select location to save the backup";
inline constexpr wchar_t kRecentBackupsText[] = L"Recent Backups";
inline constexpr wchar_t kNoBackupsText[] = L"No backups found on server";
inline constexpr wchar_t kBackupDownloadingText[] = L"Downloading the backup...";
inline constexpr wchar_t kBackupRestoringText[] = L"Restoring the backup...";

enum class BackupViewState { Loading, Failure, List, Empty };

class CBackupViewModel : public std::enable_shared_from_this<CBackupViewModel> {
public:
    // Runs the refresh, a download or a restore off the window thread;
    // false when it could not start.
    using WorkerStarter = std::function<bool(std::function<void(std::stop_token)>)>;

    CBackupViewModel(std::shared_ptr<IBackupService> service, WorkerStarter startWorker);

    // Called whenever what the view shows changed.
    std::function<void()> changed;

    // Shows the cached list; then, unless a cloud sync runs (which asks for
    // the refresh when it ends), refreshes it on a worker.
    void SetUp(bool cloudSyncRunning);
    // The refresh worker: with `withView` false it ends without a request.
    // Its results reach this model on the window thread only while the model
    // lives and the backups entry is shown (key65 2).
    void StartListRefresh(bool withView);
    bool IsRefreshing() const { return m_refreshing; }
    // Rebuilds the rows from the cached list.
    void Fill();
    // -1: none.
    void Select(int row);

    BackupViewState State() const { return m_state; }
    const std::vector<BackupRow>& Rows() const { return m_rows; }
    int Selection() const { return m_selection; }
    std::wstring StatusText() const;
    std::wstring HeadingText() const { return m_rows.empty() ? kNoBackupsText : kRecentBackupsText; }
    bool ShowsList() const { return !m_rows.empty(); }
    bool ShowsMakeMaster() const { return m_state == BackupViewState::List || m_state == BackupViewState::Empty; }
    bool ButtonsEnabled() const { return m_selection >= 0 && !IsBusy(); }
    bool MakeMasterEnabled() const { return !IsBusy(); }
    // A download or a restore runs; the buttons wait for it.
    bool IsBusy() const { return !m_busyText.empty(); }
    // The progress window's text while busy.
    const std::wstring& BusyText() const { return m_busyText; }
    // "UNLOCK" for the master backup, else "MAKE MASTER".
    std::wstring ToggleCaption() const;
    // 0 (unlock) for the master, 1 otherwise.
    int LockValue() const;

    void MakeMasterBackup();
    void ToggleMaster();
    void Download();
    void Restore();

private:
    void OnLoading(bool failed);
    // After a request that changes the list: its failure message, or the
    // list read again at once.
    void ListAfter(int result, int failureMessage);
    void Changed();
    const BackupRow* Selected() const;
    // Runs `work` on a worker while busy with `text`; `done` gets its result
    // on the window thread while this model lives.
    template <typename Result>
    void RunBusy(const wchar_t* text, std::function<Result()> work, std::function<void(Result)> done);

    std::shared_ptr<IBackupService> m_service;
    WorkerStarter m_startWorker;
    BackupViewState m_state = BackupViewState::Loading;
    bool m_loadingStarted = false;
    bool m_refreshing = false;
    std::vector<BackupRow> m_rows;
    int m_selection = -1;
    std::wstring m_busyText;
};
