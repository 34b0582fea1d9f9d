#pragma once

#include <chrono>
#include <filesystem>

// The lock around whole loads and saves of a vault file, shared by every
// database object of the process and by other processes of the same user.
// Across processes it is a lock file held with flock beside the vault file,
// so every process that opens the same vault takes the same lock whatever its
// environment; within the process one recursive lock, so the owning thread may
// take it again (a save inside a load).
class CDatabaseMutex {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    // The lock file of a vault file.
    static std::filesystem::path LockFileFor(const std::filesystem::path& vaultFile);

    // Waits up to the timeout. False when the lock was not obtained (timed
    // out, or the lock file cannot be opened: the log says which); the caller
    // then touches nothing.
    [[nodiscard]] static bool Acquire(const std::filesystem::path& vaultFile,
                                      std::chrono::milliseconds timeout = kDefaultTimeout);
    // Releases the latest acquisition of the calling thread.
    static void Release();
};

// Holds the database mutex for one scope.
class CDatabaseMutexScope {
public:
    explicit CDatabaseMutexScope(const std::filesystem::path& vaultFile,
                                 std::chrono::milliseconds timeout = CDatabaseMutex::kDefaultTimeout)
        : m_held(CDatabaseMutex::Acquire(vaultFile, timeout))
    {
    }
    ~CDatabaseMutexScope()
    {
        if (m_held)
            CDatabaseMutex::Release();
    }
    CDatabaseMutexScope(const CDatabaseMutexScope&) = delete;
    CDatabaseMutexScope& operator=(const CDatabaseMutexScope&) = delete;

    bool Held() const { return m_held; }

private:
    bool m_held;
};

inline constexpr char kDatabaseMutexName[] = "TarnwickDatabaseMutex";
