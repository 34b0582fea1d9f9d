#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

// One line of a mount table (/proc/<pid>/mountinfo): the mount's id and
// where it is mounted, unescaped.
struct MountEntry {
    int id = 0;
    std::string mountPoint;
    bool operator==(const MountEntry&) const = default;
};

// The table's mounts, in its order; lines that are not mounts are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// The mount that holds `path` (absolute, without links): the one with the
// longest mount point over it, the latest of those mounted on one place.
std::optional<MountEntry> FindMountOf(const std::filesystem::path& path, const std::vector<MountEntry>& table);
// Whether `mount` has left the table.
bool IsMountGone(const MountEntry& mount, const std::vector<MountEntry>& table);

// Watches the mount that holds a file on a thread of its own: the kernel
// marks the mount table changed (POLLPRI), the table is read again, and when
// the mount is gone `onGone` runs once, on the watch's thread.
class CMountWatch {
public:
    CMountWatch(const std::filesystem::path& file, std::function<void()> onGone,
                std::filesystem::path mountTable = "/proc/self/mountinfo");
    ~CMountWatch(); // stops the thread and waits for it
    CMountWatch(const CMountWatch&) = delete;
    CMountWatch& operator=(const CMountWatch&) = delete;

    // False when the table could not be read or holds no mount of the file.
    bool IsWatching() const { return m_thread.joinable(); }
    const std::optional<MountEntry>& Mount() const { return m_mount; }

private:
    void Run();

    std::function<void()> m_onGone;
    CUniqueFd m_table;
    CUniqueFd m_wake[2];
    std::optional<MountEntry> m_mount;
    std::thread m_thread;
};
