#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

// A text shared between threads: every read is a copy taken under its lock
// and every change is made whole under it, so no reader sees half a value.
template <typename Text>
class CLockedText {
public:
    CLockedText() = default;
    CLockedText(const CLockedText&) = delete;
    CLockedText& operator=(const CLockedText&) = delete;

    Text Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    void Set(Text text)
    {
        std::lock_guard lock(m_mutex);
        m_text.swap(text);
    }
    CLockedText& operator=(Text text)
    {
        Set(std::move(text));
        return *this;
    }
    bool IsEmpty() const
    {
        std::lock_guard lock(m_mutex);
        return m_text.empty();
    }
    // Changes the text in place and hands back what `change` returns, all
    // under the lock (for read-modify-write such as trimming).
    template <typename Change>
    auto Update(Change&& change)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Change>(change)(m_text);
    }

private:
    mutable std::mutex m_mutex;
    Text m_text;
};

// The cloud session and the flags that windows and workers pass to one
// another; one per process, never saved. The flags and numbers are atomic
// and the texts locked, since requests on worker threads write them while
// the windows read them.
class CSessionState {
public:
    static CSessionState& GetInstance();

    CSessionState() = default;
    ~CSessionState() = default;
    CSessionState(const CSessionState&) = delete;
    CSessionState& operator=(const CSessionState&) = delete;

    void SetCookie(std::string text) { cookie.Set(std::move(text)); }

    // "PHPSESSID=" and the identifier, without attributes.
    CLockedText<std::string> cookie;
    std::atomic<std::uint8_t> receivedSharesPending{0};
    // Seconds since 1970 of the last sync download read.
    std::atomic<std::int32_t> diffTimeStamp{0};
    // The person chose the dashboard without cloud sync.
    std::atomic<std::uint8_t> localDashboard{0};
    // The sync method was just switched to cloud: the dashboard's statistics
    // wait for the first sync.
    std::atomic<std::uint8_t> cloudSwitchPending{0};
    // The account's password time as the last account check reported it.
    std::atomic<std::int32_t> serverPasswordTime{0};
    std::atomic<std::uint8_t> refreshCloudViews{0};
    std::atomic<std::uint8_t> refreshDashboard{1};
    std::atomic<std::uint8_t> refillDetailLists{1};
    std::atomic<std::uint8_t> showAllPasswords{0};
    // The next password-health analysis uses the strength estimator instead
    // of the quick rule.
    std::atomic<std::uint8_t> checkWeakPasswords{0};
    std::atomic<std::uint8_t> reloadAfterEdit{0};
    // Logout or reset erased the local data: the way out writes nothing
    // (preferences, clipboard, temporary files).
    std::atomic<std::uint8_t> localDataErased{0};
    // The person went on without a service that did not answer at start-up
    // or unlock: the later steps of the same start ask it no more.
    std::atomic<std::uint8_t> continuedOffline{0};
    // The last cloud sync did not complete: the strip's time is not now.
    std::atomic<std::uint8_t> lastSyncFailed{0};
    // From the "sesstkn" reply header: 32 characters, or empty.
    CLockedText<std::wstring> sessionToken;
    // The "ip" member of the last account-check reply.
    CLockedText<std::string> clientAddress;
    // The two request identifiers the last account check sent: a 32-digit
    // hexadecimal nonce and the time as decimal text.
    CLockedText<std::wstring> checkRequestId;
    CLockedText<std::wstring> checkRequestTime;
};
