#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

// The file of the program's stored shares, in the application data folder.
inline constexpr char kStoredSharesFileName[] = "StoredShares.txt";
// A longer file is not read: the list holds a handful of ids.
inline constexpr std::size_t kMaxStoredSharesFileSize = 1024 * 1024;

// Shares already stored in the vault whose removal from the service has not
// succeeded yet, by reference id. Kept in a file (one decimal id a line; no
// file when none), read on first use and replaced whole at every change, so
// that after a restart such a share is still hidden and never imported twice.
// Safe to use from any thread.
class CStoredShares {
public:
    // The program's list. It is forgotten whenever the local data is erased
    // (CAppPrefMgr::DeleteLocalData), since the records went with the vault.
    static CStoredShares& GetInstance();

    // A list kept in `file`; an empty path keeps it in memory only.
    explicit CStoredShares(std::filesystem::path file);
    CStoredShares(const CStoredShares&) = delete;
    CStoredShares& operator=(const CStoredShares&) = delete;

    bool Contains(std::int32_t referenceId);
    // A change the file cannot take is logged and kept in memory all the
    // same; the file catches up at the next use that can write it.
    void Add(std::int32_t referenceId);
    void Remove(std::int32_t referenceId);
    // Forgets every id and removes the file.
    void Clear();

private:
    // The callers hold m_mutex.
    void LoadIfNeeded();
    // 0 when the file holds the list, else an errno value.
    [[nodiscard]] int Save();
    void SaveChange();

    const std::filesystem::path m_file;
    std::mutex m_mutex;
    bool m_loaded = false;
    bool m_unsaved = false;
    std::vector<std::int32_t> m_ids;
};

// Reads the ids of the file's text into `ids` (replaced; each id once).
// Blank lines are ignored, as are spaces around an id; false when a line was
// not a decimal id, which is skipped and the rest kept.
[[nodiscard]] bool ParseStoredShareIds(std::string_view text, std::vector<std::int32_t>& ids);
