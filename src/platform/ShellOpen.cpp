#include "platform/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/TextConversion.h"

extern char** environ;

pid_t SpawnOpener(std::wstring_view target)
{
    std::string argument = WideToUtf8(target);
    // A leading '-' would be taken as an option of the opener; a zero byte
    // would cut the argument.
    if (argument.empty() || argument.front() == '-' || argument.find('\0') != std::string::npos)
        return -1;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

bool OpenWithShell(std::wstring_view target)
{
    const pid_t pid = SpawnOpener(target);
    if (pid < 0)
        return false;
    // The opener may run as long as the application it starts; reap it
    // aside so it never stays a zombie.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child stays unreaped until we exit.
    }
    return true;
}
