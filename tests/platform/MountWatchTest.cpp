/*
 * Checks how the mount that holds a program is found and how its removal is noticed.
 * ParseMountInfo reads the table, FindMountOf picks the entry that holds a path, and IsMountGone
 * looks for that entry in a later table; all three are tested on fixed text. CMountWatch is tested
 * with a real unmount, which needs a mount namespace, so that test starts its own program again
 * under unshare and is skipped where this is not allowed.
 */
#include <sys/mount.h>

#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/MountWatch.h"
#include "PlatformTestSupport.h"

namespace {

// The first field is the id of the mount and the fifth its mount point, where \040 stands for a
// blank. Mounts 41 and 52 share one mount point.
constexpr const char* kTable = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                               "30 22 0:25 / /proc rw - proc proc rw\n"
                               "41 22 8:17 / /media/ann/USB\\040STICK rw,nosuid - vfat /dev/sdb1 rw\n"
                               "45 22 8:33 / /media/ann/USB rw - vfat /dev/sdc1 rw\n"
                               "not a mount line\n"
                               "52 41 0:40 / /media/ann/USB\\040STICK rw - tmpfs none rw\n";

TEST(MountWatch, TableNamesTheMountThatHoldsAFile)
{
    const auto table = ParseMountInfo(kTable);
    // Of the six lines one is no mount line and is dropped.
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[2].mountPoint, "/media/ann/USB STICK");
    struct Case {
        const char* path;
        int id;
    };
    // A mount point matches only whole parts of a path, so USBX belongs to the root mount 22 and
    // not to USB. Where two mounts share a place the later one counts, 52 over 41, and ".." is
    // resolved before the search.
    for (const Case& c : {Case{"/usr/bin/tarnwick-vault", 22}, Case{"/media/ann/USB/tarnwick-vault", 45},
                          Case{"/media/ann/USB STICK/bin/tarnwick-vault", 52}, Case{"/media/ann/USBX/tv", 22},
                          Case{"/media/ann/USB/../USB STICK/tv", 52}}) {
        SCOPED_TRACE(c.path);
        const auto mount = FindMountOf(c.path, table);
        ASSERT_TRUE(mount.has_value());
        EXPECT_EQ(mount->id, c.id);
    }
    EXPECT_FALSE(FindMountOf("/x", ParseMountInfo("")).has_value());
}

TEST(MountWatch, MountIsGoneOnlyWhenItsLineLeftTheTable)
{
    const auto before = ParseMountInfo(kTable);
    const MountEntry stick = *FindMountOf("/media/ann/USB STICK/tv", before);
    EXPECT_FALSE(IsMountGone(stick, before));
    // Another drive leaves: ours stays.
    auto others = before;
    // Index 3 is mount 45 at /media/ann/USB.
    others.erase(others.begin() + 3);
    EXPECT_FALSE(IsMountGone(stick, others));
    // Ours leaves, and a new mount on the same place is another drive.
    auto removed = before;
    // This takes away mount 52. Mount 41 at the same place remains, so the answer must rest on the
    // id and not on the mount point.
    removed.pop_back();
    EXPECT_TRUE(IsMountGone(stick, removed));
    removed.push_back({60, "/media/ann/USB STICK"});
    EXPECT_TRUE(IsMountGone(stick, removed));
}

// Runs inside a mount namespace of its own (the parent test starts it): a
// tmpfs holds the "program", the watch sees its unmount.
void WatchUnmountInsideNamespace()
{
    CScratchFolder scratch("mount-watch");
    const auto drive = scratch / "drive";
    std::filesystem::create_directory(drive);
    ASSERT_EQ(::mount("none", drive.c_str(), "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    std::ofstream(drive / "tarnwick-vault") << "program";

    // The callback uses these three by reference, so they are declared before the watch and
    // outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;
    CMountWatch watch(drive / "tarnwick-vault", [&] {
        const std::lock_guard lock(mutex);
        gone = true;
        changed.notify_all();
    });
    ASSERT_TRUE(watch.IsWatching());
    EXPECT_EQ(watch.Mount()->mountPoint, drive.string());

    // Another mount coming and going is no removal of ours.
    const auto other = scratch / "other";
    std::filesystem::create_directory(other);
    ASSERT_EQ(::mount("none", other.c_str(), "tmpfs", 0, nullptr), 0);
    ASSERT_EQ(::umount(other.c_str()), 0);

    ASSERT_EQ(::umount(drive.c_str()), 0) << std::strerror(errno);
    // Declared after the watch, the lock is released before the watch is destroyed, so a callback
    // that waits for it can still finish.
    std::unique_lock lock(mutex);
    // Bounded only so that a broken watch fails instead of hanging.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return gone; }));
}

TEST(MountWatch, WatchSeesTheProgramsMountLeaveInAMountNamespace)
{
    // The variable marks the second run, the one inside the namespace; without it the test would
    // start itself again and again.
    if (std::getenv("TW_MOUNT_NAMESPACE_CHILD") != nullptr) {
        WatchUnmountInsideNamespace();
        return;
    }
    // A trial run with a harmless command tells a machine that forbids namespaces from a watch
    // that fails.
    if (std::system("unshare -rm --propagation private true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this machine does not allow a mount namespace (unshare -rm), so the watch is not tried";
    const std::string command = "TW_MOUNT_NAMESPACE_CHILD=1 unshare -rm --propagation private '" +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=MountWatch.WatchSeesTheProgramsMountLeaveInAMountNamespace";
    // The inner run exits with 0 only if its checks passed, which carries its result over to this
    // process.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(MountWatch, NoWatchWithoutAReadableTable)
{
    bool called = false;
    // The third argument names the table to read; this one does not exist, so no watch starts and
    // the callback stays unused.
    const CMountWatch watch("/usr/bin/x", [&] { called = true; }, "/nonexistent/mountinfo");
    EXPECT_FALSE(watch.IsWatching());
    EXPECT_FALSE(called);
}

} // namespace
