/*
 * Serves the network side of the phone sync: a TCP listener that handles one connection at a time
 * and a UDP responder that answers phones looking for the desktop. Both run their loop on a
 * CStoppableThread; a stop raises the flag, shuts the sockets down to end a wait, joins the thread
 * and then closes the listening or search socket. The listener turns a connection into a session,
 * hands it to the controller and calls its hook before and after. The responder asks a callback
 * whether to stay silent. Each Start first stops what ran before, so it also works as a restart.
 */
#include "phonesync/SyncNet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "phonesync/SyncController.h"
#include "phonesync/SyncSession.h"
#include "platform/Clock.h"
#include "platform/FileLog.h"

namespace {

// Bounds how late a waiting loop notices the stop flag when nothing wakes its poll.
constexpr int kIdlePollMs = 300;

// Leaves -1 in the caller's variable, so a second call does nothing instead of closing a number
// the system may have given to another file.
void CloseSocket(int& socket)
{
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

// Reads numeric IPv4 text. Anything inet_pton cannot read, a host name included, becomes the any
// address without an error.
sockaddr_in MakeAddress(const std::string& address, std::uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1)
        result.sin_addr.s_addr = htonl(INADDR_ANY);
    return result;
}

// A socket of the type bound to the address and port with address reuse;
// -1 (errno kept) when it cannot be had.
int OpenBound(int type, const std::string& address, std::uint16_t port)
{
    int socket = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in bound = MakeAddress(address, port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        // close may overwrite errno, which both Start methods log, so the bind error is kept
        // across it. CloseSocket has set the variable to -1, and the shared return below reports
        // that as the failure.
        const int error = errno;
        CloseSocket(socket);
        errno = error;
    }
    return socket;
}

std::string AddressText(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// Waits for the socket to be readable while no stop is asked; false when
// stopped or the wait failed.
bool WaitReadable(int socket, const std::stop_token& stop, bool& failed)
{
    failed = false;
    while (!stop.stop_requested()) {
        pollfd entry{socket, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kIdlePollMs);
        if (ready > 0) {
            // POLLHUP is not counted as a failure: a listening socket that was shut down comes
            // back as readable, and the accept that follows meets the error.
            if (entry.revents & (POLLERR | POLLNVAL)) {
                failed = true;
                return false;
            }
            return true;
        }
        // A timeout (0) and EINTR go round to the stop test again. Other errors end the wait with
        // `failed` set, which lets the caller tell them from a stop.
        if (ready < 0 && errno != EINTR) {
            failed = true;
            return false;
        }
    }
    return false;
}

} // namespace

std::string LocalHostName()
{
    char name[256] = {};
    // One byte is held back because gethostname need not terminate a name it cuts; the zeroed
    // array then still ends the string.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The resolver may ask the network, so this can block its caller. The responder calls it after the
// keyword and the rate check have passed.
std::string LocalFullHostName()
{
    const std::string name = LocalHostName();
    if (name.empty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    // The canonical name belongs to the result list, so it is copied before the list is freed.
    std::string full = found->ai_canonname ? found->ai_canonname : "";
    ::freeaddrinfo(found);
    return full;
}

// No wake is passed, so a body still running here must notice the flag by itself. The listener and
// the responder call Stop with their own wake in their destructors, which leaves nothing to join
// at this point.
CStoppableThread::~CStoppableThread()
{
    Stop(std::chrono::milliseconds(0), {});
}

void CStoppableThread::Start(std::function<void(std::stop_token)> body)
{
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the thread exists: a value left from an earlier run would make Stop
        // report an end that has not happened.
        m_done = false;
    }
    m_thread = std::jthread([this, body = std::move(body)](std::stop_token stop) {
        // An exception that leaves the body terminates the program, so the body has to handle its
        // own errors.
        body(stop);
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_ended.notify_all();
    });
}

void CStoppableThread::RequestStop(const std::function<void()>& wake)
{
    if (!m_thread.joinable())
        return;
    // The flag goes up before the wake, so a loop thrown out of its wait finds the stop already
    // asked; the other way round it could go back to waiting.
    m_thread.request_stop();
    if (wake)
        wake();
}

// The deadline decides the result and the log line, not how long this blocks, as the join follows
// either way. With 5000 ms and a body that needs 7000, it logs at 5000 and returns false at about
// 7000. The thread must not call this on itself, since it cannot join itself.
bool CStoppableThread::Stop(std::chrono::milliseconds deadline, const std::function<void()>& wake)
{
    if (!m_thread.joinable())
        return true;
    RequestStop(wake);
    bool inTime;
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers a body that ended before this wait began, whose notification nobody
        // heard.
        inTime = m_ended.wait_for(lock, deadline, [&] { return m_done; });
    }
    if (!inTime)
        LogPrintf("Phone sync: a sync thread did not end within its deadline; waiting for it");
    // Never killed mid-sync: its sockets are shut down, so it ends soon.
    m_thread.join();
    return inTime;
}

CSyncListener::CSyncListener(CSyncController& controller, SyncNetSettings settings, SessionHook hook)
    : m_controller(controller), m_settings(std::move(settings)), m_hook(std::move(hook))
{
}

CSyncListener::~CSyncListener()
{
    Stop();
}

bool CSyncListener::Start(std::uint16_t port)
{
    Stop();
    int socket = OpenBound(SOCK_STREAM, m_settings.bindAddress, port);
    if (socket < 0 || ::listen(socket, SOMAXCONN) != 0) {
        LogPrintf("Phone sync: cannot listen on port %u: %s", static_cast<unsigned>(port), std::strerror(errno));
        CloseSocket(socket);
        return false;
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    // Asking the socket gives the real number when `port` was 0 and the system chose one.
    m_port = ntohs(address.sin_port);
    // Stored before the thread starts, because Run reads it without a lock.
    m_listenSocket = socket;
    m_thread.Start([this](std::stop_token stop) { Run(stop); });
    return true;
}

// Shuts down rather than closes, so the numbers stay taken while the listener thread may still use
// them. The lock pairs with Run, which clears m_activeSocket before it closes the connection, so a
// reused number is not hit here.
void CSyncListener::Wake()
{
    if (m_listenSocket >= 0)
        ::shutdown(m_listenSocket, SHUT_RDWR);
    std::lock_guard lock(m_activeMutex);
    if (m_activeSocket >= 0)
        ::shutdown(m_activeSocket, SHUT_RDWR);
}

void CSyncListener::RequestStop()
{
    m_thread.RequestStop([this] { Wake(); });
}

bool CSyncListener::Stop()
{
    const bool inTime = m_thread.Stop(m_settings.stopDeadline, [this] { Wake(); });
    // Closed after the join, so Run cannot poll or accept on a number that has come to mean
    // another file.
    CloseSocket(m_listenSocket);
    return inTime;
}

void CSyncListener::Run(std::stop_token stop)
{
    // Repeated failures wait 50, 100, 200, 400, 800, 1600 and then 2000 ms, so a lasting error
    // does not spin; an accepted connection sets it back to 50. The sleep does not watch the stop
    // flag.
    auto backOff = std::chrono::milliseconds(50);
    while (!stop.stop_requested()) {
        bool failed = false;
        if (!WaitReadable(m_listenSocket, stop, failed)) {
            if (!failed)
                break;
            std::this_thread::sleep_for(backOff);
            backOff = std::min(backOff * 2, std::chrono::milliseconds(2000));
            continue;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED)
                continue;
            // Out of descriptors or the like: wait before trying again.
            std::this_thread::sleep_for(backOff);
            backOff = std::min(backOff * 2, std::chrono::milliseconds(2000));
            continue;
        }
        backOff = std::chrono::milliseconds(50);
        {
            // Shown to Wake before the flag is tested below: a stop either finds the socket here
            // or is seen by that test.
            std::lock_guard lock(m_activeMutex);
            m_activeSocket = socket;
        }
        // A stop that came between the wait and here still ends this session.
        if (stop.stop_requested())
            ::shutdown(socket, SHUT_RDWR);
        RunSession(socket, AddressText(peer.sin_addr));
        {
            std::lock_guard lock(m_activeMutex);
            m_activeSocket = -1;
        }
        ::close(socket);
    }
}

// Runs on the listener thread, so the next phone is not accepted until the session and the pause
// after it are both over.
void CSyncListener::RunSession(int socket, const std::string& peer)
{
    LogPrintf("Phone sync: connection from %s", peer.c_str());
    auto& sessions = CSyncSessionList::GetInstance();
    const std::shared_ptr<CSyncSession> session = sessions.FindOrCreate(peer, socket);
    if (m_hook)
        m_hook(true);
    SetThreadSyncLimits(m_settings.timeouts);
    m_controller.HandleConnection(*session);
    ClearThreadSyncLimits();
    // Run closes the descriptor after this returns. The session gives the number up first, as it
    // may stay in the list longer than the connection lives.
    session->SetSocket(-1);
    // Said before the pause: a stop that comes during it must not lose it.
    LogPrintf("Phone sync: connection from %s ended", peer.c_str());
    if (m_hook)
        m_hook(false);
    // A stop does not cut this pause short, so it counts against the stop deadline.
    std::this_thread::sleep_for(m_settings.afterSession);
    if (session->GetState() == kSessionEnded)
        sessions.Remove(*session);
}

CSyncDiscovery::CSyncDiscovery(Platform platform, SyncNetSettings settings, Paused paused)
    : m_platform(platform), m_settings(std::move(settings)), m_paused(std::move(paused))
{
}

CSyncDiscovery::~CSyncDiscovery()
{
    Stop();
}

bool CSyncDiscovery::Start()
{
    Stop();
    const std::uint16_t port = m_platform == Platform::iPhone    ? m_settings.iPhoneDiscoveryPort
                               : m_platform == Platform::Android ? m_settings.androidDiscoveryPort
                                                                 : m_settings.wp7DiscoveryPort;
    int socket = OpenBound(SOCK_DGRAM, m_settings.bindAddress, port);
    bool ok = socket >= 0;
    if (ok && m_platform == Platform::WindowsPhone7) {
        ip_mreq group{};
        ok = ::inet_pton(AF_INET, m_settings.wp7Group.c_str(), &group.imr_multiaddr) == 1;
        group.imr_interface.s_addr = htonl(INADDR_ANY);
        ok = ok && ::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
    }
    if (!ok) {
        LogPrintf("Phone sync: cannot answer searches on port %u: %s", static_cast<unsigned>(port),
                  std::strerror(errno));
        CloseSocket(socket);
        return false;
    }
    m_socket = socket;
    m_thread.Start([this](std::stop_token stop) { Run(stop); });
    return true;
}

bool CSyncDiscovery::Stop()
{
    const bool inTime = m_thread.Stop(m_settings.stopDeadline, [this] {
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
    });
    // Both are touched after the join, since the thread uses them without a lock. An address
    // answered just before a restart can be answered again at once.
    CloseSocket(m_socket);
    m_lastAnswer.clear();
    return inTime;
}

// Decides without sending. The answer goes to the sender's own port for iPhone, to the port named
// in the text for Android and to the group for Windows Phone 7. Keyword and port are checked
// before TakeAnswerTurn because that call notes the address: a malformed search must not use up
// the sender's turn.
std::optional<CSyncDiscovery::Answer> CSyncDiscovery::Respond(std::span<const std::uint8_t> datagram,
                                                              std::uint32_t address, std::uint16_t port,
                                                              std::chrono::steady_clock::time_point now)
{
    Answer answer;
    switch (m_platform) {
    case Platform::iPhone: {
        if (!ContainsKeyword(datagram, "iPhoneSyncRequest") || !TakeAnswerTurn(address, now))
            return std::nullopt;
        const auto bytes = BuildIPhoneAnswer(LocalFullHostName());
        answer = {{bytes.begin(), bytes.end()}, address, port};
        break;
    }
    case Platform::Android: {
        if (!ContainsKeyword(datagram, "AndroidSyncRequest"))
            return std::nullopt;
        const auto replyPort = ParseAndroidReplyPort(datagram);
        if (!replyPort || !TakeAnswerTurn(address, now))
            return std::nullopt;
        const auto bytes = BuildHostNameAnswer(LocalHostName());
        answer = {{bytes.begin(), bytes.end()}, address, *replyPort};
        break;
    }
    case Platform::WindowsPhone7: {
        if (!ContainsKeyword(datagram, "WindowsPhone7Sync") || !TakeAnswerTurn(address, now))
            return std::nullopt;
        in_addr group{};
        if (::inet_pton(AF_INET, m_settings.wp7Group.c_str(), &group) != 1)
            return std::nullopt;
        const auto bytes = BuildHostNameAnswer(LocalHostName());
        answer = {{bytes.begin(), bytes.end()}, group.s_addr, m_settings.wp7DiscoveryPort};
        break;
    }
    }
    return answer;
}

bool CSyncDiscovery::TakeAnswerTurn(std::uint32_t address, std::chrono::steady_clock::time_point now)
{
    const auto last = m_lastAnswer.find(address);
    // With an interval of 1000 ms, an address answered at 0 is refused at 999 and answered at
    // 1000. A refusal does not renew the time, so a phone that keeps asking still gets its
    // answers.
    if (last != m_lastAnswer.end() && now - last->second < m_settings.answerInterval)
        return false;
    // Forged senders by the thousand: forgetting them all at once costs one
    // extra answer each.
    if (m_lastAnswer.size() > 1024)
        m_lastAnswer.clear();
    m_lastAnswer[address] = now;
    return true;
}

void CSyncDiscovery::Run(std::stop_token stop)
{
    // recvfrom cuts a longer datagram to this size and drops the rest, so the keyword and the port
    // must lie within it.
    const std::size_t limit = m_platform == Platform::iPhone ? 316 : m_platform == Platform::Android ? 100 : 256;
    std::vector<std::uint8_t> datagram(limit);
    while (!stop.stop_requested()) {
        bool failed = false;
        if (!WaitReadable(m_socket, stop, failed)) {
            if (failed)
                LogPrintf("Phone sync: the search socket failed");
            return;
        }
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        std::fill(datagram.begin(), datagram.end(), 0);
        // poll can announce a datagram that is then discarded, for a bad checksum for instance.
        // MSG_DONTWAIT keeps the thread from blocking here, where the stop flag is not tested.
        const ssize_t got = ::recvfrom(m_socket, datagram.data(), datagram.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&sender), &length);
        if (got <= 0)
            continue;
        // Tested after the read, so searches that arrive during a sync are taken off the queue
        // instead of being answered late.
        if (m_paused && m_paused())
            continue; // no phone finds us while a sync runs
        const std::chrono::steady_clock::time_point now{std::chrono::nanoseconds(GetClock()->SteadyNanoseconds())};
        const auto answer = Respond(std::span(datagram.data(), static_cast<std::size_t>(got)), sender.sin_addr.s_addr,
                                    ntohs(sender.sin_port), now);
        if (!answer)
            continue;
        // Respond serves as the check and the rate limit here; its bytes and target go unused,
        // because the announcement builds its own and sends them from a separate socket.
        if (m_platform == Platform::WindowsPhone7) {
            WP7AnnouncePresence(m_settings);
            continue;
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = answer->address;
        target.sin_port = htons(answer->port);
        ::sendto(m_socket, answer->bytes.data(), answer->bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target);
    }
}

// True means the system took the whole answer, not that a phone received it. It needs no running
// responder.
bool WP7AnnouncePresence(const SyncNetSettings& settings)
{
    int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const auto bytes = BuildHostNameAnswer(LocalHostName());
    sockaddr_in target = MakeAddress(settings.wp7Group, settings.wp7DiscoveryPort);
    const bool sent = ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
                               sizeof target) == static_cast<ssize_t>(bytes.size());
    CloseSocket(socket);
    return sent;
}
