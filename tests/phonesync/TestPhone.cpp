/*
 * Plays phones for the sync tests by running the phone script, through one server process shared
 * by the test program or, if that cannot be reached, through a process per phone. A phone is
 * requested with one line of JSON over a Unix socket, and its output is read from the same
 * connection until the other side closes it.
 */
#include "phonesync/TestPhone.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/FileText.h"

namespace {

namespace fs = std::filesystem;

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int ConnectTo(const fs::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as the array is refused too, since strcpy() also writes the
    // terminating zero.
    if (path.native().size() >= sizeof address.sun_path)
        return -1;
    std::strcpy(address.sun_path, path.c_str());
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection >= 0 && ::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return connection;
    if (connection >= 0)
        ::close(connection);
    return -1;
}

// phone.py serve, started at the first phone and ended with the program: its
// standard input is a pipe that closes when the program does.
class CPhoneServer {
public:
    CPhoneServer()
        : m_path(fs::temp_directory_path() / ("phones-" + std::to_string(::getpid()) + ".sock")),
          m_pipe(::popen((Python3() + " " + TestPhoneScript().string() + " serve " + m_path.string()).c_str(), "we"))
    {
        // Up once its socket takes a connection: seconds on a loaded machine;
        // the bound only ends a server that never comes up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (m_pipe && std::chrono::steady_clock::now() < deadline) {
            const int probe = ConnectTo(m_path);
            if (probe >= 0) {
                // An empty request asks for no phone.
                ::close(probe);
                m_ready = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~CPhoneServer()
    {
        // pclose() closes the server's standard input, which tells it to end, and then waits for
        // it, so the socket file is removed after the server has gone.
        if (m_pipe)
            ::pclose(m_pipe);
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
    CPhoneServer(const CPhoneServer&) = delete;
    CPhoneServer& operator=(const CPhoneServer&) = delete;

    // A connection to a new phone, or -1 without a server.
    int Connect() const { return m_ready ? ConnectTo(m_path) : -1; }

private:
    fs::path m_path;
    FILE* m_pipe;
    bool m_ready = false;
};

const CPhoneServer& PhoneServer()
{
    // Built at the first call, even if several threads arrive together, and destroyed at program
    // exit.
    static const CPhoneServer server;
    return server;
}

// "NAME=value NAME=value" as an object.
nlohmann::json EnvironmentObject(const std::string& environment)
{
    nlohmann::json object = nlohmann::json::object();
    std::size_t at = 0;
    while (at < environment.size()) {
        // The last item has no space after it, so the end is capped at the length: in "A=1 B=2"
        // the items end at 3 and 7.
        const auto end = std::min(environment.find(' ', at), environment.size());
        const std::string item = environment.substr(at, end - at);
        if (const auto equals = item.find('='); equals != std::string::npos)
            object[item.substr(0, equals)] = item.substr(equals + 1);
        at = end + 1;
    }
    return object;
}

} // namespace

void StartTestPhoneServer()
{
    (void)PhoneServer();
}

fs::path TestPhoneScript()
{
    return fs::path(TW_PHONESYNC_TEST_DIR) / "peers" / "phone.py";
}

CTestPhone::CTestPhone(const std::string& arguments, const std::string& environment)
    : m_connection(PhoneServer().Connect())
{
    if (m_connection >= 0) {
        const std::string request =
            nlohmann::json{{"command", arguments}, {"environment", EnvironmentObject(environment)}}.dump() + "\n";
        // MSG_NOSIGNAL turns a vanished server into an error instead of a SIGPIPE that would kill
        // the tests. A failed or partial send falls through to a process of its own.
        if (::send(m_connection, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size()))
            return;
        ::close(m_connection);
        m_connection = -1;
    }
    // Placed before the command, the assignments become environment variables of that one process.
    const std::string command = environment + " " + Python3() + " " + TestPhoneScript().string() + " " + arguments;
    m_pipe = ::popen(command.c_str(), "re");
}

// Both handles are cleared after reading, so a later call, such as the destructor's, returns the
// kept text without waiting again. An interrupted recv() is retried; another error ends the
// reading with what has arrived.
std::string CTestPhone::Transcript()
{
    char buffer[512];
    if (m_connection >= 0) {
        ssize_t got;
        while ((got = ::recv(m_connection, buffer, sizeof buffer, 0)) != 0) {
            if (got > 0)
                m_transcript.append(buffer, std::size_t(got));
            else if (errno != EINTR)
                break;
        }
        ::close(m_connection);
        m_connection = -1;
    }
    if (m_pipe) {
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, m_pipe)) > 0)
            m_transcript.append(buffer, got);
        ::pclose(m_pipe);
        m_pipe = nullptr;
    }
    return m_transcript;
}
