/*
 * Lets a later start of the program ask the running instance to come forward, over a Unix domain
 * socket. Listen binds the socket and starts a thread in Serve, which takes one peer at a time and
 * calls the stored callback when the whole request equals kRaiseRequest; SendRaise is the other
 * end. Both ends must be given the same path. Stop ends the thread through a pipe before it
 * releases what the thread uses.
 */
#include "app/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/FileLog.h"
#include "prefs/AppPrefMgr.h"

namespace {

namespace fs = std::filesystem;

// A request is one short word; a peer that sends more or waits is dropped.
constexpr std::size_t kMaxRequest = 16;
constexpr int kPeerTimeoutMs = 500;

// The path must fit sun_path with its terminating zero: where that array has 108 bytes, 107 bytes
// pass and 108 are refused, not cut short.
bool MakeAddress(const fs::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Reads until the peer closes, stays silent for 500 ms or has sent more than 16 bytes. The buffer
// holds one byte over the limit, so an overlong request comes back overlong and matches nothing.
std::string ReadRequest(int fd)
{
    std::string request;
    char buffer[kMaxRequest + 1];
    while (request.size() <= kMaxRequest) {
        pollfd peer{fd, POLLIN, 0};
        if (::poll(&peer, 1, kPeerTimeoutMs) <= 0)
            break;
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    return request;
}

} // namespace

CInstanceChannel::~CInstanceChannel()
{
    Stop();
}

fs::path CInstanceChannel::DefaultPath(const std::string& userName)
{
    const std::string name = "tarnwick-vault-" + userName + ".socket";
    // A relative or empty value is passed over for the temp folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        return fs::path(runtime) / name;
    return CAppPrefMgr::GetInstance()->GetTempFolder() / name;
}

bool CInstanceChannel::Listen(const fs::path& path, std::function<void()> onRaise)
{
    Stop();
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return false;
    CUniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return false;
    // The caller holds the single-instance lock, so a socket file left here
    // belongs to an instance that has gone.
    ::unlink(address.sun_path);
    // Created 0600 from the start: no moment in which another user may connect.
    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(oldMask);
    if (bound != 0 || ::listen(listener.Get(), 4) != 0) {
        LogPrintf("Instance channel: cannot listen (errno %d)", errno);
        return false;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        return false;
    // Everything Serve reads is stored before the thread starts, so the members need no lock.
    m_wake[0].Reset(wake[0]);
    m_wake[1].Reset(wake[1]);
    m_path = path;
    m_onRaise = std::move(onRaise);
    m_listener = std::move(listener);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CInstanceChannel::Stop()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1].Get(), &stop, 1);
        // The join comes before the descriptors close, since Serve may still be polling them. The
        // callback must therefore not call Stop: the thread would join itself.
        m_thread.join();
    }
    if (m_listener) {
        m_listener.Reset();
        ::unlink(m_path.c_str());
    }
    m_wake[0].Reset();
    m_wake[1].Reset();
}

void CInstanceChannel::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listener.Get(), POLLIN, 0}, {m_wake[0].Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listener, so a stop wins over a waiting peer.
        if (fds[1].revents != 0)
            return;
        CUniqueFd peer(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer)
            continue;
        // Only our own user may talk to us, whatever the file's mode says.
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(peer.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::getuid())
            continue;
        // The callback runs on this thread, and no other peer is served until it returns.
        if (ReadRequest(peer.Get()) == kRaiseRequest && m_onRaise)
            m_onRaise();
    }
}

bool CInstanceChannel::SendRaise(const fs::path& path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return false;
    CUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    const std::string_view request = kRaiseRequest;
    // True means the bytes were handed to the socket, not that the instance acted on them.
    // MSG_NOSIGNAL turns a closed peer into a plain false instead of a SIGPIPE.
    return ::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}
