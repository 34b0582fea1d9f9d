#pragma once

#include <chrono>
#include <filesystem>

// The lock around whole loads and saves of a vault file, shared by every
// database object of the process and by other processes of the same user: a
// lock file held with flock, and within the process a recursive mutex, so the
// owning thread may take it again (a save inside a load).
class CDatabaseMutex {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    // Waits up to the timeout. False when the lock was not obtained; the
    // caller then touches nothing.
    [[nodiscard]] static bool Acquire(std::chrono::milliseconds timeout = kDefaultTimeout);
    static void Release();

    // The lock file; tests point it at a file of their own.
    static std::filesystem::path GetLockFilePath();
    static void SetLockFilePath(std::filesystem::path path);
};

// Holds the database mutex for one scope.
class CDatabaseMutexScope {
public:
    explicit CDatabaseMutexScope(std::chrono::milliseconds timeout = CDatabaseMutex::kDefaultTimeout)
        : m_held(CDatabaseMutex::Acquire(timeout))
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
