#pragma once

#include <array>

// Work during which the idle lock waits: a phone sync session, an import,
// a duplicate removal.
enum class BusyKind { PhoneSync, Import, DuplicateRemoval };

// Counts the runs of each kind, so the end of one run leaves the others
// busy. An end without a begin (a late or repeated notice) is ignored.
// Window thread only.
class CBusyWork {
public:
    void Set(BusyKind kind, bool busy);
    bool Any() const;

private:
    std::array<int, 3> m_running{};
};
