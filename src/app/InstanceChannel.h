#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

// How a second start reaches the running instance of the same user: a Unix
// socket only that user can open, on which the one word "raise" asks the
// running instance to come to the front. Anything else is ignored.
class CInstanceChannel {
public:
    CInstanceChannel() = default;
    ~CInstanceChannel();
    CInstanceChannel(const CInstanceChannel&) = delete;
    CInstanceChannel& operator=(const CInstanceChannel&) = delete;

    // The socket in $XDG_RUNTIME_DIR, or in our per-user temporary folder.
    static std::filesystem::path DefaultPath(const std::string& userName);

    // Listens at `path` (mode 0600, replacing a stale socket); `onRaise` runs
    // on the channel's own thread for every "raise". False when it cannot.
    [[nodiscard]] bool Listen(const std::filesystem::path& path, std::function<void()> onRaise);
    void Stop();

    // Tells the instance listening at `path` to come to the front.
    static bool SendRaise(const std::filesystem::path& path);

private:
    void Serve();

    std::filesystem::path m_path;
    std::function<void()> m_onRaise;
    CUniqueFd m_listener;
    CUniqueFd m_wake[2];
    std::thread m_thread;
};

inline constexpr char kRaiseRequest[] = "raise";
