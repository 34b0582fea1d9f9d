#pragma once

#include <chrono>

// One phone merge of the vault at a time in the process, from the load it
// merges into to its commit, so two phones syncing at once never save over
// each other. Taken only once the phone proved its password, and waited for
// no longer than the caller says: a phone that stalls while it holds the turn
// keeps every other phone waiting only that long.
class CVaultMergeTurn {
public:
    // Holds nothing.
    CVaultMergeTurn() = default;
    ~CVaultMergeTurn() { Release(); }
    CVaultMergeTurn(CVaultMergeTurn&& other) noexcept : m_held(other.m_held) { other.m_held = false; }
    CVaultMergeTurn& operator=(CVaultMergeTurn&& other) noexcept;
    CVaultMergeTurn(const CVaultMergeTurn&) = delete;
    CVaultMergeTurn& operator=(const CVaultMergeTurn&) = delete;

    // The turn, or one that holds nothing when another sync kept it for all
    // of `wait`.
    static CVaultMergeTurn Take(std::chrono::milliseconds wait);

    bool Held() const { return m_held; }
    void Release();

private:
    bool m_held = false;
};
