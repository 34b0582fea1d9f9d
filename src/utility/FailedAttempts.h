#pragma once

#include <functional>
#include <memory>
#include <mutex>

class CINIAppPrefs;

// After this many failed unlock attempts in a row the account is blocked.
inline constexpr int kFailedAttemptLimit = 10;

// Failed unlock attempts in a row: kept in the preferences (key33), so that a
// restart does not forget them, and in memory for the session, so that a
// preferences file that cannot be written does not give unlimited attempts.
// The count is the larger of the two. Safe to use from any thread.
class CFailedAttempts {
public:
    // The counter over the program's preferences.
    static CFailedAttempts& GetInstance();

    explicit CFailedAttempts(std::function<std::shared_ptr<CINIAppPrefs>()> prefs);
    CFailedAttempts(const CFailedAttempts&) = delete;
    CFailedAttempts& operator=(const CFailedAttempts&) = delete;

    int GetCount() const;
    // Counts one more failure and gives the new count.
    int RecordFailure();
    // After a successful unlock.
    void Reset();
    bool IsLimitReached() const { return GetCount() >= kFailedAttemptLimit; }

private:
    int CountLocked() const;

    std::function<std::shared_ptr<CINIAppPrefs>()> m_prefs;
    mutable std::mutex m_mutex;
    int m_session = 0;
};
