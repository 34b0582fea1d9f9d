#include "support/ui/TestDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/ChildLine.h"
#include "support/ui/ChildProcess.h"

namespace {
// Whether an X server listens on display `number` (its local socket).
bool Answers(int number)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}
} // namespace

int CTestDisplay::AllocatedDisplay(const char* resourceValue)
{
    if (!resourceValue)
        return -1;
    const char* id = std::strstr(resourceValue, "id:");
    if (!id)
        return -1;
    char* end = nullptr;
    const long number = std::strtol(id + 3, &end, 10);
    if (end == id + 3 || number < 0 || number > 65535)
        return -1;
    return static_cast<int>(number);
}

CTestDisplay::CTestDisplay()
{
    const char* mode = std::getenv("TW_TEST_DISPLAY");
    if (mode && std::strcmp(mode, "inherit") == 0) {
        m_ready = std::getenv("DISPLAY") != nullptr;
        if (!m_ready)
            m_error = "TW_TEST_DISPLAY=inherit without a DISPLAY";
        return;
    }
    const int allocated = AllocatedDisplay(std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAY"));
    if (allocated >= 0) {
        if (Answers(allocated)) {
            setenv("DISPLAY", (":" + std::to_string(allocated)).c_str(), 1);
            m_ready = true;
            return;
        }
        // Said aloud, so a pool that loses its servers is seen, yet the test
        // still runs on a display of its own.
        std::fprintf(stderr, "display :%d from the pool does not answer; starting a private one\n", allocated);
    }
    m_ready = StartPrivateServer();
}

bool CTestDisplay::StartPrivateServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe for Xvfb";
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        m_error = "fork failed";
        return false;
    }
    if (child == 0) {
        // The server goes with the test, however the test ends.
        DetachChildStreams(parent);
        // -displayfd picks a free display and writes its number to the pipe.
        const int writeEnd = dup(fds[1]);
        const std::string fd = std::to_string(writeEnd);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    m_server = child;
    // Quick on an idle machine; a loaded one may take many seconds.
    std::string number = ReadChildLine(fds[0]);
    close(fds[0]);
    while (!number.empty() && number.back() == '\r')
        number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        m_error = "Xvfb did not start (is it installed?)";
        return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

CTestDisplay::~CTestDisplay()
{
    if (m_server > 0) {
        kill(m_server, SIGTERM);
        int status = 0;
        waitpid(m_server, &status, 0);
    }
}
