/*
 * Drives CInstanceChannel over a real Unix-domain socket: the test listens on a path, writes raw
 * texts to it as another program could, and counts the callbacks that come back. Waiting goes
 * through a mutex and a condition variable, so the callback may run on another thread. The wrong
 * texts are sent before the real requests, so the exact count at the end covers them too.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "app/InstanceChannel.h"

namespace {

namespace fs = std::filesystem;

// Counts raise requests; waits for one with a guard that only stops a broken
// test from hanging.
struct RaiseCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    void Raise()
    {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool WaitFor(int expected)
    {
        std::unique_lock lock(mutex);
        // At least, not equal: a surplus raise ends the wait as well and is left for the exact
        // count to catch.
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= expected; });
    }
};

void Send(const fs::path& path, const std::string& text)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

TEST(InstanceChannel, OnlyTheWordRaiseFromOurUserRaisesAndTheSocketIsPrivate)
{
    const fs::path path = fs::path(std::getenv("HOME")) / "channel.socket";
    {
        std::ofstream stale(path); // left by an instance that has gone
    }
    RaiseCounter counter;
    CInstanceChannel channel;
    ASSERT_TRUE(channel.Listen(path, [&] { counter.Raise(); }));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file-type bits; 0600 is read and write for the owner and nothing for
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Ignored: other words, longer input, nothing at all. Then a real one.
    Send(path, "raise!");
    Send(path, "open /etc/passwd");
    Send(path, std::string(4096, 'x'));
    Send(path, "");
    ASSERT_TRUE(CInstanceChannel::SendRaise(path));
    ASSERT_TRUE(counter.WaitFor(1));
    ASSERT_TRUE(CInstanceChannel::SendRaise(path));
    ASSERT_TRUE(counter.WaitFor(2));
    channel.Stop();
    // Two and not six: the four texts written with Send counted for nothing.
    EXPECT_EQ(counter.count, 2);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(CInstanceChannel::SendRaise(path));
}

} // namespace
